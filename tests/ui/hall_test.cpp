// The Hall of Fame on the fake kit, over a scratch score table, leaderboard
// caches and hub/sync.json: rows, their colours and cuts, the three boards
// and their tabs, the InterBBS view with its age, the empty texts and the key
// bar with and without the I key.
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "ui_fixture.h"

namespace {

class HallTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    mkdir("data", 0777);
  }
  // The screen as it was when the player left with "q" after `keys`.
  void show(const std::string& keys) {
    kit.script.clear();
    kit.queue(keys, 50);
    kit.queue("q", 50);
    hall_of_fame();
    ASSERT_TRUE(kit.script.empty());
  }
  static void enroll() { mkdir("hub", 0777), write_text("hub/sync.json", "{}\n"); }
  static std::string score_line(const std::string& name, int career, int daily, int gauntlet,
                                int stage, int tier, int32_t date) {
    return name + "\t" + std::to_string(career) + "\t" + std::to_string(daily) + "\t" +
           std::to_string(gauntlet) + "\t" + std::to_string(stage) + "\t" + std::to_string(tier) +
           "\t" + std::to_string(date) + "\n";
  }
  static std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }
};

TEST_F(HallTest, ThisBoardsRowsAreRankedCutAndColouredByPlace) {
  const std::string long_name = "Bartholomew Fitzgerald-Wainwright Smyth";  // 39
  ASSERT_EQ(long_name.size(), 39u);
  int32_t today = store_today();
  write_text("data/scores.tsv", score_line("Ann", 1234567, 0, 0, 3, 0, today) +
                                  score_line(long_name, 900, 0, 0, 11, 0, today) +
                                  score_line("Cy", 900, 0, 0, 0, 2, today) +
                                  score_line("Dee", 5, 0, 0, 0, 0, today));
  show("");
  EXPECT_EQ(row(5), "     #  Player                                   Progress           Score");
  EXPECT_EQ(screen_cell(4, 5).attr, 8);
  // Equal careers go by name in byte order: "B..." before "Cy".
  EXPECT_EQ(row(6), "     1  " + padded("Ann", 38) + "  " + padded("Tidemere", 15) + "  1,234,567");
  EXPECT_EQ(row(7), "     2  " + long_name.substr(0, 38) + "  " + padded("World restored", 15) + "        900");
  EXPECT_EQ(row(8), "     3  " + padded("Cy", 38) + "  " + padded("Glint+2", 15) + "        900");
  EXPECT_EQ(row(9), "     4  " + padded("Dee", 38) + "  " + padded("Ember Wastes", 15) + "          5");
  const int colours[] = {14, 15, 15, 7};
  for (int r = 0; r < 4; r++) {
    EXPECT_EQ(screen_cell(4, 6 + r).attr, colours[r]) << r;
    EXPECT_EQ(screen_cell(74, 6 + r).attr, colours[r]) << r;
  }
  EXPECT_EQ(row(10), "");
}

TEST_F(HallTest, TwoRowsAreYellowThenWhiteAndFifteenAreTheMost) {
  int32_t today = store_today();
  write_text("data/scores.tsv", score_line("Ann", 20, 0, 0, 0, 0, today) + score_line("Bob", 10, 0, 0, 0, 0, today));
  show("");
  EXPECT_EQ(screen_cell(4, 6).attr, 14);
  EXPECT_EQ(screen_cell(4, 7).attr, 15);
  EXPECT_EQ(row(8), "");

  std::string table;
  for (int i = 0; i < 20; i++) table += score_line("P" + std::to_string(100 + i), 1000 - i, 0, 0, 0, 0, today);
  write_text("data/scores.tsv", table);
  show("");
  EXPECT_EQ(row(20).substr(0, 12), "    15  P114");
  EXPECT_EQ(row(21), "");
}

TEST_F(HallTest, TheBoardsShowCareerTodaysDailyAndGauntletScores) {
  int32_t today = store_today();
  write_text("data/scores.tsv", score_line("Ann", 50, 0, 7000, 0, 0, today) +
                                  score_line("Bob", 10, 300, 0, 0, 0, today) +
                                  score_line("Cy", 30, 999, 0, 0, 0, 20200101));  // yesterday's daily
  struct Case {
    const char* name;
    std::string keys;
    int tab;
    std::vector<std::string> rows;  // name and score of each row
  } cases[] = {
      {"career", "", 0, {"Ann 50", "Cy 30", "Bob 10"}},
      {"Right: today's daily", "\x1b[C", 1, {"Bob 300"}},
      {"Tab twice: gauntlet", "\t\t", 2, {"Ann 7,000"}},
      {"Left wraps to gauntlet", "\x1b[D", 2, {"Ann 7,000"}},
      {"Right three times wraps to career", "\x1b[C\x1b[C\x1b[C", 0, {"Ann 50", "Cy 30", "Bob 10"}},
      {"a click on a tab", click_at(60, 3), 2, {"Ann 7,000"}},
      {"a click beside the tabs does nothing", click_at(3, 3) + click_at(40, 10), 0,
       {"Ann 50", "Cy 30", "Bob 10"}},
  };
  const char* tabs[] = {" Career ", " Today's Daily Glint ", " Gauntlet "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.keys);
    for (int i = 0; i < 3; i++) {
      int x = 4 + 26 * i;
      EXPECT_EQ(row_text(x, 3, (int)strlen(tabs[i])), tabs[i]);
      EXPECT_EQ(screen_cell(x + 1, 3).attr, i == c.tab ? 0xE0 : 0x17) << "tab " << i;
    }
    for (size_t r = 0; r < c.rows.size(); r++) {
      std::string line = row(6 + (int)r);
      std::string name = c.rows[r].substr(0, c.rows[r].find(' '));
      std::string score = c.rows[r].substr(c.rows[r].find(' ') + 1);
      EXPECT_EQ(line.substr(8, name.size()), name) << line;
      EXPECT_EQ(line.substr(line.size() - score.size()), score) << line;
    }
    EXPECT_EQ(row(6 + (int)c.rows.size()), "");
  }
}

TEST_F(HallTest, EmptyBoardsSayNobodyYet) {
  show("");  // no score table at all
  EXPECT_EQ(row(10), std::string(27, ' ') + "Nobody yet - be the first!");
  EXPECT_EQ(screen_cell(28, 10).attr, 8);
  write_text("data/scores.tsv", score_line("Ann", 50, 0, 0, 0, 0, store_today()));
  show("\t\t");  // nobody has a gauntlet score
  EXPECT_EQ(row(10), std::string(27, ' ') + "Nobody yet - be the first!");
}

TEST_F(HallTest, WithoutAHubTheIKeyDoesNothingAndTheKeyBarLeavesItOut) {
  write_text("data/interbbs-story.tsv", "Some BBS\tAnn\t5\n");
  show("i");
  EXPECT_EQ(row(1).substr(14), "Hall of Fame \xfa this BBS");
  EXPECT_EQ(screen_cell(15, 1).attr, 0x1E);
  EXPECT_EQ(row(24), " Left/Right board   Q back");
  EXPECT_EQ(row(10).find("Nobody yet") != std::string::npos, true);

  enroll();
  show("");
  EXPECT_EQ(row(24), " Left/Right board   I this BBS / InterBBS   Q back");
  EXPECT_EQ(screen_cell(21, 24).attr, 14) << "I is a hot key";
  EXPECT_EQ(screen_cell(23, 24).attr, 8);
  show("I");
  EXPECT_EQ(row(1).substr(14), "Hall of Fame \xfa InterBBS");
  show("ii");
  EXPECT_EQ(row(1).substr(14), "Hall of Fame \xfa this BBS");
}

TEST_F(HallTest, InterBbsRowsComeFromTheCacheInItsOrderAndAreCut) {
  enroll();
  const std::string player = "Maximilian Alexander Worthingto";  // 31
  const std::string bbs = "The Very Long Named Board System";   // 32
  write_text("data/interbbs-gauntlet.tsv", bbs + "\t" + player + "\t12345\n" +
                                             "Kerlu Online\tAnn\t99999\n" +
                                             "Kerlu Online\tBob\t-3\n" +
                                             "Far Away\tCy\t0\n");
  show("i\t\t");
  EXPECT_EQ(row(5), "     #  Player                          BBS                         Score");
  EXPECT_EQ(row(6), "     1  " + player.substr(0, 30) + "  " + bbs.substr(0, 24) + "     12,345");
  EXPECT_EQ(row(7), "     2  " + padded("Ann", 30) + "  " + padded("Kerlu Online", 24) + "     99,999");
  EXPECT_EQ(row(8).substr(64), "         -3");
  const int colours[] = {14, 15, 15, 7};
  for (int r = 0; r < 4; r++) EXPECT_EQ(screen_cell(4, 6 + r).attr, colours[r]) << r;
}

TEST_F(HallTest, InterBbsEmptyTextsAndTheCachesAge) {
  enroll();
  struct Case {
    const char* name;
    const char* cache;   // null: no cache file
    int age_seconds;
    const char* empty;   // the centred text on row 10, or null
    const char* updated; // row 22 from column 4, or null
  } cases[] = {
      {"no cache yet", nullptr, 0, "No InterBBS scores fetched yet.", nullptr},
      {"an empty cache", "", 30, "No scores on this board yet.", "Updated 0 min ago"},
      {"119 seconds is one minute", "B\tAnn\t5\n", 119, nullptr, "Updated 1 min ago"},
      {"120 seconds is two", "B\tAnn\t5\n", 120, nullptr, "Updated 2 min ago"},
      {"a day", "B\tAnn\t5\n", 86400, nullptr, "Updated 1440 min ago"},
      {"stamped in the future reads as fresh", "B\tAnn\t5\n", -600, nullptr, "Updated 0 min ago"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove("data/interbbs-story.tsv");
    // The age is wall-clock seconds: retry in the rare case that a second
    // boundary falls between stamping the file and reading it.
    for (int attempt = 0; attempt < 3; attempt++) {
      time_t before = time(nullptr);
      if (c.cache) {
        write_text("data/interbbs-story.tsv", c.cache);
        struct timeval times[2] = {{before - c.age_seconds, 0}, {before - c.age_seconds, 0}};
        ASSERT_EQ(utimes("data/interbbs-story.tsv", times), 0);
      }
      show("i");
      if (time(nullptr) == before) break;
    }
    if (c.empty) {
      EXPECT_EQ(row(10), std::string((80 - strlen(c.empty)) / 2, ' ') + c.empty);
      EXPECT_EQ(screen_cell((80 - (int)strlen(c.empty)) / 2 + 1, 10).attr, 8);
    } else {
      EXPECT_EQ(row(6).substr(8, 3), "Ann");
    }
    if (c.updated) {
      EXPECT_EQ(row(22), std::string("   ") + c.updated);
      EXPECT_EQ(screen_cell(4, 22).attr, 8);
    } else {
      EXPECT_EQ(row(22), "");
    }
  }
}

TEST_F(HallTest, EscapeAndALostConnectionLeave) {
  kit.queue("\x1b", 50);
  kit.queue("Z", 2000);
  hall_of_fame();
  EXPECT_EQ(kit.script.size(), 1u);
  kit.script.clear();
  kit.hang_up_after(1000);
  hall_of_fame();
  EXPECT_EQ(row(1).substr(14), "Hall of Fame \xfa this BBS");
}

}  // namespace
