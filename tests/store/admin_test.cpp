// The store's side of the sysop's rename and delete: moving and removing a
// record, the score table's replace, and the rewrites of the name choices.
#include <sys/stat.h>
#include <unistd.h>

#include "store_fixture.h"

namespace {

using AdminStore = StoreTest;

// A saved record with every number set apart from its default, and the
// stamps set by hand (a save stamps last_seen with the time).
PlayerRecord saved_player(const char* name) {
  PlayerRecord r = StoreTest::player(name, 1234);
  r.stage = 4;
  r.tier = 2;
  r.shards = 77;
  r.up_edge = 3;
  r.wins = 9;
  r.losses = 5;
  r.battles = 14;
  r.gauntlet_best = 880;
  r.gauntlet_wave = 6;
  r.daily_date = 20261201;
  r.daily_score = 410;
  r.daily_best = 612;
  r.pref_sound = 0;
  EXPECT_EQ(record_save(r), 1);
  std::string path = StoreTest::path_of(name);
  std::string text = slurp(path);
  size_t at = text.find("first_seen=");
  EXPECT_NE(at, std::string::npos);
  write_text(path, text.substr(0, at) + "first_seen=1600000000\nlast_seen=1700000000\n");
  return r;
}

// The record file without its name line.
std::string fields_of(const std::string& text) { return text.substr(text.find('\n') + 1); }

TEST_F(AdminStore, AMoveKeepsEveryFieldAndTheStampsAndLeavesTheTableAlone) {
  saved_player("Bob");
  const std::string before = slurp(path_of("Bob"));
  const std::string table = slurp("data/scores.tsv");
  ASSERT_EQ(record_move("bob", "Robert"), 1);
  EXPECT_EQ(slurp(path_of("Bob")), "<missing>");
  const std::string after = slurp(path_of("Robert"));
  EXPECT_EQ(after.substr(0, after.find('\n') + 1), "name=Robert\n");
  EXPECT_EQ(fields_of(after), fields_of(before)) << "last_seen too: a rename is no visit";
  EXPECT_EQ(slurp("data/scores.tsv"), table);

  // A change of letter case stays in the same file.
  ASSERT_EQ(record_move("Robert", "ROBERT"), 1);
  EXPECT_EQ(slurp(path_of("robert")).substr(0, 12), "name=ROBERT\n");
  EXPECT_EQ(fields_of(slurp(path_of("robert"))), fields_of(before));
}

TEST_F(AdminStore, AMoveNeverLandsOnAnotherRecordNorReadsThroughALink) {
  saved_player("Bob");
  saved_player("Alice");
  const std::string bob = slurp(path_of("Bob"));
  const std::string alice = slurp(path_of("Alice"));
  EXPECT_EQ(record_move("Bob", "alice"), 0);
  EXPECT_EQ(record_move("Nobody", "Carl"), 0);
  EXPECT_EQ(slurp(path_of("Bob")), bob);
  EXPECT_EQ(slurp(path_of("Alice")), alice);
  EXPECT_EQ(slurp(path_of("Carl")), "<missing>");

  // A link planted as a record: neither moved nor read.
  write_text("outside.txt", "name=Mallory\ncareer=999999\n");
  ASSERT_EQ(symlink("../../outside.txt", path_of("Mallory").c_str()), 0);
  EXPECT_EQ(record_move("Mallory", "Carl"), 0);
  EXPECT_EQ(slurp(path_of("Carl")), "<missing>");
  EXPECT_EQ(slurp("outside.txt"), "name=Mallory\ncareer=999999\n");
}

TEST_F(AdminStore, DeleteRemovesTheFileAndALinkItselfNeverItsTarget) {
  saved_player("Bob");
  EXPECT_TRUE(record_exists("Bob"));
  EXPECT_EQ(record_delete("BOB"), 1);
  EXPECT_FALSE(record_exists("Bob"));
  EXPECT_EQ(record_delete("Bob"), 0) << "nothing left to delete";

  write_text("outside.txt", "keep me");
  ASSERT_EQ(symlink("../../outside.txt", path_of("Mallory").c_str()), 0);
  EXPECT_EQ(record_delete("Mallory"), 1);
  struct stat st;
  EXPECT_NE(lstat(path_of("Mallory").c_str(), &st), 0);
  EXPECT_EQ(slurp("outside.txt"), "keep me");
}

TEST_F(AdminStore, ReplaceDropsEveryLineOfThePlayerInAnyCaseAndAppendsTheNewOne) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/scores.tsv",
             "Bob\t10\t0\t0\t0\t0\t0\n"
             "Alice\t20\t0\t0\t0\t0\t0\n"
             "bob\t11\t0\t0\t0\t0\t0\n"
             "robert\t1\t0\t0\t0\t0\t0\n"  // a stale line of the new name
             "Carl\t30\t0\t0\t0\t0\t0\n"
             "Dave\t5\t0");  // cut short: damaged
  PlayerRecord moved = player("Robert", 44);
  ASSERT_TRUE(score_table_replace("BOB", &moved));
  EXPECT_EQ(slurp("data/scores.tsv"),
            "Alice\t20\t0\t0\t0\t0\t0\n"
            "Carl\t30\t0\t0\t0\t0\t0\n"
            "Robert\t44\t0\t0\t0\t0\t0\n");
  ASSERT_TRUE(score_table_replace("ROBERT", nullptr));
  EXPECT_EQ(slurp("data/scores.tsv"),
            "Alice\t20\t0\t0\t0\t0\t0\n"
            "Carl\t30\t0\t0\t0\t0\t0\n");
  EXPECT_FALSE(score_table_replace("", nullptr)) << "an empty name names nobody";
}

TEST_F(AdminStore, ReplaceNeverReadsThroughALinkNorWritesWithoutTheLock) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("secret.txt", "Secret\t1\t0\t0\t0\t0\t0\n");
  ASSERT_EQ(symlink("../secret.txt", "data/scores.tsv"), 0);
  EXPECT_FALSE(score_table_replace("Bob", nullptr));
  struct stat st;
  ASSERT_EQ(lstat("data/scores.tsv", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left for the sysop to see";
  EXPECT_EQ(slurp("secret.txt"), "Secret\t1\t0\t0\t0\t0\t0\n");

  ASSERT_EQ(unlink("data/scores.tsv"), 0);
  write_text("data/scores.tsv", "Bob\t1\t0\t0\t0\t0\t0\n");
  ASSERT_TRUE(sys_make_dir("data/scores.lock"));  // a writer at work
  EXPECT_FALSE(score_table_replace("Bob", nullptr));
  EXPECT_EQ(slurp("data/scores.tsv"), "Bob\t1\t0\t0\t0\t0\t0\n");
  FileStatus lock;
  EXPECT_TRUE(sys_stat("data/scores.lock", &lock)) << "someone else's lock was removed";
}

TEST_F(AdminStore, NamesRenameMakesEveryChoiceOfTheOldNameChooseTheNewOne) {
  ASSERT_TRUE(sys_make_dir("data"));
  const std::string untouched = "Lee\tOther\n"
                                "a sysop's note without a tab\n"
                                "Max\tOldie\n";
  write_text("data/names.dat", "Jane\tOld\n" + untouched + "Kim\t old \n" + "Pat\t\n");
  EXPECT_EQ(names_rename("OLD", "New"), 2);
  EXPECT_EQ(slurp("data/names.dat"), "Jane\tNew\n" + untouched + "Kim\tNew\nPat\t\n");
  char value[CHOSEN_NAME_SIZE];
  ASSERT_EQ(names_lookup("Kim", value, sizeof value, nullptr, nullptr), 1);
  EXPECT_STREQ(value, "New");

  // Nobody chose the name and its real name has a choice of its own:
  // nothing to do, and the file is not rewritten.
  struct stat before, after;
  ASSERT_EQ(stat("data/names.dat", &before), 0);
  EXPECT_EQ(names_rename("Lee", "Else"), 0);
  ASSERT_EQ(stat("data/names.dat", &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(AdminStore, NamesRenameOfAPlayerWhoseChoiceWasNeverRecordedAddsTheirLine) {
  ASSERT_TRUE(sys_make_dir("data"));
  EXPECT_EQ(names_rename("Solo Player", "Han"), 1) << "no file yet";
  EXPECT_EQ(slurp("data/names.dat"), "Solo Player\tHan\n");
  char value[CHOSEN_NAME_SIZE];
  ASSERT_EQ(names_lookup("Solo Player", value, sizeof value, nullptr, nullptr), 1);
  EXPECT_STREQ(value, "Han");
  bool taken = false;
  names_lookup("Han", value, sizeof value, "Han", &taken);
  EXPECT_TRUE(taken) << "a caller who bears the new name as real name gets no claim on it";
}

TEST_F(AdminStore, NamesForgetLeavesNoEarlierChoiceOfThatCallerBehind) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/names.dat",
             "Jane\tZap\n"   // Jane's earlier choice: it must not come back
             "Lee\tOther\n"
             "Jane\tOld\n"
             "Kim\tOLD\n"
             "Max\tOld\n"    // Max chose again later: that choice stays
             "Max\tMaxi\n");
  EXPECT_EQ(names_forget("Old"), 4);
  EXPECT_EQ(slurp("data/names.dat"), "Lee\tOther\nMax\tMaxi\n");
  char value[CHOSEN_NAME_SIZE];
  EXPECT_EQ(names_lookup("Jane", value, sizeof value, nullptr, nullptr), 0) << value;
  EXPECT_EQ(names_lookup("Kim", value, sizeof value, nullptr, nullptr), 0) << value;
}

TEST_F(AdminStore, NamesChosenAndTheRewritesNeverFollowALink) {
  ASSERT_TRUE(sys_make_dir("data"));
  EXPECT_EQ(names_chosen("Old"), 0) << "no file: nobody chose anything";
  write_text("data/names.dat", "Jane\tOld\n");
  EXPECT_EQ(names_chosen("old"), 1);
  EXPECT_EQ(names_chosen("Jane"), 0) << "a real name is no choice";
  ASSERT_EQ(unlink("data/names.dat"), 0);

  write_text("elsewhere.dat", "Jane\tOld\n");
  ASSERT_EQ(symlink("../elsewhere.dat", "data/names.dat"), 0);
  EXPECT_EQ(names_chosen("Old"), NAMES_UNREADABLE);
  EXPECT_EQ(names_rename("Old", "New"), NAMES_UNREADABLE);
  EXPECT_EQ(names_forget("Old"), NAMES_UNREADABLE);
  EXPECT_EQ(slurp("elsewhere.dat"), "Jane\tOld\n");
  struct stat st;
  ASSERT_EQ(lstat("data/names.dat", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  FileStatus lock;
  EXPECT_FALSE(sys_stat("data/names.lock", &lock)) << "the names lock was left behind";
}

}  // namespace
