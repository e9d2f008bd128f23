// --rename and --delete stopped after any of their steps (as by SIGKILL):
// --check names the half state, --repair (or the next changing command)
// finishes it, and every file is then as after the whole command, byte for
// byte.
#include "check_fixture.h"
#include "check_local.h"
#include "sysop.h"

namespace {

int g_stop_after = 0;
void stop_at_step(int step) {
  if (step == g_stop_after) _exit(99);
}

class AdminCrash : public CheckFolder {
 protected:
  // The command in a child stopped after step `k` (0: never); its exit code.
  static int command_in_child(const std::vector<std::string>& args, int k) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(9);
      g_stop_after = k;
      sysop_set_seam(stop_at_step);
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      std::string program = "kerluglint";
      argv.push_back(program.data());
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      _exit(sysop_tools_dispatch(static_cast<int>(argv.size()) - 1, argv.data()));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static void restore() {
    ASSERT_EQ(system("rm -rf data hub && cp -a base/data base/hub ."), 0);
  }
  static std::map<std::string, std::string> state() {
    auto all = snapshot();
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind("base", 0) == 0 || it->first.rfind("data/bulletins", 0) == 0
               ? all.erase(it)
               : std::next(it);
    return all;
  }
};

TEST_F(AdminCrash, StoppedAfterAnyStepTheCommandIsFinishedWhole) {
  make_played_folder();
  ASSERT_EQ(system("mkdir base && cp -a data hub base/"), 0);
  const std::vector<std::string> commands[] = {
      {"--rename", "Bob Smith", "Robert"},
      {"--rename", "Alice", "ALICE"},  // the same record, another letter case
      {"--delete", "Bob Smith"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    restore();
    auto before = state();
    ASSERT_EQ(command_in_child(args, 0), 0);
    auto after = state();
    ASSERT_NE(after, before);
    int kills = 0;
    for (int k = 1;; ++k) {
      SCOPED_TRACE("stopped after step " + std::to_string(k));
      restore();
      int code = command_in_child(args, k);
      if (code == 0) break;
      ASSERT_EQ(code, 99);
      ++kills;
      if (sys_file_exists(ADMIN_INTENT_PATH)) {
        CommandRun seen = check();
        EXPECT_EQ(seen.code, 1);
        EXPECT_NE(seen.err.find("data/admin.intent: a --rename or --delete left half done"),
                  std::string::npos)
            << seen.err;
      }
      CommandRun mend = check(true);
      EXPECT_EQ(mend.code, 0) << mend.out << mend.err;
      auto now = state();
      // The intent is its first step: from then on the command is finished.
      EXPECT_EQ(now, after) << "a half state was left";
    }
    EXPECT_GE(kills, 4) << "every step was tried";
  }
}

TEST_F(AdminCrash, TheNextChangingCommandFinishesAHalfDoneRenameFirst) {
  make_played_folder();
  ASSERT_EQ(command_in_child({"--rename", "Bob Smith", "Robert"}, 3), 99);
  CommandRun r = run(sysop_tools_dispatch, {"--delete", "Alice"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Finished renaming \"Bob Smith\" to \"Robert\""), std::string::npos)
      << r.out;
  PlayerRecord robert;
  EXPECT_EQ(record_load(&robert, "Robert"), 1);
  EXPECT_FALSE(record_exists("Bob Smith"));
  EXPECT_EQ(slurp(SCORE_TABLE_PATH).find("Bob Smith"), std::string::npos);
  EXPECT_EQ(check().code, 0);
}

}  // namespace
