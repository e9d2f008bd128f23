// The content checks of --check: each file the door reads, line by line,
// through the reader's own rule (the store's and the sync run's), so a line
// is reported exactly when the door would skip, drop, cut or clamp it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "check_local.h"
#include "hub_config.h"
#include "hub_tools.h"
#include "leaderboard.h"
#include "store.h"
#include "sys.h"

namespace {

// Counted in bytes before escaping, so the quote on the screen can be longer than this.
constexpr size_t QUOTE_CHARS = 60;  // of a file's text in a finding
constexpr size_t JSON_FILE_MAX = 65536;
constexpr size_t SCORE_NAMES_TRACKED = 200000;  // for the second-line test
constexpr size_t OUTBOX_CHECK_LINE_MAX = 4096;   // far above any score line

std::string printable(const char* text) {
  // Leaves room for four output characters per input byte and the terminator; the resize below
  // then trims the string to what text_printable wrote.
  std::string out(strlen(text) * 4 + 1, '\0');
  text_printable(out.data(), out.size(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

// ---- player records ------------------------------------------------------------

struct RecordCheck {
  CheckReport* report;
  const char* path;
  bool torn = false;  // the lines after a tear are its debris: not reported one by one
};

// Called back by record_load_file_lines while it loads the record. The loader decides the fault
// and the value read; this function only puts them into words, so the report cannot disagree with
// the game.
void record_line(void* ctx, const RecordLine& line) {
  auto* c = static_cast<RecordCheck*>(ctx);
  if (c->torn) return;
  std::string key = check_quote(line.key);
  // Joined before the cut, so the 60 bytes cover key and value together: a key of 58 bytes leaves
  // room for the equals sign and one byte of the value.
  std::string pair = check_quote((std::string(line.key) + "=" + line.value).c_str());
  std::string read_as = std::to_string(line.read_as);
  std::string problem;
  switch (line.fault) {
    case RECORD_LINE_GOOD: return;
    case RECORD_LINE_NO_EQUALS:
      problem = "not a key=value line, the game skips it: " + check_quote(line.key);
      break;
    case RECORD_LINE_UNKNOWN_KEY: problem = "unknown key " + key + ", the game ignores it"; break;
    case RECORD_LINE_NOT_NUMBER:
      problem = pair + " is not a number, the game reads " + read_as;
      break;
    case RECORD_LINE_OUT_OF_RANGE:
      problem = pair + " is out of range, the game reads " + read_as;
      break;
    case RECORD_LINE_EMPTY_NAME:
      problem = "empty name, the game ignores this line";
      break;
    case RECORD_LINE_LONG_NAME:
      problem = "name longer than " + std::to_string(PLAYER_NAME_MAX) +
                " characters, the game cuts it: " + check_quote(line.value);
      break;
    case RECORD_LINE_TOO_LONG:
      problem = "line longer than 199 bytes, the game reads only its start: " + pair;
      break;
    case RECORD_LINE_REPEATED:
      problem = "key " + key + " given again, the game takes this later value";
      break;
    case RECORD_LINE_TORN:
      problem = "the record is torn from this line on (zero bytes, or the file ends inside the "
                "line: a write cut short), so what follows is not what the game saved: " +
                check_quote(line.key);
      c->torn = true;
      break;
  }
  check_add(c->report, c->path, line.number, problem);
}

// ---- score table ------------------------------------------------------------------

const char* const SCORE_FIELDS[] = {"name",          "career", "daily score",
                                    "gauntlet best", "stage",  "tier",
                                    "daily date"};

struct ScoreCheck {
  CheckReport* report;
  const char* path;
  std::map<std::string, int> first_line;  // of each name
};

// A blank or short line returns at once, as its fields cannot be tested. A line without its line
// feed goes on to the field and name tests, so it can bring several findings.
void score_line(void* ctx, const ScoreLine& line) {
  auto* c = static_cast<ScoreCheck*>(ctx);
  switch (line.fault) {
    case SCORE_LINE_BLANK:
      check_add(c->report, c->path, line.number,
                "blank line, readers skip it and the next save drops it");
      return;
    case SCORE_LINE_SHORT:
      check_add(c->report, c->path, line.number,
                "fewer than 7 tab-separated fields, the Hall of Fame skips it: " +
                    check_quote(line.text));
      return;
    case SCORE_LINE_UNENDED:
      check_add(c->report, c->path, line.number,
                "no line feed at its end (cut short, or longer than 299 bytes), the next save "
                "drops it");
      break;
    case SCORE_LINE_GOOD: break;
  }
  // The fields as the game writes them: every number in decimal.
  std::string text = line.text;
  size_t at = 0;
  // Field 0 is the name and is not tested as a number. In a line whose third field is "x7",
  // `field` is 2 there and the finding names the daily score. The walk stops after seven fields,
  // so text behind a seventh tab is not looked at.
  for (int field = 0; field < 7; ++field) {
    size_t tab = text.find('\t', at);
    std::string value = text.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    if (field > 0 && !store_is_number(value.c_str())) {
      check_add(c->report, c->path, line.number,
                std::string("its ") + SCORE_FIELDS[field] + " " + check_quote(value.c_str()) +
                    " is not a number, the Hall of Fame reads it as a number anyway");
    }
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  // Far more names than any board has players are not remembered, so a
  // table of any size is checked in bounded memory.
  auto it = c->first_line.find(line.entry->name);
  // Decided before the emplace below, since a lookup after it would find every name. When the name
  // is not fresh, `it` points at its stored entry, so it->second is the line that had it first.
  bool fresh = it == c->first_line.end();
  if (fresh && c->first_line.size() < SCORE_NAMES_TRACKED)
    c->first_line.emplace(line.entry->name, line.number);
  if (!fresh) {
    check_add(c->report, c->path, line.number,
              "a second line for " + check_quote(line.entry->name) + " (the first is line " +
                  std::to_string(it->second) + "), the Hall of Fame lists the player twice");
  }
}

// ---- name file ---------------------------------------------------------------------

struct NamesCheck {
  CheckReport* report;
  const char* path;
};

void names_line(void* ctx, const NamesLine& line) {
  auto* c = static_cast<NamesCheck*>(ctx);
  // This finding does not end the checks: an overlong line can also lack its tab or its chosen
  // name, and then gets a second finding.
  if (line.too_long) {
    check_add(c->report, c->path, line.number,
              "longer than 299 bytes, the name choice reads only its start");
  }
  // A null `chosen` means there was no tab, an empty one that nothing followed it. The null test
  // has to come first, because the next branch reads chosen[0].
  if (!line.chosen) {
    check_add(c->report, c->path, line.number,
              "no tab between the real and the chosen name, the name choice skips it: " +
                  check_quote(line.real));
  } else if (!line.chosen[0]) {
    check_add(c->report, c->path, line.number,
              "no chosen name after the tab, this caller is asked again: " +
                  check_quote(line.real));
  } else if (strlen(line.chosen) >= CHOSEN_NAME_SIZE) {
    check_add(c->report, c->path, line.number,
              "chosen name longer than " + std::to_string(CHOSEN_NAME_SIZE - 1) +
                  " characters, the name choice ignores it");
  }
}

// ---- strict JSON ------------------------------------------------------------------

// A small validating reader: true when the whole text is one JSON value.
// `*at` is where it stopped.
struct JsonCheck {
  // Only moves forward and stays at the fault when a check fails, which is where check_hub_json
  // takes the reported line and quote from. The text must end in a zero byte: no scan below passes
  // one, so none needs a length.
  const char* p;
  const char* start;
  int depth = 0;

  void blanks() {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  }
  bool literal(const char* word) {
    size_t n = strlen(word);
    if (strncmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }
  bool string() {
    if (*p != '"') return false;
    for (++p; *p != '"'; ++p) {
      // Read as unsigned, or bytes from 0x80 up would be negative where char is signed and be
      // refused as control characters. They pass without a test of their encoding. The zero that
      // ends the text is below 0x20, so an unclosed string fails here.
      unsigned char ch = static_cast<unsigned char>(*p);
      if (ch < 0x20) return false;
      if (ch != '\\') continue;
      ++p;
      if (*p == 'u') {
        // `p` is on the "u" here. A zero byte is no hex digit, so the test stops at the end of the
        // text. Moving on by 4 leaves `p` on the last digit, and the loop's own step passes it.
        for (int i = 1; i <= 4; ++i)
          if (!isxdigit(static_cast<unsigned char>(p[i]))) return false;
        p += 4;
      } else if (!*p || !strchr("\"\\/bfnrt", *p)) {
        // strchr also finds the zero that ends its set, so the end of the text is tested first;
        // otherwise a backslash as the last byte would pass and the loop would step beyond the
        // text.
        return false;
      }
    }
    ++p;
    return true;
  }
  bool number() {
    if (*p == '-') ++p;
    // A leading zero must stand alone. In "012" the number ends after the 0, and the caller then
    // fails on the 1, where it expects a comma, a closing bracket or the end.
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (isdigit(static_cast<unsigned char>(*p))) ++p;
    } else {
      return false;
    }
    if (*p == '.') {
      ++p;
      if (!isdigit(static_cast<unsigned char>(*p))) return false;
      while (isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!isdigit(static_cast<unsigned char>(*p))) return false;
      while (isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    return true;
  }
  // Serves objects (`keyed`) and arrays, starting on the opening bracket. Only the test before the
  // loop accepts a close with no member, so "[]" passes, while in "[1,]" the comma demands another
  // value and the bracket fails as one.
  bool members(char close, bool keyed) {
    ++p;
    blanks();
    if (*p == close) {
      ++p;
      return true;
    }
    for (;;) {
      blanks();
      if (keyed) {
        if (!string()) return false;
        blanks();
        if (*p != ':') return false;
        ++p;
      }
      if (!value()) return false;
      blanks();
      if (*p == close) {
        ++p;
        return true;
      }
      if (*p != ',') return false;
      ++p;
    }
  }
  bool value() {
    blanks();
    // Keeps a deeply nested file from using up the stack. The outermost value is level 1 and
    // scalars count too, so "[1]" reaches level 2; a value at level 65 fails the file.
    if (++depth > 64) return false;
    bool ok;
    switch (*p) {
      case '{': ok = members('}', true); break;
      case '[': ok = members(']', false); break;
      case '"': ok = string(); break;
      case 't': ok = literal("true"); break;
      case 'f': ok = literal("false"); break;
      case 'n': ok = literal("null"); break;
      // Whatever starts none of the other kinds is tried as a number, so a stray word, or an empty
      // text, is refused here.
      default: ok = number(); break;
    }
    --depth;
    return ok;
  }
  bool whole() {
    if (!value()) return false;
    blanks();
    return *p == '\0';
  }
};

// The line of a byte offset, from 1.
int line_of(const char* text, const char* at) {
  int line = 1;
  for (const char* q = text; q < at && *q; ++q)
    if (*q == '\n') ++line;
  return line;
}

}  // namespace

// ---- findings ---------------------------------------------------------------------

void check_add(CheckReport* report, const char* path, int line, const std::string& problem,
               CheckFix fix, const char* target, int64_t stale_seconds) {
  if (line > 0 && fix == FIX_NONE) {
    // The counts start again whenever the path changes, so the line faults of one file have to be
    // added in one run, not mixed with another file's.
    if (report->lines_path != path) {
      report->lines_path = path;
      report->lines_found = 0;
      report->lines_unlisted = 0;
    }
    if (++report->lines_found > CHECK_LINES_LISTED) {
      ++report->lines_unlisted;
      ++report->unlisted_total;
      return;
    }
  }
  CheckFinding f;
  // The raw path is kept for file calls, as check_repair does after a lock sweep; the escaped one
  // is only for printing.
  f.real_path = path;
  f.path = printable(path);
  f.line = line;
  f.problem = problem;
  f.fix = fix;
  f.target = target ? target : "";
  f.stale_seconds = stale_seconds;
  // Has to run before the push_back, which moves the strings out of `f`.
  if (report->on_finding) report->on_finding(f);
  report->findings.push_back(std::move(f));
}

std::string check_quote(const char* text) {
  // Cut before escaping, so the limit cannot split an escape in the middle.
  std::string cut(text, strnlen(text, QUOTE_CHARS));
  std::string out = "\"" + printable(cut.c_str());
  if (strlen(text) > QUOTE_CHARS) out += "...";
  return out + "\"";
}

std::string check_age(int64_t seconds) {
  struct Unit {
    int64_t size;
    const char* name;
  };
  static const Unit UNITS[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
  if (seconds < 0) seconds = 0;
  // Takes the largest unit that fits and rounds down: 7199 seconds gives "1 hour" and 90000 gives
  // "1 day". The last unit is accepted whatever the value, so 0 becomes "0 seconds".
  for (const Unit& u : UNITS) {
    if (seconds >= u.size || u.size == 1) {
      int64_t n = seconds / u.size;
      return std::to_string(n) + " " + u.name + (n == 1 ? "" : "s");
    }
  }
  return "0 seconds";
}

// ---- the files ---------------------------------------------------------------------

void check_record_file(CheckReport* report, const char* path) {
  PlayerRecord record;
  // Starting from an empty name lets the test after the load tell that no line of the file
  // supplied one.
  record_defaults(&record, "");
  RecordCheck c{report, path, false};
  if (!record_load_file_lines(&record, path, record_line, &c)) return;
  if (!record.name[0]) {
    check_add(report, path, 0, "no name line, so no player's visit ever reads this record");
    return;
  }
  char own[STORE_PATH_SIZE];
  // Compares the file's path with the one its player's name leads to, which finds copied or
  // renamed records. The comparison is by text, so `path` has to be spelled the way record_path
  // spells it.
  if (record_path(record.name, "ply", own, sizeof own) && strcmp(own, path) != 0) {
    check_add(report, path, 0,
              "holds the player " + check_quote(record.name) + ", whose record is " + own +
                  "; the door never reads this file");
  }
}

void check_score_table(CheckReport* report, const char* path) {
  ScoreCheck c{report, path, {}};
  score_table_walk(sys_utc_today(), score_line, &c);
}

void check_name_file(CheckReport* report, const char* path) {
  NamesCheck c{report, path};
  names_walk(names_line, &c);
}

void check_outbox(CheckReport* report, const char* path) {
  // Lines before the cursor are handled (uploaded or skipped) for good; only
  // what the next sync run will read matters.
  long long cursor = outbox_cursor_read();
  FILE* f = sys_fopen_plain(path, true);
  if (!f) return;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size < cursor) {
    fclose(f);
    return;  // said by the cursor's check
  }
  if (fseeko(f, static_cast<off_t>(cursor), SEEK_SET) != 0) {
    fclose(f);
    return;
  }
  // Lines are read in a bounded buffer: one far longer than any score line
  // is malformed whatever it holds, and its tail is skipped.
  std::string buffer(OUTBOX_CHECK_LINE_MAX + 2, '\0');
  char* line = buffer.data();
  int number = 0;
  while (fgets(line, static_cast<int>(buffer.size()), f)) {
    size_t n = strlen(line);
    ++number;
    bool overlong = false;
    if (n == 0 || line[n - 1] != '\n') {
      // A piece without a line feed is either the unfinished last line or one that filled the
      // buffer. Of a 5000-byte line, fgets takes 4097 bytes, and the loop below drops the other
      // 903 so that the next read starts on a new line.
      if (n < OUTBOX_CHECK_LINE_MAX || feof(f)) break;  // still being appended
      overlong = true;
      int ch;
      while ((ch = getc_unlocked(f)) != EOF && ch != '\n') {
      }
      // The long line has no end yet either, so it is left unreported like a short unfinished one.
      if (ch == EOF) break;
    }
    if (overlong || !outbox_line_well_formed(line)) {
      line[strcspn(line, "\n")] = '\0';
      check_add(report, path, number,
                std::string("line ") + std::to_string(number) +
                    " after the upload cursor is malformed, the sync run skips it: " +
                    check_quote(line));
    }
  }
  fclose(f);
}

void check_cursor(CheckReport* report, const char* path) {
  FILE* f = sys_fopen_plain(path, true);
  if (!f) return;
  char text[80];
  size_t got = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[got] = '\0';
  std::string digits(text, strcspn(text, "\n"));
  // store_is_number alone is not enough, as an offset may not carry a sign. The rest must be
  // exactly one line feed: "120\n" passes, while "120", "+120\n" and "120\n\n" are reported.
  if (!store_is_number(digits.c_str()) || digits[0] == '-' || digits[0] == '+' ||
      strcmp(text + digits.size(), "\n") != 0) {
    check_add(report, path, 1,
              "not a byte offset followed by a line feed (" + check_quote(text) +
                  "), the sync run reads " + std::to_string(outbox_cursor_read()));
    return;
  }
  struct stat st;
  // A missing outbox counts as 0 bytes, so a cursor above 0 is then reported. A cursor equal to
  // the size is right, as everything is handled: 480 of 480 passes, 500 of 480 does not.
  long long outbox = stat(OUTBOX_PATH, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  long long cursor = outbox_cursor_read();
  if (cursor > outbox) {
    check_add(report, path, 1,
              "points to byte " + std::to_string(cursor) + " but " + OUTBOX_PATH + " has " +
                  std::to_string(outbox) +
                  ", so --sync refuses to run: fix or remove the cursor by hand");
  }
}

void check_leaderboard_cache(CheckReport* report, const char* path) {
  FILE* f = sys_fopen_plain(path, true);
  if (!f) return;
  char line[LEADERBOARD_CACHE_LINE_SIZE];
  int number = 1;
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    bool ended = n > 0 && line[n - 1] == '\n';
    char split[sizeof line];
    // The parser gets a writable copy, terminator included, so `line` is still whole for the quote
    // below.
    memcpy(split, line, n + 1);
    LeaderboardRow row;
    if (!leaderboard_cache_line(split, &row)) {
      line[strcspn(line, "\r\n")] = '\0';
      check_add(report, path, number,
                "not board, player and score separated by tabs, the Hall of Fame skips it: " +
                    check_quote(line));
    } else if (!ended && !feof(f)) {
      check_add(report, path, number,
                "longer than " + std::to_string(sizeof line - 1) +
                    " bytes, the Hall of Fame reads it as more than one row");
    }
    // Goes up only at a line feed, so all pieces of an overlong line are reported under the same
    // number.
    if (ended) ++number;
  }
  fclose(f);
}

void check_hub_json(CheckReport* report, const char* path, bool is_enrollment) {
  FILE* f = sys_fopen_plain(path, true);
  if (!f) return;
  // One byte more than the limit, so a full read proves the file too large without reading the
  // rest; a file of exactly 65536 bytes is still checked.
  std::string text(JSON_FILE_MAX + 1, '\0');
  size_t got = fread(text.data(), 1, text.size(), f);
  fclose(f);
  if (got > JSON_FILE_MAX) {
    check_add(report, path, 0, "larger than 64 KiB, the door does not read it");
    return;
  }
  text.resize(got);
  // Has to come before the JSON check, which takes a zero byte for the end of the text and would
  // accept "{}" followed by a zero and anything else.
  if (strlen(text.c_str()) != got) {
    check_add(report, path, line_of(text.c_str(), text.c_str() + strlen(text.c_str())),
              "holds a zero byte: not JSON text");
    return;
  }
  JsonCheck json{text.c_str(), text.c_str()};
  if (!json.whole()) {
    check_add(report, path, line_of(text.c_str(), json.p),
              "not valid JSON from here on: " + check_quote(json.p));
  }
  // A syntax fault does not return above, so an enrollment can get that finding and one from the
  // tests below, which go through the hub code's own reader.
  if (!is_enrollment) return;
  HubConfig config;
  if (!hub_config_read(config)) {
    check_add(report, path, 0,
              "does not read as an enrollment (the string members url, bbs and secret): "
              "scores are not sent; run kerluglint --enroll \"Your BBS Name\"");
  } else if (!hub_config_usable(config)) {
    check_add(report, path, 0,
              "the hub url must be https and the secret at least 32 characters: scores are "
              "not sent");
  }
}
