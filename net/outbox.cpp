// The score outbox: appending finished runs, and the sync run that uploads
// them line by line behind a byte-offset cursor (see hub_tools.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "digest.h"
#include "https_client.h"
#include "hub_config.h"
#include "hub_tools.h"
#include "json.h"
#include "leaderboard.h"
#include "sys.h"

namespace {

constexpr size_t PLAYER_MAX = 32;
constexpr size_t LINE_SIZE = 512;      // a line and its terminator
constexpr size_t APPEND_SIZE = 200;    // one outbox line we write
constexpr size_t CURSOR_FILE_MAX = 64;
constexpr size_t BBS_ESCAPED_SIZE = 140;
constexpr size_t PLAYER_ESCAPED_SIZE = 80;
constexpr size_t BODY_SIZE = 600;
constexpr size_t ERROR_SIZE = 80;

std::atomic<uint32_t> g_append_counter{0};

bool known_mode(const char* mode) {
  for (const char* m : LEADERBOARD_MODES)
    if (strcmp(mode, m) == 0) return true;
  return false;
}

// The name as the hub shows it: printable ASCII with '_' for anything else,
// at most 32 characters, no trailing spaces.
void clean_player(const char* name, char (&out)[PLAYER_MAX + 1]) {
  size_t n = 0;
  for (; name[n] && n < PLAYER_MAX; ++n) {
    unsigned char c = static_cast<unsigned char>(name[n]);
    out[n] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '_';
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
}

// ---- the sync run ----------------------------------------------------------------

// A missing, overlong or negative cursor counts as the start of the outbox.
long long read_cursor() {
  FILE* f = sys_fopen_plain(SYNC_CURSOR_PATH);
  if (!f) return 0;
  char text[CURSOR_FILE_MAX + 2];
  size_t got = fread(text, 1, CURSOR_FILE_MAX + 1, f);
  fclose(f);
  if (got > CURSOR_FILE_MAX) return 0;
  text[got] = '\0';
  long long v = strtoll(text, nullptr, 10);
  return v < 0 ? 0 : v;
}

bool write_cursor(long long offset) {
  char text[32];
  snprintf(text, sizeof text, "%lld\n", offset);
  return file_replace(SYNC_CURSOR_PATH, text);
}

// Marks the lock as held by a live run, so that a long run is never taken for
// a dead one and its lock broken under it.
void touch_lock() { utimensat(AT_FDCWD, SYNC_LOCK_PATH, nullptr, AT_SYMLINK_NOFOLLOW); }

struct OutboxLine {
  const char* fields[6] = {};
  int count = 0;
};

// Splits the working copy in place: each tab ends a field, and after the fifth
// tab the rest is the sixth field, whatever it holds.
void split_fields(char* copy, OutboxLine& line) {
  copy[strcspn(copy, "\r\n")] = '\0';
  line.fields[0] = copy;
  line.count = 1;
  for (char* p = copy; *p && line.count < 6; ++p) {
    if (*p == '\t') {
      *p = '\0';
      line.fields[line.count++] = p + 1;
    }
  }
}

bool all_digits(const char* s, size_t min_len, size_t max_len) {
  size_t n = strlen(s);
  if (n < min_len || n > max_len) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool line_well_formed(const OutboxLine& line, const HubConfig& config, char* player_escaped) {
  if (line.count < 5) return false;
  if (strcmp(line.fields[0], config.game) != 0) return false;
  if (!known_mode(line.fields[4])) return false;
  size_t plen = strlen(line.fields[2]);
  if (plen < 1 || plen > PLAYER_MAX) return false;
  if (!json_escape(line.fields[2], player_escaped, PLAYER_ESCAPED_SIZE)) return false;
  return all_digits(line.fields[3], 1, 9);
}

enum class Upload { Accepted, Refused, Broken };

// Sends one well-formed line; says why when the hub does not accept it.
Upload upload_line(const HubConfig& config, const OutboxLine& line, const char* player_escaped,
                   long long offset, const char* raw, size_t raw_length) {
  char bbs_escaped[BBS_ESCAPED_SIZE];
  if (!json_escape(config.bbs, bbs_escaped, sizeof bbs_escaped)) return Upload::Broken;
  DigestHex event_id = score_event_id(config.bbs, offset, raw, raw_length);
  // The number is re-printed, so a field like "007" still makes valid JSON.
  long score = strtol(line.fields[3], nullptr, 10);
  char body[BODY_SIZE];
  if (!text_format(body, sizeof body,
                   "{\"game\":\"%s\",\"bbs\":\"%s\",\"player\":\"%s\",\"mode\":\"%s\","
                   "\"score\":%ld,\"timestamp\":%lld,\"event_id\":\"%s\"}",
                   config.game, bbs_escaped, player_escaped, line.fields[4], score,
                   static_cast<long long>(sys_now()), event_id.text))
    return Upload::Broken;
  char url[sizeof config.url + 16];
  if (!text_format(url, sizeof url, "%s/v1/score", config.url)) return Upload::Broken;
  DigestHex signature = request_signature(config.secret, body);
  uint32_t status = 0;
  auto reply = https_request(url, body, signature.text, &status);
  int64_t ok = 0;
  if (reply && status == 200 && json_get_int(reply->c_str(), "ok", &ok) && ok != 0)
    return Upload::Accepted;
  char error[ERROR_SIZE] = "";
  if (!reply || !json_get_string(reply->c_str(), "error", error, sizeof error)) error[0] = '\0';
  char status_text[24];
  snprintf(status_text, sizeof status_text, "%ld", static_cast<long>(status));
  tool_message("The hub did not accept a score (HTTP %s", status_text);
  tool_message(") %s - kept for the next try.\n", error);
  return Upload::Refused;
}

// Reads one line of at most `capacity - 1` bytes, stopping after its line
// feed. Counts bytes itself, so a stray zero byte cannot shift the cursor.
size_t read_line(FILE* f, char* out, size_t capacity) {
  size_t n = 0;
  int c;
  while (n < capacity - 1 && (c = getc(f)) != EOF) {
    out[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  out[n] = '\0';
  return n;
}

// Skips the rest of an overlong line up to its line feed. False when the line
// has no line feed yet (it may still be being written).
bool skip_rest_of_line(FILE* f, size_t* length) {
  int c;
  while ((c = getc(f)) != EOF) {
    ++*length;
    if (c == '\n') return true;
  }
  return false;
}

struct HandleResult {
  int uploads = 0;
  bool failed = false;
};

// Handles the lines from `offset` on, one at a time.
HandleResult handle_lines(FILE* f, long long offset, const HubConfig& config) {
  HandleResult result;
  char raw[LINE_SIZE];
  for (;;) {
    size_t length = read_line(f, raw, sizeof raw);
    if (length == 0) break;
    bool complete = raw[length - 1] == '\n';
    bool malformed = false;
    if (!complete) {
      // A last line without its line feed is still being written: leave it.
      // A longer line cannot be one of ours; skip it once it is whole, rather
      // than let it block every score behind it for ever.
      if (length < sizeof raw - 1 || !skip_rest_of_line(f, &length)) break;
      malformed = true;
    }
    char copy[LINE_SIZE];
    memcpy(copy, raw, sizeof copy);
    OutboxLine line;
    char player_escaped[PLAYER_ESCAPED_SIZE];
    if (!malformed) {
      split_fields(copy, line);
      malformed = !line_well_formed(line, config, player_escaped);
    }
    if (malformed) {
      tool_message("Skipping a malformed outbox line.\n");
    } else {
      Upload u = upload_line(config, line, player_escaped, offset, raw, length);
      if (u != Upload::Accepted) {
        result.failed = true;
        break;
      }
      ++result.uploads;
    }
    offset += static_cast<long long>(length);
    if (!write_cursor(offset)) {
      result.failed = true;
      break;
    }
    touch_lock();
  }
  return result;
}

enum class Outbox { Handled, Refused };

// Steps 4 to 8 of a run: lock, cursor, lines, unlock. Returns Refused when the
// outbox is shorter than the cursor (the run then ends at once).
Outbox upload_outbox(const HubConfig& config, HandleResult& result) {
  FILE* f = sys_fopen_plain(OUTBOX_PATH);
  if (!f) return Outbox::Handled;
  long long cursor = read_cursor();
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || static_cast<long long>(st.st_size) < cursor) {
    tool_message("The outbox is shorter than the checkpoint; refusing to skip scores.\n");
    fclose(f);
    return Outbox::Refused;
  }
  if (fseeko(f, static_cast<off_t>(cursor), SEEK_SET) != 0) {
    fclose(f);
    result.failed = true;
    return Outbox::Handled;
  }
  result = handle_lines(f, cursor, config);
  fclose(f);
  return Outbox::Handled;
}

}  // namespace

bool outbox_line_well_formed(const char* raw_line) {
  size_t length = strlen(raw_line);
  if (length == 0 || length >= LINE_SIZE || raw_line[length - 1] != '\n') return false;
  char copy[LINE_SIZE];
  memcpy(copy, raw_line, length + 1);
  OutboxLine line;
  split_fields(copy, line);
  HubConfig config;
  text_copy(config.game, sizeof config.game, HUB_GAME_ID);
  char player_escaped[PLAYER_ESCAPED_SIZE];
  return line_well_formed(line, config, player_escaped);
}

long long outbox_cursor_read() { return read_cursor(); }

void outbox_append(const char* player, int64_t score, const char* mode) {
  outbox_append_dated(player, score, mode, sys_utc_date(sys_now()));
}

void outbox_append_dated(const char* player, int64_t score, const char* mode, int32_t date) {
  if (!player || !mode || score <= 0 || !known_mode(mode) || !hub_is_configured()) return;
  char name[PLAYER_MAX + 1];
  clean_player(player, name);
  if (!name[0]) return;
  if (score > OUTBOX_SCORE_CAP) score = OUTBOX_SCORE_CAP;
  uint32_t count = ++g_append_counter;
  int64_t now = sys_now();
  char line[APPEND_SIZE];
  if (!text_format(line, sizeof line, "%s\t%08d\t%s\t%ld\t%s\t%ld-%lu-kerluglint\n", HUB_GAME_ID,
                   static_cast<int>(date), name, static_cast<long>(score), mode,
                   static_cast<long>(static_cast<int32_t>(now)), static_cast<unsigned long>(count)))
    return;
  // One append write per line: lines from door processes on several nodes
  // never interleave, and a sync run reading meanwhile sees whole lines or a
  // last line without its line feed, which it leaves for later.
  int fd = sys_open_plain(OUTBOX_PATH, O_WRONLY | O_APPEND | O_CREAT, true, 0666);
  if (fd < 0) return;
  ssize_t n;
  do {
    n = write(fd, line, strlen(line));
  } while (n < 0 && errno == EINTR);
  close(fd);
}

int sync_run(bool upload) {
  HubConfig config;
  if (!hub_config_read(config)) {
    // There but closed to this account (enrolled by another one): saying
    // "run --enroll" would only earn an "already enrolled".
    char line[256];
    if (hub_config_unreadable(line, sizeof line)) {
      tool_message("%s", line);
      return TOOL_FAILED;
    }
    tool_message("No usable %s - run: kerluglint --enroll \"Your BBS Name\"\n", HUB_CONFIG_PATH);
    return TOOL_FAILED;
  }
  if (!hub_config_usable(config)) {
    tool_message("%s: the hub url must be https and the secret at least 32 characters\n",
                 HUB_CONFIG_PATH);
    return TOOL_FAILED;
  }
  sys_make_dir("data");
  HandleResult handled;
  if (upload) {
    // Two attempts without a pause: the second one takes the lock right after
    // a stale one was broken.
    if (!sys_lock_take(SYNC_LOCK_PATH, 2, 0, SYNC_LOCK_STALE_SECONDS)) {
      tool_message("Another sync is running; skipped.\n");
      return TOOL_OK;
    }
    Outbox outcome = upload_outbox(config, handled);
    sys_lock_release(SYNC_LOCK_PATH);
    if (outcome == Outbox::Refused) return TOOL_FAILED;
  }
  bool boards[3];
  for (int i = 0; i < 3; ++i) boards[i] = leaderboard_fetch(config, LEADERBOARD_MODES[i]);
  if (upload) {
    char count[16];
    snprintf(count, sizeof count, "%d", handled.uploads);
    tool_message("Uploaded %s score(s). ", count);
  }
  bool all = boards[0] && boards[1] && boards[2];
  tool_message("%s\n", all ? "Leaderboards refreshed." : "Could not refresh the leaderboards.");
  if (!boards[0] || handled.failed) return TOOL_FAILED;
  return all ? TOOL_OK : TOOL_FAILED;
}
