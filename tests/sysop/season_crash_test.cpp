// A new season under pressure: killed after any of its steps it leaves the
// season as it was or the new season whole (once --check --repair, any
// changing tool or a door has mended it); it keeps its locks fresh however
// long it runs; and callers who arrive meanwhile lose no record, score line
// or name.
#include <signal.h>

#include <algorithm>
#include <functional>
#include <set>

#include "check_fixture.h"
#include "check_local.h"
#include "sysop.h"

namespace {

int g_stop_after = 0;
void stop_at_step(int step) {
  if (step == g_stop_after) _exit(99);  // like a SIGKILL: nothing is cleaned up
}

class SeasonUnderPressure : public CheckFolder {
 protected:
  static std::string archive() {
    int32_t d = sys_utc_today();
    char name[64];
    snprintf(name, sizeof name, "data/seasons/%04d-%02d-%02d", d / 10000, d / 100 % 100,
             d % 100);
    return name;
  }
  // Runs the season in a child stopped after step `k` (0: not stopped).
  // The child's exit code: 99 when it was stopped.
  static int season_in_child(int k) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(9);
      g_stop_after = k;
      sysop_set_seam(stop_at_step);
      char a0[] = "kerluglint", a1[] = "--new-season", a2[] = "--yes";
      char* argv[] = {a0, a1, a2, nullptr};
      _exit(sysop_new_season(3, argv));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static void add_player(const char* name, int career, int32_t last_seen) {
    PlayerRecord r;
    record_defaults(&r, name);
    r.career = career;
    r.stage = 4;
    ASSERT_EQ(record_save(r), 1);
    // last_seen as an old visit: written the way the sysop's tools write.
    ASSERT_EQ(record_load(&r, name), 1);
    r.last_seen = last_seen;
    char text[RECORD_TEXT_CAPACITY];
    ASSERT_TRUE(record_format(r, text, sizeof text));
    ASSERT_TRUE(file_replace(path_of(name).c_str(), text));
  }
  // Everything outside data/seasons.
  static std::map<std::string, std::string> live(std::map<std::string, std::string> all) {
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind("data/seasons", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
  }
};

const char* const PLAYERS[] = {"Alice", "Bob Smith", "Carol", "Dmitri"};

TEST_F(SeasonUnderPressure, KilledAfterAnyStepItLeavesTheOldSeasonOrTheNewOneWhole) {
  int kills = 0, before_states = 0, after_states = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("stopped after step " + std::to_string(k));
    system("rm -rf data hub");
    make_played_folder();
    add_player("Carol", 300, 1600000000);
    add_player("Dmitri", 900, 1600000500);
    std::map<std::string, PlayerRecord> old;
    for (const char* name : PLAYERS) ASSERT_EQ(record_load(&old[name], name), 1);
    auto before = snapshot();

    int code = season_in_child(k);
    if (code == 0) break;  // the run has fewer steps than k: it finished
    ASSERT_EQ(code, 99);
    ++kills;
    // The half state is reported, and mended by --repair.
    CommandRun seen = check();
    if (sys_file_exists(SEASON_INTENT_PATH)) {
      EXPECT_EQ(seen.code, 1);
      EXPECT_NE(seen.err.find("data/season.intent: a new season left half done"),
                std::string::npos)
          << seen.err;
    }
    CommandRun mend = check(true);
    EXPECT_EQ(mend.code, 0) << mend.out << mend.err;
    EXPECT_EQ(check().code, 0) << "nothing is left wrong";
    EXPECT_FALSE(sys_file_exists(SEASON_INTENT_PATH));

    struct stat st;
    if (lstat(archive().c_str(), &st) != 0) {
      ++before_states;
      auto now = snapshot();
      now.erase("data/seasons");
      EXPECT_EQ(now, before) << "rolled back: every live byte as it was";
      continue;
    }
    ++after_states;
    // The new season whole: every record archived as it was and started afresh.
    EXPECT_FALSE(sys_file_exists(SCORE_TABLE_PATH));
    EXPECT_EQ(snapshot()[NAME_FILE_PATH], before[NAME_FILE_PATH]);
    for (const char* name : PLAYERS) {
      std::string live_path = path_of(name);
      std::string copy = archive() + "/players/" + live_path.substr(strlen("data/players/"));
      EXPECT_EQ("33188 " + slurp(copy), before[live_path]) << name;
      PlayerRecord fresh;
      ASSERT_EQ(record_load(&fresh, name), 1) << name;
      EXPECT_EQ(fresh.career, 0) << name;
      EXPECT_EQ(fresh.stage, 0) << name;
      EXPECT_EQ(fresh.first_seen, old[name].first_seen) << name;
      EXPECT_EQ(fresh.last_seen, old[name].last_seen) << name << ": the last visit is kept";
    }
    EXPECT_NE(slurp(archive() + "/scores.tsv").find("Dmitri\t900\t"), std::string::npos);
  }
  EXPECT_GE(kills, 6) << "every step of the run was tried";
  EXPECT_GT(before_states, 0);
  EXPECT_GT(after_states, 0);
}

TEST_F(SeasonUnderPressure, AnyChangingToolAndTheDoorFinishTheInterruptedSeasonFirst) {
  struct Mender {
    const char* what;
    std::function<void()> act;
  };
  const Mender menders[] = {
      {"--rename", [] { run([](int c, char** v) { return sysop_tools_dispatch(c, v); },
                            {"--rename", "Carol", "Caroline"}); }},
      {"a door's start", [] { season_door_gate(); }},
  };
  for (const Mender& m : menders) {
    SCOPED_TRACE(m.what);
    system("rm -rf data hub");
    make_played_folder();
    add_player("Carol", 300, 1600000000);
    ASSERT_EQ(season_in_child(5), 99);  // some records reset, some not
    ASSERT_TRUE(sys_file_exists(SEASON_INTENT_PATH));
    m.act();
    EXPECT_FALSE(sys_file_exists(SEASON_INTENT_PATH));
    for (const char* name : {"Alice", "Bob Smith"}) {
      PlayerRecord r;
      ASSERT_EQ(record_load(&r, name), 1);
      EXPECT_EQ(r.career, 0) << name << " is in the new season";
    }
    EXPECT_EQ(check().code, 0);
  }
}

// A node whose table rewrite holds the lock when the season starts, and one
// that tries while a long season runs (its locks made to look old): the
// first's table is the one archived, the second cannot break in, and no
// line of last season comes back.
TEST_F(SeasonUnderPressure, TheSeasonAndTheNodesTableRewritesExcludeEachOther) {
  make_played_folder();
  std::string old_table = slurp(SCORE_TABLE_PATH);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t node = fork();
  if (node == 0) {
    // Holds the lock, as a rewrite between its read and its write.
    if (!score_lock_take()) _exit(3);
    (void)!write(go[1], "x", 1);
    sys_sleep_ms(300);
    std::string text = old_table + "Eve\t5\t0\t0\t0\t0\t0\n";
    bool ok = file_replace(SCORE_TABLE_PATH, text.c_str(), text.size());
    score_lock_release();
    _exit(ok ? 0 : 4);
  }
  char c;
  ASSERT_EQ(read(go[0], &c, 1), 1);
  close(go[0]);
  close(go[1]);

  static pid_t late_node;
  static int late_status;
  sysop_set_seam([](int step) {
    if (step == 2) {  // the locks are taken
      // As if the run had already taken a minute and more.
      age(SCORE_TABLE_LOCK, 120);
      age(NAME_FILE_LOCK, 120);
    }
    if (step == 3) {  // the archive is built
      late_node = fork();
      if (late_node == 0) {
        PlayerRecord r;
        record_defaults(&r, "Alice");
        r.career = 1200;  // last season's line, written back
        _exit(score_table_update("", r) ? 0 : 5);
      }
      waitpid(late_node, &late_status, 0);
    }
  });
  CommandRun r = run(sysop_new_season, {"--new-season", "--yes"});
  sysop_set_seam(nullptr);
  ASSERT_EQ(r.code, 0) << r.err;
  int status = 0;
  ASSERT_EQ(waitpid(node, &status, 0), node);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first node finished its rewrite";
  EXPECT_TRUE(WIFEXITED(late_status));
  EXPECT_EQ(WEXITSTATUS(late_status), 5) << "the late node could not break the season's lock";
  EXPECT_NE(slurp(archive() + "/scores.tsv").find("Eve\t5\t"), std::string::npos)
      << "the table archived is the one the first node wrote";
  EXPECT_FALSE(sys_file_exists(SCORE_TABLE_PATH)) << "no line of last season is back";
}

// Callers keep arriving on four nodes while the season runs: each is either
// part of the archived season and starts afresh, or plays in the new one
// with their record, score line and name.
TEST_F(SeasonUnderPressure, CallersArrivingDuringTheSeasonLoseNothing) {
  for (int i = 0; i < 40; ++i) add_player(("Regular " + std::to_string(i)).c_str(), 100 + i, 0);
  constexpr int NODES = 4, CALLERS = 12;
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  std::vector<pid_t> nodes;
  for (int n = 0; n < NODES; ++n) {
    pid_t pid = fork();
    if (pid == 0) {
      close(started[0]);
      (void)!write(started[1], "s", 1);
      for (int c = 0; c < CALLERS; ++c) {
        std::string name = "Node" + std::to_string(n) + " Caller" + std::to_string(c);
        season_door_gate();
        NameChoiceHost host = name_choice_store_host("KerluGLINT");
        NameChoiceCaller caller{name.c_str(), name.c_str(), 1};
        char chosen[CHOSEN_NAME_SIZE];
        SessionLock lock;
        if (!name_choose(host, nullptr, caller, chosen, sizeof chosen)) _exit(2);
        if (!session_lock_take(&lock, chosen)) _exit(3);
        PlayerRecord r;
        record_load(&r, chosen);
        r.career += 10 + c;
        if (!record_save(r)) _exit(4);
        session_lock_release(&lock);
      }
      _exit(0);
    }
    nodes.push_back(pid);
  }
  close(started[1]);
  char c;
  for (int n = 0; n < NODES; ++n) ASSERT_EQ(read(started[0], &c, 1), 1);
  close(started[0]);
  // Refused while one of them sits in a game; tried again until it runs.
  // Once every node has finished it runs on what they left.
  bool ran = false;
  size_t done = 0;
  while (!ran) {
    bool all_done = done == nodes.size();
    CommandRun r = run(sysop_new_season, {"--new-season", "--yes"});
    ran = r.code == 0;
    if (!ran) {
      ASSERT_FALSE(all_done) << r.err;
      ASSERT_NE(r.err.find(" is playing"), std::string::npos) << r.err;
    }
    for (pid_t& pid : nodes) {
      int status = 0;
      if (pid <= 0 || waitpid(pid, &status, ran ? 0 : WNOHANG) != pid) continue;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node exit " << status;
      pid = 0;
      ++done;
    }
  }
  for (pid_t pid : nodes) {
    int status = 0;
    if (pid <= 0) continue;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string names = slurp(NAME_FILE_PATH);
  std::string table = slurp(SCORE_TABLE_PATH);
  std::string old_table = slurp(archive() + "/scores.tsv");
  int in_new = 0, in_old = 0;
  for (int n = 0; n < NODES; ++n)
    for (int k = 0; k < CALLERS; ++k) {
      std::string name = "Node" + std::to_string(n) + " Caller" + std::to_string(k);
      SCOPED_TRACE(name);
      EXPECT_NE(names.find(name + "\t" + name + "\n"), std::string::npos) << "name kept";
      PlayerRecord rec;
      ASSERT_EQ(record_load(&rec, name.c_str()), 1) << "record kept";
      std::string row = name + "\t" + std::to_string(rec.career) + "\t";
      if (rec.career == 0) {
        ++in_old;
        EXPECT_NE(old_table.find(name + "\t"), std::string::npos) << "archived, then afresh";
        EXPECT_EQ(table.find(name + "\t"), std::string::npos);
      } else {
        ++in_new;
        EXPECT_EQ(rec.career, 10 + k);
        EXPECT_NE(table.find(row), std::string::npos) << "score line kept";
      }
    }
  EXPECT_EQ(in_new + in_old, NODES * CALLERS);
  EXPECT_EQ(check().code, 0);
}

}  // namespace
