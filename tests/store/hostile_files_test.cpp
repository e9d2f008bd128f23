// Doors killed at every system call of the lock and save paths, and links
// planted at every lock and appended file under data/: no player is locked
// out beyond a minute, no file is torn, nothing outside data/ is touched.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "kill_points.h"
#include "store_fixture.h"

namespace {

std::vector<std::string> g_reports;
void collect_report(const char* line) { g_reports.push_back(line); }

class HostileFiles : public StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    g_reports.clear();
    sys_set_reporter(collect_report);
  }
  void TearDown() override {
    sys_set_reporter(nullptr);
    StoreTest::TearDown();
  }
};

// The lock directories a killed door may leave: every one is either whole
// (its owner file holds a process id and a line feed) or has no owner file
// because it is not a lock at all (a directory still being built or emptied).
void expect_no_torn_lock(const std::string& lock, int n) {
  FileStatus st;
  if (!sys_lstat(lock.c_str(), &st)) return;
  ASSERT_TRUE(st.is_dir) << "kill at call " << n;
  std::string owner = slurp(lock + "/pid");
  ASSERT_NE(owner, "<missing>") << "kill at call " << n << " left a lock without its owner";
  ASSERT_GT(owner.size(), 1u);
  EXPECT_EQ(owner.back(), '\n') << "kill at call " << n;
  EXPECT_EQ(owner.find_first_not_of("0123456789\n"), std::string::npos) << "kill at call " << n;
}

// Takes the lock as the next door would. A break guard left by a killed
// breaker lasts 10 seconds: it is aged past that, as the clock would.
bool next_door_takes(SessionLock* lock, const char* name) {
  if (session_lock_take(lock, name)) return true;
  std::string guard = StoreTest::path_of(name, "lock") + ".break";
  FileStatus st;
  if (!sys_lstat(guard.c_str(), &st)) return false;
  StoreTest::age(guard, 12);
  return session_lock_take(lock, name);
}

// Walks the kill point through the whole of `work` (run with `setup` done
// first each time) and checks the player can play at once afterwards.
void kill_everywhere(const char* label, const std::function<void()>& setup,
                     const std::function<void()>& work) {
  const std::string lock = StoreTest::path_of("Kim", "lock");
  int n = 1;
  for (; n < 3000; ++n) {
    setup();
    KillResult r = run_killed_at(n, work);
    if (r == KillResult::NO_TRACING) GTEST_SKIP() << "this system does not allow tracing a child";
    expect_no_torn_lock(lock, n);
    SessionLock next{};
    ASSERT_TRUE(next_door_takes(&next, "kim")) << label << ": kill at call " << n
                                               << " locked the player out";
    session_lock_release(&next);
    // Nothing a killed door half-built or half-removed is left behind once a
    // dead breaker's guard has had its 10 seconds.
    std::string guard = lock + ".break";
    FileStatus st;
    if (sys_lstat(guard.c_str(), &st)) {
      StoreTest::age(guard, 12);
      ASSERT_TRUE(session_lock_take(&next, "kim")) << label << ": kill at call " << n;
      session_lock_release(&next);
    }
    DIR* d = opendir("data/players");
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d))
      EXPECT_EQ(strstr(e->d_name, ".lock"), nullptr)
          << label << ": kill at call " << n << " left " << e->d_name;
    closedir(d);
    if (r == KillResult::FINISHED) break;
  }
  EXPECT_GT(n, 5) << label << ": the work made almost no system calls";
  EXPECT_LT(n, 3000) << label << ": the work never finished";
}

TEST_F(HostileFiles, AKilledSessionNeverLocksItsPlayerOut) {
  auto nothing = [] { system("rm -rf data/players/*.lock*"); };
  auto dead_owner = [] {
    system("rm -rf data/players/*.lock*");
    ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    std::string dir = StoreTest::path_of("Kim", "lock");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    write_text(dir + "/pid", std::to_string(gone) + "\n");
  };
  auto take_and_leave = [] {
    SessionLock lock{};
    if (session_lock_take(&lock, "Kim")) session_lock_release(&lock);
  };
  auto take_and_die = [] {
    SessionLock lock{};
    session_lock_take(&lock, "Kim");
  };
  kill_everywhere("take, then release", nothing, take_and_leave);
  kill_everywhere("take, then die holding it", nothing, take_and_die);
  kill_everywhere("break a dead owner's lock, then release", dead_owner, take_and_leave);
}

TEST_F(HostileFiles, AKilledSaveLeavesWholeFilesAndTheTableFreeWithinAMinute) {
  PlayerRecord before = player("Kim", 100);
  ASSERT_EQ(record_save(before), 1);
  ASSERT_EQ(record_save(player("Lee", 50)), 1);
  const std::string other_lines = slurp("data/scores.tsv");
  int n = 1;
  for (; n < 3000; ++n) {
    ASSERT_EQ(record_save(before), 1) << n;
    KillResult r = run_killed_at(n, [] { record_save(StoreTest::player("Kim", 200)); });
    if (r == KillResult::NO_TRACING) GTEST_SKIP() << "this system does not allow tracing a child";
    PlayerRecord back;
    ASSERT_EQ(record_load(&back, "Kim"), 1) << "kill at call " << n;
    EXPECT_TRUE(back.career == 100 || back.career == 200) << "kill at call " << n;
    ScoreEntry e[8];
    int rows = score_table_read(e, 8, SCORE_CAREER);
    EXPECT_EQ(rows, 2) << "kill at call " << n;
    for (const std::string& line : lines_of(slurp("data/scores.tsv")))
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << "kill at call " << n;
    // The next save gets the table at once, or once a dead writer's lock is a
    // minute old (aged here as the clock would).
    FileStatus st;
    if (sys_lstat("data/scores.lock", &st)) age("data/scores.lock", 61);
    if (sys_lstat("data/scores.lock.break", &st)) age("data/scores.lock.break", 11);
    ASSERT_TRUE(score_table_update("", before)) << "kill at call " << n;
    if (r == KillResult::FINISHED) break;
  }
  EXPECT_GT(n, 5);
  EXPECT_LT(n, 3000);
}

int ask_alias_choice(void*, const char*, const char*, const char*) { return NAME_ANSWER_ALIAS; }

std::string choose_jo() {
  NameChoiceHost host = name_choice_store_host("KerluGLINT");
  NameChoiceUi ui{nullptr, ask_alias_choice};
  char chosen[CHOSEN_NAME_SIZE] = "";
  name_choose(host, &ui, NameChoiceCaller{"Jo Real", "Jojo", 3}, chosen, sizeof chosen);
  return chosen;
}

TEST_F(HostileFiles, AKilledNameChoiceLeavesWholeLinesAndRecordsWithinAMinute) {
  int n = 1;
  for (; n < 3000; ++n) {
    system("rm -rf data/names.*");
    KillResult r = run_killed_at(n, [] { choose_jo(); });
    if (r == KillResult::NO_TRACING) GTEST_SKIP() << "this system does not allow tracing a child";
    std::string names = slurp("data/names.dat");
    EXPECT_TRUE(names == "<missing>" || names == "" || names == "Jo Real\tJojo\n")
        << "kill at call " << n << ": " << names;
    FileStatus st;
    if (sys_lstat("data/names.lock", &st)) age("data/names.lock", 61);
    if (sys_lstat("data/names.lock.break", &st)) age("data/names.lock.break", 11);
    EXPECT_EQ(choose_jo(), "Jojo") << "kill at call " << n;
    EXPECT_EQ(slurp("data/names.dat"), "Jo Real\tJojo\n") << "kill at call " << n;
    if (r == KillResult::FINISHED) break;
  }
  EXPECT_GT(n, 5);
  EXPECT_LT(n, 3000);
}

// An old directory and a file outside data/, to which links are planted.
class PlantedLinks : public HostileFiles {
 public:
  void SetUp() override {
    HostileFiles::SetUp();
    ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
    ASSERT_EQ(mkdir("outside", 0777), 0);
    write_text("outside/precious", "keep me\n");
    write_text("outside/pid", "1\n");
    write_text("outside.txt", "untouched\n");
    age("outside", 7200);
  }
  void expect_outside_untouched() {
    EXPECT_EQ(slurp("outside/precious"), "keep me\n");
    EXPECT_EQ(slurp("outside/pid"), "1\n");
    EXPECT_EQ(slurp("outside.txt"), "untouched\n");
    DIR* d = opendir("outside");
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 2) << "something was created outside data/";
  }
  static void plant(const char* target, const std::string& at) {
    ASSERT_EQ(symlink(target, at.c_str()), 0) << at;
  }
};

int ask_alias(void*, const char*, const char*, const char*) { return NAME_ANSWER_ALIAS; }

TEST_F(PlantedLinks, LinksAtEveryLockAreReportedAndNeverFollowed) {
  std::string player_lock = path_of("Kim", "lock");
  plant("../../outside", player_lock);  // relative, as a local user would plant it
  plant("../outside", "data/scores.lock");
  plant("../outside", "data/names.lock");

  for (int round = 0; round < 2; ++round) {  // every session and save tries again
    SessionLock lock{};
    EXPECT_FALSE(session_lock_take(&lock, "Kim"));
    EXPECT_EQ(record_save(player("Ann", 10)), 1) << "the record itself is saved";
    NameChoiceHost host = name_choice_store_host("KerluGLINT");
    NameChoiceUi ui{nullptr, ask_alias};
    char chosen[CHOSEN_NAME_SIZE];
    ASSERT_TRUE(name_choose(host, &ui, NameChoiceCaller{"Jo Real", "Jojo", 3}, chosen,
                            sizeof chosen));
    EXPECT_STREQ(chosen, "Jo Real") << "without the names lock nothing is recorded";
  }
  expect_outside_untouched();
  ASSERT_EQ(g_reports.size(), 6u);
  EXPECT_NE(g_reports[0].find(player_lock + " is a symbolic link"), std::string::npos)
      << g_reports[0];
  EXPECT_NE(g_reports[1].find("data/scores.lock is a symbolic link"), std::string::npos)
      << g_reports[1];
  EXPECT_NE(g_reports[2].find("data/names.lock is a symbolic link"), std::string::npos)
      << g_reports[2];
}

TEST_F(PlantedLinks, LinksAtAppendedAndReplacedFilesAreNeverWrittenThrough) {
  plant("../outside.txt", "data/names.dat");
  plant("../outside.txt", "data/scores.tsv.tmp");
  plant("../../outside.txt", path_of("Ann") + ".tmp");
  NameChoiceHost host = name_choice_store_host("KerluGLINT");
  NameChoiceUi ui{nullptr, ask_alias};
  char chosen[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(host, &ui, NameChoiceCaller{"Jo Real", "Jojo", 3}, chosen,
                          sizeof chosen));
  EXPECT_STREQ(chosen, "Jojo") << "the answer still counts for this visit";
  EXPECT_EQ(record_save(player("Ann", 10)), 0) << "a planted temporary file fails the save";
  expect_outside_untouched();

  // Links at the files themselves are replaced by the new file, never written
  // through.
  system("rm -f data/*.tmp data/players/*.tmp");
  plant("../../outside.txt", path_of("Bea"));
  plant("../outside.txt", "data/scores.tsv");
  EXPECT_EQ(record_save(player("Bea", 10)), 1);
  PlayerRecord back;
  EXPECT_EQ(record_load(&back, "Bea"), 1);
  EXPECT_EQ(back.career, 10);
  ScoreEntry e[4];
  EXPECT_EQ(score_table_read(e, 4, SCORE_CAREER), 1);
  expect_outside_untouched();

  // A players' folder that is a link leads nowhere either.
  system("rm -rf data/players");
  plant("../outside", "data/players");
  SessionLock lock{};
  EXPECT_FALSE(session_lock_take(&lock, "Kim"));
  EXPECT_EQ(record_save(player("Ann", 10)), 0);
  expect_outside_untouched();
}

}  // namespace
