// The board's score table: what a save writes, what readers rank, damaged
// lines, the lock, and many door processes saving at once.
#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "store_fixture.h"

namespace {

using Scores = StoreTest;

// Copies the names into strings so that a whole ranking can be compared at once. n should be the
// count score_table_read returned, since entries beyond it hold no result.
std::vector<std::string> names_of(const ScoreEntry* e, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(e[i].name);
  return out;
}

// The fields are name, career, daily score, gauntlet best, stage, tier and daily date, parted by
// tabs. A save takes out the player's old line and adds the new one at the end, so saving Alice,
// Bob and Alice again leaves Bob first and one line for Alice.
TEST_F(Scores, ASaveWritesOneLineInTheTableFormatAndMovesItToTheEnd) {
  PlayerRecord a = player("Alice", 120);
  a.daily_score = 7;
  a.gauntlet_best = 300;
  a.stage = 4;
  a.tier = 1;
  a.daily_date = 20261216;
  ASSERT_EQ(record_save(a), 1);
  ASSERT_EQ(record_save(player("Bob", 5)), 1);
  a.career = 130;
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(slurp("data/scores.tsv"),
            "Bob\t5\t0\t0\t0\t0\t0\n"
            "Alice\t130\t7\t300\t4\t1\t20261216\n");
}

// Higher numbers come first, so carl leads with 11. At 10 each, "Alice" stands before "bob"
// because capital letters have lower byte values than small ones. bob was saved first, so file
// order cannot give this result by chance.
TEST_F(Scores, EqualNumbersAreListedByNameInByteOrder) {
  ASSERT_EQ(record_save(player("bob", 10)), 1);
  ASSERT_EQ(record_save(player("Alice", 10)), 1);
  ASSERT_EQ(record_save(player("carl", 11)), 1);
  ScoreEntry e[5];
  int n = score_table_read(e, 5, SCORE_CAREER);
  EXPECT_EQ(names_of(e, n), (std::vector<std::string>{"carl", "Alice", "bob"}));
}

TEST_F(Scores, OnlyTodaysDailyScoresCount) {
  ASSERT_TRUE(sys_make_dir("data"));
  const std::string today = std::to_string(sys_utc_today());
  write_text("data/scores.tsv",
      "Yesterday\t1\t900\t0\t0\t0\t19991231\n"
      "Today\t2\t50\t0\t0\t0\t" + today + "\n"
      "Zero\t3\t0\t0\t0\t0\t" + today + "\n");
  ScoreEntry e[5];
  int n = score_table_read(e, 5, SCORE_DAILY);
  // Two lines are left out for different reasons: Yesterday has the highest daily score but an old
  // date, and Zero has today's date but nothing scored.
  EXPECT_EQ(names_of(e, n), std::vector<std::string>{"Today"});
  n = score_table_read(e, 5, SCORE_CAREER);
  // The career board still lists all three, as Zero, Today, Yesterday. An outdated daily score is
  // turned to 0 as it is read, while its date stays visible to the caller.
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(e[2].name, "Yesterday");
  EXPECT_EQ(e[2].daily_score, 0) << "yesterday's daily score reads 0 today";
  EXPECT_EQ(e[2].daily_date, 19991231);
}

TEST_F(Scores, TheBestOfManyWhateverTheirOrderInTheFile) {
  ASSERT_TRUE(sys_make_dir("data"));
  std::vector<int> values;
  // 37 and 40 share no factor, so the numbers 0 to 39 come up once each, beginning 0, 37, 34, 31.
  // The best value, 39, sits at i = 27, long after a list of 15 has filled, so a reader that
  // stopped when full would miss it.
  for (int i = 0; i < 40; ++i) values.push_back(i * 37 % 40);  // a shuffle of 0..39
  std::string table;
  for (int v : values) {
    // The same number is written as career and as gauntlet best, which lets the loop below check
    // e[i].career in both modes.
    table += "P" + std::to_string(v) + "\t" + std::to_string(v) + "\t0\t" + std::to_string(v) +
             "\t0\t0\t0\n";
  }
  write_text("data/scores.tsv", table);
  for (int mode : {SCORE_CAREER, SCORE_GAUNTLET}) {
    ScoreEntry e[15];
    ASSERT_EQ(score_table_read(e, 15, mode), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(e[i].career, 39 - i) << "mode " << mode;
  }
  ScoreEntry g[50];
  EXPECT_EQ(score_table_read(g, 50, SCORE_GAUNTLET), 39) << "a gauntlet best of 0 is not listed";
}

// Readers are lenient. A line with fewer than seven fields is skipped, surplus fields are ignored,
// a name is cut to 40 characters, and a career that is no number reads as 0 but keeps its line. By
// career the three left rank 9, 4, 0.
TEST_F(Scores, ReadersSkipShortLinesAndCutLongNames) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/scores.tsv",
      "\n"
      "Short\t1\t2\t3\n" +
      std::string(50, 'L') + "\t9\t0\t0\t0\t0\t0\r\n"
      "Extra\t4\t0\t0\t0\t0\t0\tmore\tfields\n"
      "Junk\tabc\t0\t0\t0\t0\t0\n");
  ScoreEntry e[10];
  int n = score_table_read(e, 10, SCORE_CAREER);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::string(e[0].name), std::string(40, 'L'));
  EXPECT_STREQ(e[1].name, "Extra");
  EXPECT_STREQ(e[2].name, "Junk");
  EXPECT_EQ(e[2].career, 0);
}

TEST_F(Scores, NoTableReadsNothing) {
  ScoreEntry e[3];
  EXPECT_EQ(score_table_read(e, 3, SCORE_CAREER), 0);
}

TEST_F(Scores, AnUpdateDropsDamagedLinesAndKeepsGoodOnesUnchanged) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/scores.tsv",
      "Good\t1\t2\t3\t4\t5\t6\r\n"                                   // copied as it is
      "\n"                                                            // blank: no name
      "Over\t" + std::string(400, '9') + "\nTail\t1\t1\t1\t1\t1\t1\n"  // overlong, then a good line
      "Cut\t1\t2");                                                   // no line feed
  ASSERT_EQ(record_save(player("New", 8)), 1);
  // Good's carriage return is still there, so kept lines are copied as bytes and not parsed and
  // printed again. Cut has to go: without a line feed, New would have been written onto the end of
  // it.
  EXPECT_EQ(slurp("data/scores.tsv"),
            "Good\t1\t2\t3\t4\t5\t6\r\n"
            "Tail\t1\t1\t1\t1\t1\t1\n"
            "New\t8\t0\t0\t0\t0\t0\n");
}

TEST_F(Scores, AStaleLockIsBrokenAndAFreshOneIsNeverWrittenThrough) {
  ASSERT_EQ(record_save(player("Ann", 1)), 1);
  ASSERT_TRUE(sys_make_dir("data/scores.lock"));
  age("data/scores.lock", 30);  // some writer is (apparently) at work
  // At 30 seconds the lock may still have a working writer, so the update gives up and says so.
  // Writing regardless could lose the line the other writer is adding.
  EXPECT_FALSE(score_table_update("", player("Ann", 2)));
  EXPECT_EQ(slurp("data/scores.tsv"), "Ann\t1\t0\t0\t0\t0\t0\n");
  FileStatus st;
  EXPECT_TRUE(sys_stat("data/scores.lock", &st)) << "someone else's lock was removed";

  age("data/scores.lock", 61);  // its writer crashed a minute ago
  EXPECT_TRUE(score_table_update("", player("Ann", 3)));
  EXPECT_EQ(slurp("data/scores.tsv"), "Ann\t3\t0\t0\t0\t0\t0\n");
  EXPECT_FALSE(sys_stat("data/scores.lock", &st)) << "the update left its lock behind";
}

TEST_F(Scores, ATableThatCannotBeReadIsNotRebuiltFromOneLine) {
  ASSERT_EQ(record_save(player("Ann", 1)), 1);
  ASSERT_EQ(record_save(player("Ben", 2)), 1);
  const std::string before = slurp("data/scores.tsv");
  // Each chmod gives 0 or -1, so the results joined by | are 0 only when all three succeeded.
  // Anyone may now replace files in data/, but the table can be read by its owner alone.
  ASSERT_EQ(chmod(".", 0777) | chmod("data", 0777) | chmod("data/scores.tsv", 0600), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Another user, who may replace files in data/ but not read this one.
    if (getuid() == 0 && setuid(65534) != 0) _exit(3);
    _exit(score_table_update("", player("Cid", 3)) ? 1 : 0);
  }
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // An update that took an unreadable table for an empty one would have replaced Ann and Ben with
  // a single line for Cid.
  EXPECT_EQ(slurp("data/scores.tsv"), before);
  FileStatus st;
  EXPECT_FALSE(sys_stat("data/scores.lock", &st)) << "the lock was left behind";
}

TEST_F(Scores, SixteenProcessesSavingAtOnceLoseNoLine) {
  const int PLAYERS = 16;
  const int SAVES = 50;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int p = 0; p < PLAYERS; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // The children wait at the read until no write end of the pipe is open, then start together.
      // A child that kept its own copy would hold everyone back, itself included.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(3);
      std::string name = "Player " + std::to_string(p);
      PlayerRecord r = player(name.c_str(), 0);
      int failures = 0;
      for (int i = 1; i <= SAVES; ++i) {
        r.career = i;
        // The player's number is stored in the record, so the final check can match each line's
        // name to its numbers: "Player 7" must carry gauntlet best 7.
        r.gauntlet_best = p;
        // A save that fails under contention counts as a failure, so writers have to wait their
        // turn for the lock instead of giving up.
        if (record_save(r) != 1) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t k : kids) {
    int status;
    waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string table = slurp("data/scores.tsv");
  std::vector<std::string> lines = lines_of(table);
  ASSERT_EQ(lines.size(), static_cast<size_t>(PLAYERS)) << table;
  std::vector<std::string> seen;
  for (const std::string& line : lines) {
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    seen.push_back(line.substr(0, line.find('\t')));
  }
  // std::unique finds only equal neighbours, so the names are sorted first. It returns the end
  // when nothing was removed, that is, when no name appears twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "a player has two lines";
  ScoreEntry e[PLAYERS];
  ASSERT_EQ(score_table_read(e, PLAYERS, SCORE_CAREER), PLAYERS);
  for (const ScoreEntry& s : e) {
    EXPECT_EQ(s.career, SAVES) << s.name << ": the last save's line was lost";
    EXPECT_EQ(std::string(s.name), "Player " + std::to_string(s.gauntlet_best));
  }
  FileStatus st;
  EXPECT_FALSE(sys_stat("data/scores.lock", &st));
}

// The notice the bulletins listen to: told when the boards may read
// differently, silent when a save wrote a player's line unchanged.
TEST_F(Scores, TheChangeNoticeTellsOnlyOfSavesThatChangeWhatTheBoardsRead) {
  int told = 0;
  // The listener gets the address of a local counter, so it has to be removed before the test
  // ends; a later save would otherwise write to a variable that is gone.
  score_table_set_notice([](void* ctx) { ++*static_cast<int*>(ctx); }, &told);
  PlayerRecord a = player("Alice", 10);
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(told, 1) << "a new player's line";
  a.shards = 99;
  a.pref_sound = 0;
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(told, 1) << "shards and options are not on any board";
  a.career = 11;
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(told, 2) << "a changed career";
  ASSERT_EQ(record_save(player("Bob", 0)), 1);
  EXPECT_EQ(told, 3) << "another new player";
  ASSERT_EQ(record_rename("Bob", "Robert"), 1);
  // A rename touches the old line and the new one, and the test leaves open whether that gives one
  // notice or more. Later checks therefore count from the value stored next.
  EXPECT_GE(told, 4) << "a line moved to a new name";
  const int before = told;
  // A damaged line (no line feed) is dropped by the next save: a reader
  // could have shown it, so that save is a change too.
  FILE* f = fopen("data/scores.tsv", "ab");
  ASSERT_NE(f, nullptr);
  fputs("Torn\t5", f);
  fclose(f);
  // Alice's own numbers have not changed since her last save, so this notice is owed to the
  // dropped line. The second save finds nothing to drop and stays silent.
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(told, before + 1);
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(told, before + 1) << "the same line again";
  score_table_set_notice(nullptr, nullptr);
  a.career = 12;
  ASSERT_EQ(record_save(a), 1);
  EXPECT_EQ(told, before + 1) << "no listener after it is removed";
}

}  // namespace
