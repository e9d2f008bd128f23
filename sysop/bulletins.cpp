// The score bulletins under data/bulletins/: writing them, the door's
// throttled service, and `kerluglint --bulletins`.
//
// DESIGN
// Every file is replaced whole (file_replace), so a BBS showing a bulletin
// while a node writes it shows the old page or the new one. One node at a
// time reads the score table and writes the pages, under data/bulletins.lock;
// the table is read inside the lock, so the last writer always shows a table
// at least as new as every earlier writer's. A file whose text has not
// changed is not rewritten (a career change leaves the daily and gauntlet
// pages alone), which keeps a pass to a few small reads on most saves.
//
// In the door, the store tells of every save that changed the table. The
// first change writes at once; later ones at most once a minute per node
// (each door process is one node): a change inside that minute is kept
// pending and written by the first change after it, or at the end of the
// session, so the last change of a session is never left out. Writing runs
// on the saving thread between frames and never fails a save: a lock held
// by another node keeps the change pending (no waiting), and a file that
// cannot be written is one line in the sysop's log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bulletin_local.h"
#include "sys.h"
#include "sysop.h"
#include "sysop_local.h"
#include "ui.h"

namespace {

constexpr int LOCK_PAUSE_MS = 20;
// In the door: a change tries once (the next change or the exit tries again);
// the exit waits a little, as it must not hold the caller's line long.
constexpr int CHANGE_LOCK_ATTEMPTS = 1;
constexpr int EXIT_LOCK_ATTEMPTS = 10;
// The sysop's command waits as long as a save does for the score lock.
constexpr int TOOL_LOCK_ATTEMPTS = 100;
// Bulletins are a few kilobytes; a file larger than this is not ours.
constexpr size_t COMPARE_MAX = 64 * 1024;

// True when the file at `path` holds exactly `text` (read without following
// a link planted there).
bool file_holds(const char* path, const std::string& text) {
  int fd = sys_open_plain(path, O_RDONLY, true);
  if (fd < 0) return false;
  std::string have;
  char buf[4096];
  ssize_t n;
  while (have.size() <= COMPARE_MAX && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      have.clear();
      break;
    }
    have.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return have == text;
}

void note_problem(BulletinPass* pass, const char* text) {
  if (!pass->problem[0]) snprintf(pass->problem, sizeof pass->problem, "%s", text);
}

// One file: rewritten only when its text changed.
void write_one(const char* path, const std::string& text, BulletinPass* pass) {
  if (file_holds(path, text)) return;
  if (file_replace(path, text.data(), text.size())) {
    ++pass->written;
    return;
  }
  ++pass->failed;
  char line[160];
  snprintf(line, sizeof line, "Could not write %s (is data/ full or read-only?)", path);
  note_problem(pass, line);
}

void write_board(int board, int64_t now, BulletinPass* pass) {
  ScoreEntry entries[HALL_ROWS];
  int n = score_table_read(entries, HALL_ROWS, hall_board_score_mode(board));
  ScoreEntry ascii[HALL_ROWS];
  for (int i = 0; i < n; ++i) {
    ascii[i] = entries[i];
    bulletin_safe_name(entries[i].name, ascii[i].name, sizeof ascii[i].name, true);
    bulletin_safe_name(entries[i].name, entries[i].name, sizeof entries[i].name, false);
  }
  char path[64];
  snprintf(path, sizeof path, "%s/%s.ans", BULLETIN_DIR, BULLETIN_NAMES[board]);
  write_one(path, bulletin_ansi(board, entries, n, now), pass);
  snprintf(path, sizeof path, "%s/%s.asc", BULLETIN_DIR, BULLETIN_NAMES[board]);
  write_one(path, bulletin_ascii(board, ascii, n, now), pass);
}

// ---- the door's service ----------------------------------------------------

struct BulletinService {
  bool active = false;
  BulletinClock clock = nullptr;
  void* clock_ctx = nullptr;
  bool written = false;  // a pass has run in this process
  int64_t last = 0;      // when it ran
  bool pending = false;  // a change not yet written
  bool failing = false;  // the last pass could not write a file
};

BulletinService g_service;

int64_t wall_clock(void*) { return sys_now(); }

void service_pass(int lock_attempts) {
  const int64_t now = g_service.clock(g_service.clock_ctx);
  g_service.written = true;
  g_service.last = now;
  BulletinPass pass;
  g_service.pending = !bulletins_write_all(now, lock_attempts, &pass);
  // A busy lock is another node writing; only a real failure is news, and
  // only once while it lasts (the log gets one line, not one a minute).
  const bool failed = pass.failed > 0;
  if (failed && !g_service.failing) sys_report("Score bulletins: %s", pass.problem);
  g_service.failing = failed;
}

void on_table_changed(void*) {
  if (!g_service.active) return;
  const int64_t now = g_service.clock(g_service.clock_ctx);
  // A clock set back does not hold the bulletins up.
  const bool due = !g_service.written || now - g_service.last >= BULLETIN_THROTTLE_SECONDS ||
                   now < g_service.last;
  if (due)
    service_pass(CHANGE_LOCK_ATTEMPTS);
  else
    g_service.pending = true;
}

}  // namespace

bool bulletins_write_all(int64_t now, int lock_attempts, BulletinPass* pass) {
  *pass = BulletinPass{};
  // A link planted at data/bulletins would send the pages elsewhere.
  if (!sys_make_dir("data") || !sys_make_real_dir(BULLETIN_DIR)) {
    ++pass->failed;
    note_problem(pass, "Could not make data/bulletins/ (is it a link, a file, or read-only?)");
    return false;
  }
  if (!sys_lock_take(BULLETIN_LOCK, lock_attempts, LOCK_PAUSE_MS, BULLETIN_LOCK_STALE_SECONDS)) {
    // A file or a link at the lock's name is never taken or cleaned: it waits
    // for the sysop, and waiting for it is no use.
    FileStatus st;
    if (sys_lstat(BULLETIN_LOCK, &st) && (st.is_link || !st.is_dir)) {
      ++pass->failed;
      note_problem(pass, "data/bulletins.lock is not a lock directory; remove it by hand");
    } else {
      pass->lock_busy = true;
      note_problem(pass, "Another node is writing the bulletins (data/bulletins.lock)");
    }
    return false;
  }
  for (int board = 0; board < BULLETIN_BOARDS; ++board) write_board(board, now, pass);
  sys_lock_release(BULLETIN_LOCK);
  return pass->failed == 0;
}

void bulletins_session_start_with(BulletinClock clock, void* ctx) {
  g_service = BulletinService{};
  g_service.active = true;
  g_service.clock = clock ? clock : wall_clock;
  g_service.clock_ctx = ctx;
  score_table_set_notice(on_table_changed, nullptr);
  // Files that are missing or from an earlier day (the daily board is the
  // day's) are brought up to date at once.
  service_pass(CHANGE_LOCK_ATTEMPTS);
}

void bulletins_session_start() { bulletins_session_start_with(nullptr, nullptr); }

void bulletins_session_end() {
  if (!g_service.active) return;
  score_table_set_notice(nullptr, nullptr);
  if (g_service.pending) service_pass(EXIT_LOCK_ATTEMPTS);
  g_service.active = false;
}

bool bulletins_pending() { return g_service.pending; }

void bulletins_after_tool() {
  BulletinPass pass;
  if (!bulletins_write_all(sys_now(), TOOL_LOCK_ATTEMPTS, &pass))
    fprintf(stderr, "Score bulletins: %s\n", pass.problem);
}

int sysop_bulletins(int argc, char** argv) {
  (void)argv;
  if (argc != 2) {
    fputs("Usage: kerluglint --bulletins\n", stderr);
    return 2;
  }
  BulletinPass pass;
  if (!bulletins_write_all(sys_now(), TOOL_LOCK_ATTEMPTS, &pass)) {
    // One line per file that failed would repeat the same cause; the first
    // says what to fix.
    fprintf(stderr, "%s\n", pass.problem);
    return 1;
  }
  printf("Score bulletins up to date in data/bulletins/ (%d of %d files rewritten).\n",
         pass.written, BULLETIN_FILES);
  return 0;
}
