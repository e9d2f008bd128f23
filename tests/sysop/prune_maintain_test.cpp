// --prune DAYS [--yes] and --maintain [--prune DAYS]: idle players listed,
// then removed whole, never one who plays; the daily round mends, clears,
// prunes and writes the bulletins in one command.
#include "check_fixture.h"
#include "check_local.h"
#include "sysop.h"

namespace {

class Prune : public CheckFolder {
 protected:
  // A player last seen `days` ago.
  static void idle_player(const char* name, int days) {
    PlayerRecord r;
    record_defaults(&r, name);
    r.career = 10 * days;
    ASSERT_EQ(record_save(r), 1);
    // The extra minute puts the visit safely past the full number of days: 2 days gives 172,800 +
    // 60 = 172,860 seconds ago. The LL keeps the product in 64 bits.
    r.last_seen = static_cast<int32_t>(sys_now() - days * 86400LL - 60);
    char text[RECORD_TEXT_CAPACITY];
    ASSERT_TRUE(record_format(r, text, sizeof text));
    // Writes the formatted record straight over the saved file, so the back-dated last_seen stands
    // exactly as set above. The file must hold that old date for the player to count as idle.
    ASSERT_TRUE(file_replace(path_of(name).c_str(), text));
  }
  static CommandRun tool(std::vector<std::string> args) {
    return run(sysop_tools_dispatch, std::move(args));
  }
};

TEST_F(Prune, ADryRunListsTheIdleAndYesRemovesThemWholeButNotWhoPlays) {
  idle_player("Fresh", 2);
  idle_player("Gone Long", 400);
  // One day past the limit of 30 used below, while Fresh at 2 days is well inside it.
  idle_player("Away", 31);
  idle_player("Playing", 90);
  LiveProcess door;
  ASSERT_TRUE(door.ready());
  // Playing is idle by its last visit, 90 days ago, but its lock names a live process. The dry run
  // therefore lists it, and --yes has to leave it alone.
  std::string lock = path_of("Playing", "lock");
  ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
  write_text(lock + "/pid", std::to_string(door.pid()) + "\n");

  auto before = snapshot();
  CommandRun dry = tool({"--prune", "30"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  for (const char* name : {"Gone Long", "Away", "Playing"})
    EXPECT_NE(dry.out.find(std::string("  ") + name), std::string::npos) << name;
  EXPECT_EQ(dry.out.find("Fresh"), std::string::npos);
  EXPECT_NE(dry.out.find("would delete these 3 player(s)"), std::string::npos) << dry.out;
  auto after_dry = snapshot();
  // Pages under data/bulletins may appear during a dry run, so they are taken out before
  // comparing. The prefix test covers the folder's own entry as well as its files, and erase
  // returns the next iterator, which keeps the loop valid.
  for (auto it = after_dry.begin(); it != after_dry.end();)
    it = it->first.rfind("data/bulletins", 0) == 0 ? after_dry.erase(it) : std::next(it);
  EXPECT_EQ(after_dry, before) << "a dry run changes nothing";

  CommandRun yes = tool({"--prune", "30", "--yes"});
  // The result is 1 even though two of the three idle players were removed: one refusal does not
  // stop the others, but it shows in the exit code.
  EXPECT_EQ(yes.code, 1) << "one player could not be pruned";
  EXPECT_NE(yes.out.find("Pruned 2 player(s) not seen for 30 days or more, 1 left"),
            std::string::npos)
      << yes.out;
  EXPECT_NE(yes.err.find("\"Playing\" is playing right now"), std::string::npos) << yes.err;
  std::string table = slurp(SCORE_TABLE_PATH);
  for (const char* name : {"Gone Long", "Away"}) {
    EXPECT_FALSE(record_exists(name)) << name;
    // The score line must go along with the record; the tab after the name makes the whole name
    // match.
    EXPECT_EQ(table.find(std::string(name) + "\t"), std::string::npos) << name;
  }
  EXPECT_TRUE(record_exists("Fresh"));
  EXPECT_TRUE(record_exists("Playing"));
  // Fresh and Playing are still there, but neither comes near 10000 days. The number itself is
  // accepted, unlike 36501 in the next test.
  EXPECT_EQ(tool({"--prune", "10000"}).out, "No player has been away for 10000 days or more.\n");
}

TEST_F(Prune, BadDaysAreAUsageError) {
  ASSERT_EQ(mkdir("data", 0770), 0);  // the door's folder as its first start leaves it
  // Covers a count that is absent, zero, negative, followed by letters or too large, and unknown
  // extra words, for both commands. Each must be refused with 2 and a usage line.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--prune"}, {"--prune", "0"}, {"--prune", "-3"}, {"--prune", "12x"},
           {"--prune", "36501"}, {"--prune", "30", "--now"}, {"--maintain", "--prune"},
           {"--maintain", "--prune", "x"}, {"--maintain", "extra"}}) {
    CommandRun r = tool(args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_EQ(r.err.rfind("Usage: kerluglint --", 0), 0u) << r.err;
  }
}

TEST_F(Prune, TheDailyRoundMendsClearsPrunesAndWritesTheBulletins) {
  make_played_folder();
  unlink("hub/sync.json");  // not enrolled: no upload is tried
  idle_player("Sleeper", 100);
  // What killed processes left: a rename half done, an orphaned temporary file.
  write_text(ADMIN_INTENT_PATH, "pid=" + std::to_string(ended_pid()) +
                                    "\nop=rename\nname=Bob Smith\nnew=Robert\n");
  write_text(SCORE_TABLE_PATH + std::string(".tmp"), "half");
  // Must follow the write, which would set the file's time to now again. Ten minutes back, it no
  // longer looks like a file being written.
  age(SCORE_TABLE_PATH + std::string(".tmp"), 600);

  CommandRun r = tool({"--maintain", "--prune", "60"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The intent file names an ended process as its owner, so the round takes the rename over and
  // completes it, from Bob Smith to Robert.
  EXPECT_NE(r.out.find("Finished renaming \"Bob Smith\" to \"Robert\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not enrolled with a score hub; no upload"), std::string::npos);
  // Sleeper, 100 days away against a limit of 60, is the only one to go; the two players of
  // make_played_folder stay.
  EXPECT_NE(r.out.find("Pruned 1 player(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Maintenance done.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(record_exists("Robert"));
  EXPECT_FALSE(record_exists("Sleeper"));
  EXPECT_FALSE(sys_file_exists((SCORE_TABLE_PATH + std::string(".tmp")).c_str()));
  for (const char* page : {"story.ans", "news.asc", "news-yesterday.ans"})
    EXPECT_NE(slurp(std::string("data/bulletins/") + page), "<missing>") << page;
  // Comes last, so it judges the folder after the rename, the clearing and the pruning together.
  EXPECT_EQ(check().code, 0);
}

}  // namespace
