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
// first change starts a pass at once; later ones at most once a minute per
// node (each door process is one node): a change inside that minute is kept
// pending and handed to the pass the first change after it starts, or to one
// started at the end of the session, so the last change of a session is never
// left out. A pass never runs on the caller's thread: the door starts it as a
// detached child (`--bulletins --quiet`, like the score sync), which reads
// the table and writes the pages while the caller plays on, waiting its turn
// for the lock if another node is writing. So a save costs the caller no
// more than a fork, and a file that cannot be written is one line in the
// sysop's log, never a failed save.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bulletin_local.h"
#include "hub_tools.h"
#include "kit.h"
#include "sys.h"
#include "sysop.h"
#include "sysop_local.h"
#include "ui.h"

namespace {

constexpr int LOCK_PAUSE_MS = 20;
// The sysop's command, and the door's pass in its own process, wait as long
// as a save does for the score lock: nobody is kept waiting by it.
constexpr int TOOL_LOCK_ATTEMPTS = 100;
constexpr int BACKGROUND_LOCK_ATTEMPTS = TOOL_LOCK_ATTEMPTS;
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
  bool written = false;  // a pass has been started in this process
  int64_t last = 0;      // when
  bool pending = false;  // a change not yet handed to a pass
};

BulletinService g_service;
BulletinRunner g_runner = nullptr;
void* g_runner_ctx = nullptr;

int64_t wall_clock(void*) { return sys_now(); }

// The pass as a child of its own: `kerluglint --bulletins --quiet LOG NODE`,
// detached like the score sync, so the caller's thread only pays for a fork.
bool spawn_pass(void*) {
  char node[16];
  snprintf(node, sizeof node, "%d", kit_control().node);
  const char* const args[] = {"--bulletins", "--quiet", kit_log_path(), node, nullptr};
  return spawn_detached(nullptr, args);
}

void service_pass() {
  const int64_t now = g_service.clock(g_service.clock_ctx);
  g_service.written = true;
  g_service.last = now;
  BulletinRunner run = g_runner ? g_runner : spawn_pass;
  // A pass that could not be started (no process to spare) is tried again
  // with the next change or at the end.
  g_service.pending = !run(g_runner ? g_runner_ctx : nullptr);
}

void on_table_changed(void*) {
  if (!g_service.active) return;
  const int64_t now = g_service.clock(g_service.clock_ctx);
  // A clock set back does not hold the bulletins up.
  const bool due = !g_service.written || now - g_service.last >= BULLETIN_THROTTLE_SECONDS ||
                   now < g_service.last;
  if (due)
    service_pass();
  else
    g_service.pending = true;
}

void log_line(const char* line) { kit_log("%s", line); }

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
  // day's) are brought up to date by a pass started at once.
  service_pass();
}

void bulletins_session_start() { bulletins_session_start_with(nullptr, nullptr); }

void bulletins_session_end() {
  if (!g_service.active) return;
  score_table_set_notice(nullptr, nullptr);
  if (g_service.pending) service_pass();
  g_service.active = false;
}

void bulletins_set_runner(BulletinRunner runner, void* ctx) {
  g_runner = runner;
  g_runner_ctx = ctx;
}

bool bulletins_background_pass() {
  BulletinPass pass;
  if (bulletins_write_all(sys_now(), BACKGROUND_LOCK_ATTEMPTS, &pass)) return true;
  // A lock still busy after the wait is another node writing a table at
  // least as new as the one this pass would have read; only a real failure
  // is news for the sysop.
  if (pass.failed > 0) sys_report("Score bulletins: %s", pass.problem);
  return false;
}

bool bulletins_pending() { return g_service.pending; }

void bulletins_after_tool() {
  BulletinPass pass;
  if (!bulletins_write_all(sys_now(), TOOL_LOCK_ATTEMPTS, &pass))
    fprintf(stderr, "Score bulletins: %s\n", pass.problem);
}

int sysop_bulletins(int argc, char** argv) {
  // The door's background form: nothing on the console, a failure is a line
  // in the door's log (its path and node come from the door).
  if (argc >= 3 && argc <= 5 && strcmp(argv[2], "--quiet") == 0) {
    kit_log_as(argc > 3 ? argv[3] : nullptr, argc > 4 ? atoi(argv[4]) : 0);
    sys_set_reporter(log_line);
    return bulletins_background_pass() ? 0 : 1;
  }
  if (argc != 2) {
    fputs("Usage: kerluglint --bulletins [--quiet]\n", stderr);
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
  std::string problem;
  if (!news_write(sys_now(), &problem)) {
    fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  printf("Daily news written: data/bulletins/news.ans and .asc (yesterday's in news-yesterday).\n");
  return 0;
}
