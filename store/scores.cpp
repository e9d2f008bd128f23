// The board's score table, data/scores.tsv: one line per player, rewritten by
// every record save, read by the Hall of Fame and the daily results.
//
// DESIGN
// Writers serialise on the directory lock data/scores.lock (100 attempts 30 ms
// apart, broken when older than 60 s) and replace the file whole; readers take
// no lock and always see a whole table. A writer that cannot get the lock
// within its attempts gives this update up: the table stays as it was, the
// record file itself is already saved, and the player's next save writes the
// line again. It never rewrites the table without the lock. A table that
// exists but cannot be read is left alone rather than rebuilt from one line.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "store.h"
#include "store_local.h"
#include "sys.h"

namespace {

constexpr int LOCK_ATTEMPTS = 100;
constexpr int LOCK_PAUSE_MS = 30;
constexpr int64_t LOCK_STALE_SECONDS = SCORE_LOCK_STALE_SECONDS;
constexpr size_t TABLE_LINE_SIZE = 300;      // lines up to 299 bytes with their line feed
constexpr size_t LINE_NAME_SIZE = 64;        // a line's name is compared cut to 63 bytes
constexpr size_t INITIAL_BUFFER = 64 * 1024;
constexpr int MAX_FIELDS = 8;

// The new table text; grows by doubling. Allocation failure is reported, not
// thrown, so an update can be abandoned cleanly.
struct TextBuffer {
  char* data = nullptr;
  size_t used = 0;
  size_t size = 0;

  ~TextBuffer() { free(data); }
  bool append(const char* text, size_t length) {
    if (used + length + 1 > size) {
      size_t want = size ? size : INITIAL_BUFFER;
      while (used + length + 1 > want) want *= 2;
      char* grown = static_cast<char*>(realloc(data, want));
      if (!grown) return false;
      data = grown;
      size = want;
    }
    memcpy(data + used, text, length);
    used += length;
    data[used] = '\0';
    return true;
  }
};

// The lines an update drops besides the damaged ones: those of up to two
// names, compared exactly (a save: names are stored as chosen) or ignoring
// ASCII case (the sysop's tools: such names share one record, so every such
// line is that player's).
struct DroppedNames {
  const char* first;
  const char* second;
  bool any_case;

  bool match(const char* line_name) const {
    for (const char* name : {first, second}) {
      if (!name || !name[0]) continue;
      if (any_case ? ascii_equal_nocase(line_name, name) : strcmp(line_name, name) == 0) return true;
    }
    return false;
  }
};

// Opens the table for reading; with no_follow, a link at its name is not read
// through (the open fails with errno ELOOP).
FILE* open_table(bool no_follow) {
  return sys_fopen_plain(SCORES_PATH, no_follow);
}

ScoreTableNotice g_notice = nullptr;
void* g_notice_ctx = nullptr;

// Copies every line of the current table except the dropped names' and the
// damaged ones. The empty name of a save drops blank lines and lines without
// a name. False when memory ran out or the table could not be read: only a
// table that does not exist is started afresh, never one that merely failed
// to open or read this time (that would drop every other player).
// *changed is false only when the one line dropped is `new_line` itself
// (given without its line feed): the boards then read exactly as before.
bool copy_kept_lines(const DroppedNames& dropped, bool no_follow, const char* new_line,
                     TextBuffer* out, bool* changed) {
  *changed = true;
  FILE* f = open_table(no_follow);
  if (!f) return errno == ENOENT;
  char line[TABLE_LINE_SIZE];
  bool ended;
  bool ok = true;
  int same = 0;   // dropped lines identical to the new one
  int other = 0;  // any other line dropped
  size_t length = 0;
  while (ok && read_line(f, line, sizeof line, &ended, &length)) {
    char line_name[LINE_NAME_SIZE];
    text_cut(line_name, sizeof line_name, line, strcspn(line, "\t"));
    // A line without its line feed was cut short or was too long, one with a
    // zero byte was torn: drop it.
    bool torn = length != strlen(line);
    if (!ended || torn || line_name[0] == '\0' || dropped.match(line_name)) {
      if (ended && new_line && strcmp(line, new_line) == 0)
        ++same;
      else
        ++other;
      continue;
    }
    size_t n = strlen(line);
    line[n] = '\n';  // read_line removed it; lines are copied unchanged
    ok = out->append(line, n + 1);
  }
  if (ferror(f)) ok = false;
  fclose(f);
  *changed = !(same == 1 && other == 0);
  return ok;
}

bool format_line(const PlayerRecord& record, char* line, size_t size) {
  return text_format(line, size, "%s\t%ld\t%ld\t%ld\t%d\t%d\t%ld\n", record.name,
                     static_cast<long>(record.career), static_cast<long>(record.daily_score),
                     static_cast<long>(record.gauntlet_best), static_cast<int>(record.stage),
                     static_cast<int>(record.tier), static_cast<long>(record.daily_date));
}

// One rewrite under the lock: the kept lines, then the record's line if any.
bool rewrite_table(const DroppedNames& dropped, bool no_follow, const PlayerRecord* record) {
  if (!sys_make_dir("data")) return false;
  if (!sys_lock_take(SCORES_LOCK_PATH, LOCK_ATTEMPTS, LOCK_PAUSE_MS, LOCK_STALE_SECONDS)) {
    return false;
  }
  bool ok = false;
  bool changed = false;
  {
    TextBuffer table;
    char line[TABLE_LINE_SIZE] = "";
    size_t length = 0;
    if (!record || format_line(*record, line, sizeof line)) {
      length = strlen(line);
      if (length) line[length - 1] = '\0';  // compared without its line feed, as lines are read
      bool copied = copy_kept_lines(dropped, no_follow, record ? line : nullptr, &table, &changed);
      if (length) line[length - 1] = '\n';
      if (copied && (!record || table.append(line, length)))
        ok = file_replace(SCORES_PATH, table.data ? table.data : "", table.used);
    }
  }
  sys_lock_release(SCORES_LOCK_PATH);
  // Told outside the lock, so a listener that reads the table holds no node up.
  if (ok && changed && g_notice) g_notice(g_notice_ctx);
  return ok;
}

int32_t entry_number(const ScoreEntry& e, int mode) {
  switch (mode) {
    case SCORE_DAILY: return e.daily_score;
    case SCORE_GAUNTLET: return e.gauntlet_best;
    default: return e.career;
  }
}

bool parse_line(char* line, int32_t today, ScoreEntry* e) {
  char* fields[MAX_FIELDS];
  int count = 0;
  char* p = line;
  fields[count++] = p;
  while (count < MAX_FIELDS && (p = strchr(p, '\t')) != nullptr) {
    *p++ = '\0';
    fields[count++] = p;
  }
  if (count < 7) return false;
  text_cut(e->name, sizeof e->name, fields[0], PLAYER_NAME_MAX);
  e->career = parse_number(fields[1]);
  e->daily_date = parse_number(fields[6]);
  // A daily score counts on its own day only.
  e->daily_score = e->daily_date == today ? parse_number(fields[2]) : 0;
  e->gauntlet_best = parse_number(fields[3]);
  e->stage = parse_number(fields[4]);
  e->tier = parse_number(fields[5]);
  return true;
}

}  // namespace

bool score_table_update(const char* old_name, const PlayerRecord& record) {
  return rewrite_table(DroppedNames{old_name, record.name, false}, false, &record);
}

bool score_table_replace(const char* name, const PlayerRecord* record) {
  if (!name || !name[0]) return false;
  return rewrite_table(DroppedNames{name, record ? record->name : nullptr, true}, true, record);
}

void score_table_set_notice(ScoreTableNotice notice, void* ctx) {
  g_notice = notice;
  g_notice_ctx = notice ? ctx : nullptr;
}

bool score_lock_take() {
  return sys_make_dir("data") &&
         sys_lock_take(SCORES_LOCK_PATH, LOCK_ATTEMPTS, LOCK_PAUSE_MS, LOCK_STALE_SECONDS);
}

void score_lock_release() { sys_lock_release(SCORES_LOCK_PATH); }

bool score_table_walk(int32_t today, ScoreLineVisit visit, void* ctx) {
  FILE* f = sys_fopen_plain(SCORES_PATH);
  if (!f) return false;
  char line[TABLE_LINE_SIZE];
  char text[TABLE_LINE_SIZE];
  bool ended;
  int number = 0;
  while (read_line(f, line, sizeof line, &ended)) {
    cut_at_line_end(line);
    text_copy(text, sizeof text, line);
    ScoreEntry e;
    ScoreLine told{++number, text, SCORE_LINE_GOOD, nullptr};
    if (line[0] == '\0') {
      told.fault = SCORE_LINE_BLANK;
    } else if (!parse_line(line, today, &e)) {
      told.fault = SCORE_LINE_SHORT;
    } else {
      told.entry = &e;
      // Readers still use it; the next update drops it.
      if (!ended) told.fault = SCORE_LINE_UNENDED;
    }
    if (visit) visit(ctx, told);
  }
  fclose(f);
  return true;
}

namespace {

struct Ranking {
  int mode;
  ScoreEntry* all = nullptr;
  size_t count = 0;
  size_t room = 0;
  bool full = false;  // memory ran out: rank what we have
};

void rank_line(void* ctx, const ScoreLine& line) {
  auto* r = static_cast<Ranking*>(ctx);
  if (!line.entry || r->full) return;
  const ScoreEntry& e = *line.entry;
  if (r->mode == SCORE_DAILY && e.daily_score <= 0) return;
  if (r->mode == SCORE_GAUNTLET && e.gauntlet_best <= 0) return;
  if (r->count == r->room) {
    size_t want = r->room ? r->room * 2 : 256;
    auto* grown = static_cast<ScoreEntry*>(realloc(r->all, want * sizeof(ScoreEntry)));
    if (!grown) {
      r->full = true;
      return;
    }
    r->all = grown;
    r->room = want;
  }
  r->all[r->count++] = e;
}

}  // namespace

int score_table_read(ScoreEntry* entries, int capacity, int mode) {
  return score_table_read_day(entries, capacity, mode, sys_utc_today());
}

int score_table_read_day(ScoreEntry* entries, int capacity, int mode, int32_t day) {
  if (!entries || capacity <= 0) return 0;
  Ranking r;
  r.mode = mode;
  if (!score_table_walk(day, rank_line, &r)) return 0;
  ScoreEntry* all = r.all;
  size_t count = r.count;
  std::sort(all, all + count, [mode](const ScoreEntry& a, const ScoreEntry& b) {
    int32_t na = entry_number(a, mode);
    int32_t nb = entry_number(b, mode);
    if (na != nb) return na > nb;
    return strcmp(a.name, b.name) < 0;
  });
  size_t n = std::min(count, static_cast<size_t>(capacity));
  if (n) memcpy(entries, all, n * sizeof(ScoreEntry));
  free(all);
  return static_cast<int>(n);
}
