// When the bulletins are written: the door's throttle on a clock the test
// turns (the first change at once, then at most once a minute, the last
// change at the session's end), every pass handed to a background runner, a
// lock held by another node, two nodes writing at once, and
// `kerluglint --bulletins` (and its quiet background form) with its exit codes.
#include <sys/stat.h>
#include <sys/wait.h>

#include "bulletin_fixture.h"
#include "ui.h"
#include "sysop.h"
#include "sysop_local.h"

namespace {

using BulletinWrites = BulletinTest;

int64_t g_now = 0;
int64_t test_clock(void*) { return g_now; }

PlayerRecord player(const char* name, int32_t career) {
  PlayerRecord r;
  record_defaults(&r, name);
  r.career = career;
  return r;
}

// Whether the career bulletin shows this player with this score.
bool shows(const char* name, const char* score) {
  const std::string asc = slurp("data/bulletins/story.asc");
  size_t at = asc.find(std::string("  ") + name + " ");
  if (at == std::string::npos) return false;
  size_t end = asc.find("\r\n", at);
  const std::string line = asc.substr(at, end - at);
  return line.size() >= strlen(score) &&
         line.compare(line.size() - strlen(score), std::string::npos, score) == 0 &&
         line[line.size() - strlen(score) - 1] == ' ';
}

// The door's passes as a test sees them: each start is counted and, unless
// the test says otherwise, run in place as the background child would run it.
struct Runner {
  int started = 0;
  bool run_inline = true;
  bool can_start = true;
};
Runner g_runner;
bool test_runner(void*) {
  if (!g_runner.can_start) return false;
  ++g_runner.started;
  if (g_runner.run_inline) bulletins_background_pass();
  return true;
}

class BulletinService : public BulletinWrites {
 protected:
  void SetUp() override {
    BulletinWrites::SetUp();
    g_runner = Runner{};
    bulletins_set_runner(test_runner, nullptr);
  }
  void TearDown() override {
    bulletins_session_end();
    bulletins_set_runner(nullptr, nullptr);
    BulletinWrites::TearDown();
  }
};

TEST_F(BulletinService, TheDoorOnlyStartsPassesAndNeverWritesOnTheCallersThread) {
  g_runner.run_inline = false;
  g_now = NOON;
  ASSERT_EQ(record_save(player("Ann", 100)), 1);
  bulletins_session_start_with(test_clock, nullptr);
  EXPECT_EQ(g_runner.started, 1) << "the session's start hands the files to a pass";
  g_now = NOON + 61;
  ASSERT_EQ(record_save(player("Ann", 200)), 1);
  EXPECT_EQ(g_runner.started, 2) << "a change after the minute starts the next";
  g_now = NOON + 62;
  ASSERT_EQ(record_save(player("Ann", 300)), 1);
  bulletins_session_end();
  EXPECT_EQ(g_runner.started, 3) << "the end starts one for the change the minute held";
  EXPECT_EQ(file("story.ans"), "<missing>") << "the door itself wrote nothing";
}

TEST_F(BulletinService, ThePassesComeAtMostOnceAMinuteAndTheLastChangeAtTheEnd) {
  g_now = NOON;
  ASSERT_EQ(record_save(player("Ann", 100)), 1);  // before the session: a table to show
  bulletins_session_start_with(test_clock, nullptr);
  EXPECT_TRUE(shows("Ann", "100")) << "the session's start brings the files up to date";
  EXPECT_FALSE(bulletins_pending());

  // Two saves within the minute after that pass: held, not written.
  g_now = NOON + 10;
  ASSERT_EQ(record_save(player("Ann", 200)), 1);
  g_now = NOON + 59;
  ASSERT_EQ(record_save(player("Bob", 50)), 1);
  EXPECT_TRUE(bulletins_pending());
  EXPECT_TRUE(shows("Ann", "100"));
  EXPECT_FALSE(shows("Bob", "50"));

  // The first change a minute on writes everything so far.
  g_now = NOON + 60;
  ASSERT_EQ(record_save(player("Cy", 7)), 1);
  EXPECT_FALSE(bulletins_pending());
  EXPECT_TRUE(shows("Ann", "200"));
  EXPECT_TRUE(shows("Bob", "50"));
  EXPECT_TRUE(shows("Cy", "7"));

  // A save that changes no board is no change.
  g_now = NOON + 70;
  PlayerRecord cy = player("Cy", 7);
  cy.pref_music = 0;
  ASSERT_EQ(record_save(cy), 1);
  EXPECT_FALSE(bulletins_pending());

  // The session's last change falls inside the minute: the end writes it.
  g_now = NOON + 80;
  ASSERT_EQ(record_save(player("Cy", 8)), 1);
  EXPECT_TRUE(bulletins_pending());
  EXPECT_TRUE(shows("Cy", "7"));
  bulletins_session_end();
  EXPECT_TRUE(shows("Cy", "8"));
  EXPECT_FALSE(bulletins_pending());
  EXPECT_EQ(g_runner.started, 3);

  // After the session nothing listens any more.
  g_now = NOON + 500;
  ASSERT_EQ(record_save(player("Cy", 9)), 1);
  EXPECT_TRUE(shows("Cy", "8"));
}

TEST_F(BulletinService, APassThatCouldNotStartIsTriedAgainAndABusyLockIsWaitedFor) {
  g_now = NOON;
  g_runner.can_start = false;  // no process to spare
  bulletins_session_start_with(test_clock, nullptr);
  EXPECT_TRUE(bulletins_pending());
  g_runner.can_start = true;
  g_now = NOON + 1;  // inside the minute, yet nothing was started: the end starts it
  ASSERT_EQ(record_save(player("Ann", 1)), 1);
  bulletins_session_end();
  EXPECT_TRUE(shows("Ann", "1"));
  EXPECT_FALSE(bulletins_pending());

  // Another node holding the lock for the whole wait: the pass gives up
  // quietly (that node writes a table at least as new) and leaves its lock.
  ASSERT_EQ(mkdir(BULLETIN_LOCK, 0777), 0);
  ASSERT_EQ(record_save(player("Ann", 2)), 1);
  sys_set_reporter([](const char*) { ADD_FAILURE() << "a busy lock is no failure"; });
  EXPECT_FALSE(bulletins_background_pass());
  sys_set_reporter(nullptr);
  EXPECT_TRUE(shows("Ann", "1"));
  FileStatus st;
  EXPECT_TRUE(sys_stat(BULLETIN_LOCK, &st)) << "the other node's lock is left alone";
}

std::vector<std::string> g_log;
void log_line(const char* line) { g_log.emplace_back(line); }

TEST_F(BulletinService, ABulletinThatCannotBeWrittenIsALogLineAndNeverFailsASave) {
  ASSERT_EQ(system("mkdir elsewhere && ln -s ../elsewhere data/bulletins"), 0);
  g_log.clear();
  sys_set_reporter(log_line);
  g_now = NOON;
  bulletins_session_start_with(test_clock, nullptr);
  g_now = NOON + 100;
  EXPECT_EQ(record_save(player("Ann", 3)), 1);
  EXPECT_EQ(slurp("data/scores.tsv"), score_line("Ann", 3, 0, 0, 0, 0, 0));
  bulletins_session_end();
  sys_set_reporter(nullptr);
  // The start's pass and the change's pass failed: one line each.
  ASSERT_EQ(g_log.size(), 2u);
  for (const std::string& line : g_log) {
    EXPECT_EQ(line.rfind("Score bulletins: ", 0), 0u) << line;
    EXPECT_NE(line.find("data/bulletins/"), std::string::npos) << line;
  }
  EXPECT_EQ(slurp("elsewhere/story.ans"), "<missing>") << "the planted link is not followed";
}

// Two nodes write the same bulletins over and over with different stamps
// while a reader reads them: every read is one writer's whole page.
TEST_F(BulletinWrites, TwoNodesWritingAtOnceLeaveWholeFiles) {
  write_text("data/scores.tsv", score_line("Ann", 5, 0, 0, 0, 0, 0));
  const int64_t days[2] = {NOON, NOON + 86400};
  std::string pages[2];
  for (int i = 0; i < 2; ++i) {
    ScoreEntry e[HALL_ROWS];
    int n = score_table_read(e, HALL_ROWS, SCORE_CAREER);
    pages[i] = bulletin_ansi(0, e, n, days[i]);
  }
  ASSERT_NE(pages[0], pages[1]);
  constexpr int ROUNDS = 20;
  pid_t kids[2];
  for (int i = 0; i < 2; ++i) {
    kids[i] = fork();
    ASSERT_GE(kids[i], 0);
    if (kids[i] == 0) {
      int written = 0;
      for (int r = 0; r < ROUNDS; ++r) {
        BulletinPass pass;
        // Each round alternates the day, so every round rewrites the page.
        if (bulletins_write_all(days[(r + i) % 2], 1000, &pass)) ++written;
      }
      _exit(written == ROUNDS ? 0 : 1);
    }
  }
  int reads = 0;
  bool whole = true;
  bool ended[2] = {false, false};
  int status[2] = {0, 0};
  while (!(ended[0] && ended[1])) {
    for (int i = 0; i < 2; ++i)
      if (!ended[i] && waitpid(kids[i], &status[i], WNOHANG) == kids[i]) ended[i] = true;
    const std::string have = slurp("data/bulletins/story.ans");
    if (have != "<missing>") {
      ++reads;
      if (have != pages[0] && have != pages[1]) whole = false;
    }
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0) << "writer " << i;
  EXPECT_TRUE(whole) << "a reader saw a page that neither node wrote";
  EXPECT_GT(reads, 0);
  const std::string last = slurp("data/bulletins/story.ans");
  EXPECT_TRUE(last == pages[0] || last == pages[1]);
}

TEST_F(BulletinWrites, TheSysopsCommandWritesTheFilesOrSaysWhyNot) {
  write_text("data/scores.tsv", score_line("Ann", 5, 0, 0, 0, 0, 0));
  char prog[] = "kerluglint", cmd[] = "--bulletins", extra[] = "--now";
  char* ok_args[] = {prog, cmd, nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(sysop_tools_dispatch(2, ok_args), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Score bulletins up to date in data/bulletins/ (6 of 6 files rewritten).\n");
  for (const char* name : {"story", "daily", "gauntlet"})
    for (const char* ext : {".ans", ".asc"})
      EXPECT_NE(slurp(std::string("data/bulletins/") + name + ext), "<missing>") << name << ext;
  testing::internal::CaptureStdout();
  EXPECT_EQ(sysop_tools_dispatch(2, ok_args), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Score bulletins up to date in data/bulletins/ (0 of 6 files rewritten).\n");

  char* bad_args[] = {prog, cmd, extra, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(sysop_tools_dispatch(3, bad_args), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: kerluglint --bulletins [--quiet]\n");

  // A file planted at the lock's name is the sysop's to remove: said so.
  ASSERT_TRUE(put_file(BULLETIN_LOCK, "x"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(sysop_tools_dispatch(2, ok_args), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "data/bulletins.lock is not a lock directory; remove it by hand\n");
  ASSERT_EQ(unlink(BULLETIN_LOCK), 0);

  // A link planted in place of the folder is refused, not followed.
  ASSERT_EQ(system("rm -rf data/bulletins && mkdir elsewhere && ln -s ../elsewhere data/bulletins"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sysop_tools_dispatch(2, ok_args), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("data/bulletins/"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
  EXPECT_EQ(slurp("elsewhere/story.ans"), "<missing>");
}

// The door's background form says nothing on the console; its failure is a
// line in the door's log, under the door's node.
TEST_F(BulletinWrites, TheQuietFormWritesSilentlyAndLogsAFailureAsTheDoorsNode) {
  write_text("data/scores.tsv", score_line("Ann", 5, 0, 0, 0, 0, 0));
  char prog[] = "kerluglint", cmd[] = "--bulletins", quiet[] = "--quiet", log[] = "data/door.log",
       node[] = "7";
  char* args[] = {prog, cmd, quiet, log, node, nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(sysop_tools_dispatch(5, args), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(shows("Ann", "5"));
  EXPECT_EQ(slurp("data/door.log"), "<missing>") << "nothing to log";

  ASSERT_EQ(system("rm -rf data/bulletins && ln -s /nonexistent data/bulletins"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(sysop_tools_dispatch(5, args), 1);
  sys_set_reporter(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string logged = slurp("data/door.log");
  EXPECT_NE(logged.find(" node 7 pid "), std::string::npos) << logged;
  EXPECT_NE(logged.find(": Score bulletins: "), std::string::npos) << logged;
  EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one line";
}

// --rename, --delete and --new-season change the table outside any door:
// the bulletins follow at once, and a failure is one line that leaves the
// command's own result alone.
TEST_F(BulletinWrites, ACommandThatChangedTheTableRewritesTheBulletinsAtOnce) {
  write_text("data/scores.tsv", score_line("Ann", 5, 0, 0, 0, 0, 0));
  bulletins_after_tool();
  EXPECT_TRUE(shows("Ann", "5"));
  write_text("data/scores.tsv", score_line("Renamed", 5, 0, 0, 0, 0, 0));
  bulletins_after_tool();
  EXPECT_TRUE(shows("Renamed", "5"));
  EXPECT_FALSE(shows("Ann", "5"));

  ASSERT_EQ(system("rm -rf data/bulletins && ln -s /nonexistent data/bulletins"), 0);
  testing::internal::CaptureStderr();
  bulletins_after_tool();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Score bulletins: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
}

}  // namespace
