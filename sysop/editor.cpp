// The sysop's player editor: `--player NAME` shows a record whole, `--set
// NAME FIELD=VALUE...` changes fields by the loader's own rules, `--reset
// NAME` starts one player afresh keeping the name, and `--ban`/`--unban`
// keep the list of names the door turns away (data/bans.txt).
//
// DESIGN
// A change holds the player's session lock, so it is refused while the
// player is in the door and no door starts a game for them meanwhile; the
// record is replaced whole, keeping last_seen (an edit is no visit), and the
// player's score line follows it under the table's lock. The ban list is a
// plain text file the sysop may read and edit by hand: one name a line,
// compared ignoring ASCII letter case, "#" starts a comment. The tools
// rewrite it whole under data/bans.lock; the door only reads it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "admin_local.h"
#include "sys.h"
#include "sysop.h"
#include "sysop_local.h"

namespace {

constexpr const char* BANS_PATH = "data/bans.txt";
constexpr const char* BANS_LOCK = "data/bans.lock";
constexpr int BANS_LOCK_ATTEMPTS = 100;
constexpr int BANS_LOCK_PAUSE_MS = 30;
constexpr int64_t BANS_LOCK_STALE_SECONDS = 60;
constexpr size_t BANS_MAX_BYTES = 1 << 20;
constexpr const char BANS_HEADER[] =
    "# Names the door turns away, one a line (any letter case).\n"
    "# kerluglint --ban NAME and --unban NAME edit this file; so may you.\n";

// The stored name the sysop means (as typed, or in the shown form) and its
// record path. False, with one line on err, when there is no such player.
bool find_record(const char* typed, char* name, char* path, FILE* err) {
  char decoded[PLAYER_NAME_SIZE];
  const char* tries[2] = {typed,
                          admin_typed_name(typed, decoded, sizeof decoded) ? decoded : nullptr};
  for (const char* candidate : tries) {
    if (!candidate || strlen(candidate) > PLAYER_NAME_MAX ||
        !record_path(candidate, "ply", path, STORE_PATH_SIZE)) {
      continue;
    }
    FileStatus st;
    if (!sys_lstat(path, &st)) continue;
    if (st.is_link || st.is_dir) {
      fprintf(err, "%s is not a plain record file; nothing changed (move it aside by hand)\n",
              path);
      return false;
    }
    text_copy(name, PLAYER_NAME_SIZE, candidate);
    return true;
  }
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(typed, shown, sizeof shown);
  fprintf(err, "No player named \"%s\".\n", shown);
  return false;
}

// The record as the door would load it, refusing one filed under another name.
bool load_own(const char* name, const char* path, PlayerRecord* r, FILE* err) {
  record_defaults(r, name);
  if (!record_load_file(r, path)) {
    fprintf(err, "Could not read %s (%s).\n", path, strerror(errno));
    return false;
  }
  char own[STORE_PATH_SIZE];
  if (!record_path(r->name, "ply", own, sizeof own) || strcmp(own, path) != 0) {
    fprintf(err, "%s holds another player's name; nothing changed (see kerluglint --check)\n",
            path);
    return false;
  }
  return true;
}

// Replaces the record whole (last_seen kept) and refreshes its score line.
bool store_edit(const PlayerRecord& r, const char* path, FILE* err) {
  char text[RECORD_TEXT_CAPACITY];
  if (!record_format(r, text, sizeof text) || !file_replace(path, text)) {
    fprintf(err, "Could not replace %s (%s); nothing changed.\n", path, strerror(errno));
    return false;
  }
  if (!score_table_replace(r.name, &r)) {
    fputs("The score table (data/scores.tsv) is busy; the player's line follows at their next "
          "save.\n",
          err);
  }
  return true;
}

// Takes the player's session lock for an edit; false (one line) while they play.
bool lock_player(SessionLock* lock, const char* name, FILE* err) {
  if (session_lock_take(lock, name)) return true;
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(name, shown, sizeof shown);
  fprintf(err, "\"%s\" is playing right now (or their lock cannot be taken); nothing changed.\n",
          shown);
  return false;
}

void day_of(int32_t stamp, char* out, size_t size) {
  int32_t day = sys_utc_date(static_cast<int64_t>(static_cast<uint32_t>(stamp)));
  text_format(out, size, "%04d-%02d-%02d", static_cast<int>(day / 10000),
              static_cast<int>(day / 100 % 100), static_cast<int>(day % 100));
}

// ---- the ban list ------------------------------------------------------------

bool same_name(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The file's lines as they are; false when it exists but cannot be read.
bool read_bans(std::vector<std::string>* lines) {
  int fd = open(BANS_PATH, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < BANS_MAX_BYTES)
    text.append(buf, static_cast<size_t>(n));
  close(fd);
  if (n < 0) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines->push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return true;
}

// A name of the list: the line without a trailing carriage return and
// surrounding spaces; comments and blank lines name nobody.
std::string listed_name(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || line[start] == '#') return "";
  return line.substr(start);
}

int change_bans(const char* typed, bool ban, FILE* out, FILE* err) {
  char name_buf[CHOSEN_NAME_SIZE];
  const char* name = admin_typed_name(typed, name_buf, sizeof name_buf) ? name_buf : typed;
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(name, shown, sizeof shown);
  char cleaned[PLAYER_NAME_SIZE];
  name_clean(name, cleaned, sizeof cleaned);
  if (!name[0] || strcmp(cleaned, name) != 0) {
    fprintf(err, "\"%s\" cannot be a player's name; nothing changed.\n", shown);
    return 2;
  }
  if (!sys_make_dir("data") ||
      !sys_lock_take(BANS_LOCK, BANS_LOCK_ATTEMPTS, BANS_LOCK_PAUSE_MS, BANS_LOCK_STALE_SECONDS)) {
    fprintf(err, "%s is busy or cannot be made; nothing changed.\n", BANS_LOCK);
    return 1;
  }
  std::vector<std::string> lines;
  int code = 0;
  if (!read_bans(&lines)) {
    fprintf(err, "Could not read %s (%s); nothing changed.\n", BANS_PATH, strerror(errno));
    code = 1;
  } else {
    std::string text;
    bool listed = false;
    for (const std::string& line : lines) {
      bool match = same_name(listed_name(line), name);
      listed = listed || match;
      if (!(match && !ban)) text += line + "\n";
    }
    if (ban == listed) {
      fprintf(out, "\"%s\" is %s; nothing changed.\n", shown,
              ban ? "already banned" : "not banned");
    } else {
      if (lines.empty()) text = BANS_HEADER;
      if (ban) text += std::string(name) + "\n";
      if (!file_replace(BANS_PATH, text.c_str(), text.size())) {
        fprintf(err, "Could not replace %s (%s); nothing changed.\n", BANS_PATH, strerror(errno));
        code = 1;
      } else if (ban) {
        fprintf(out, "Banned \"%s\": the door turns them away (%s).\n", shown, BANS_PATH);
      } else {
        fprintf(out, "Unbanned \"%s\" (%s).\n", shown, BANS_PATH);
      }
    }
  }
  sys_lock_release(BANS_LOCK);
  return code;
}

int usage(const char* text, FILE* err) {
  fprintf(err, "Usage: kerluglint %s\n", text);
  return 2;
}

}  // namespace

bool ban_listed(const char* name) {
  std::vector<std::string> lines;
  if (!name || !name[0] || !read_bans(&lines)) return false;
  for (const std::string& line : lines)
    if (same_name(listed_name(line), name)) return true;
  return false;
}

int admin_player(int argc, char** argv, FILE* out, FILE* err) {
  if (argc != 3 || !argv[2][0]) return usage("--player \"Player Name\"", err);
  char name[PLAYER_NAME_SIZE], path[STORE_PATH_SIZE];
  if (!find_record(argv[2], name, path, err)) return 1;
  PlayerRecord r;
  record_defaults(&r, name);
  if (!record_load_file(&r, path)) {
    fprintf(err, "Could not read %s (%s).\n", path, strerror(errno));
    return 1;
  }
  char text[RECORD_TEXT_CAPACITY];
  if (!record_format(r, text, sizeof text)) return 1;
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(r.name, shown, sizeof shown);
  fprintf(out, "Player \"%s\" (%s)%s\n", shown, path, ban_listed(r.name) ? ", banned" : "");
  // The record's own lines, names shown printable, the visits with their day.
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    if (strncmp(line, "name=", 5) == 0) {
      fprintf(out, "  name=%s\n", shown);
    } else if (strncmp(line, "first_seen=", 11) == 0 || strncmp(line, "last_seen=", 10) == 0) {
      char day[16];
      day_of(atoi(strchr(line, '=') + 1), day, sizeof day);
      fprintf(out, "  %s  (%s UTC)\n", line, day);
    } else {
      fprintf(out, "  %s\n", line);
    }
  }
  return 0;
}

int admin_set(int argc, char** argv, FILE* out, FILE* err) {
  if (argc < 4 || !argv[2][0]) return usage("--set \"Player Name\" FIELD=VALUE...", err);
  char name[PLAYER_NAME_SIZE], path[STORE_PATH_SIZE];
  if (!find_record(argv[2], name, path, err)) return 1;
  SessionLock lock;
  if (!lock_player(&lock, name, err)) return 1;
  PlayerRecord r;
  int code = 0;
  if (!load_own(name, path, &r, err)) code = 1;
  // Every change is checked before any is made: all or nothing.
  for (int i = 3; code == 0 && i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    std::string key = arg.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    int32_t low = 0, high = 0;
    RecordSet set = eq == std::string::npos
                        ? RECORD_SET_NOT_NUMBER
                        : record_set_field(&r, key.c_str(), value.c_str(), &low, &high);
    switch (set) {
      case RECORD_SET_DONE: break;
      case RECORD_SET_UNKNOWN_KEY:
        fprintf(err, "A record has no field \"%s\" (see kerluglint --player); nothing changed.\n",
                key.c_str());
        code = 2;
        break;
      case RECORD_SET_NAME:
        fputs("The name is changed with kerluglint --rename; nothing changed.\n", err);
        code = 2;
        break;
      case RECORD_SET_NOT_NUMBER:
        fprintf(err, "%s: give FIELD=NUMBER (decimal digits, an optional sign); nothing "
                     "changed.\n", arg.c_str());
        code = 2;
        break;
      case RECORD_SET_OUT_OF_RANGE:
        fprintf(err, "%s: %s runs from %ld to %ld; nothing changed.\n", arg.c_str(), key.c_str(),
                static_cast<long>(low), static_cast<long>(high));
        code = 2;
        break;
    }
  }
  if (code == 0 && !store_edit(r, path, err)) code = 1;
  if (code == 0) {
    char shown[ADMIN_SHOWN_SIZE];
    admin_shown_name(r.name, shown, sizeof shown);
    fprintf(out, "Set %d field%s of \"%s\".\n", argc - 3, argc == 4 ? "" : "s", shown);
  }
  session_lock_release(&lock);
  return code;
}

int admin_reset(int argc, char** argv, FILE* out, FILE* err) {
  if (argc != 3 || !argv[2][0]) return usage("--reset \"Player Name\"", err);
  char name[PLAYER_NAME_SIZE], path[STORE_PATH_SIZE];
  if (!find_record(argv[2], name, path, err)) return 1;
  SessionLock lock;
  if (!lock_player(&lock, name, err)) return 1;
  PlayerRecord r;
  int code = load_own(name, path, &r, err) ? 0 : 1;
  if (code == 0) {
    // As a new season does for everyone: the caller's own things stay.
    PlayerRecord fresh;
    record_defaults(&fresh, r.name);
    fresh.pref_mouse = r.pref_mouse;
    fresh.pref_sound = r.pref_sound;
    fresh.pref_music = r.pref_music;
    fresh.pref_ticker = r.pref_ticker;
    fresh.first_seen = r.first_seen;
    fresh.last_seen = r.last_seen;
    if (r.daily_date == sys_utc_today() && r.daily_done) {
      fresh.daily_date = r.daily_date;
      fresh.daily_done = r.daily_done;
    }
    if (!store_edit(fresh, path, err)) code = 1;
  }
  if (code == 0) {
    char shown[ADMIN_SHOWN_SIZE];
    admin_shown_name(r.name, shown, sizeof shown);
    fprintf(out, "\"%s\" starts afresh (name, options and visits kept).\n", shown);
  }
  session_lock_release(&lock);
  return code;
}

int admin_ban(int argc, char** argv, FILE* out, FILE* err) {
  bool ban = strcmp(argv[1], "--ban") == 0;
  if (argc != 3 || !argv[2][0]) return usage(ban ? "--ban \"Name\"" : "--unban \"Name\"", err);
  return change_bans(argv[2], ban, out, err);
}

int sysop_player(int argc, char** argv) { return admin_player(argc, argv, stdout, stderr); }
int sysop_set(int argc, char** argv) { return admin_set(argc, argv, stdout, stderr); }
int sysop_reset(int argc, char** argv) { return admin_reset(argc, argv, stdout, stderr); }
int sysop_ban(int argc, char** argv) { return admin_ban(argc, argv, stdout, stderr); }
