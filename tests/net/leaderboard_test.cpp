// Leaderboard fetch into the cache against the fake hub, and the cache reader.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>

#include "fake_hub.h"
#include "leaderboard.h"
#include "net_test_util.h"

namespace {

// Seeded before a fetch so the outcomes can be told apart: a kept cache reads back as this row, a
// replaced one as the hub's rows, an emptied one as no text at all.
const char kOldCache[] = "Old BBS\tOld\t1\n";

class LeaderboardFetchTest : public ScratchDir {
 protected:
  // The base set-up comes first because the hub's state directory is built from dir_. A fatal
  // failure here makes gtest skip the test body, while TearDown still runs.
  void SetUp() override {
    ScratchDir::SetUp();
    mkdir("data", 0755);
    ASSERT_TRUE(hub_.start(dir_ + "/hub"));
    strcpy(config_.url, hub_.base().c_str());
    strcpy(config_.game, "kerluglint");
  }
  void TearDown() override {
    hub_.stop();
    ScratchDir::TearDown();
  }
  // Scripts one leaderboard reply and fetches the story board over the old cache.
  bool fetch_with(int status, const std::string& body) {
    // Written again on each call, so one case in a table cannot pass on what the case before it
    // left behind.
    write_file("data/interbbs-story.tsv", kOldCache);
    std::string escaped;
    // The body travels as a string inside the script's own JSON, so quotes and backslashes need
    // one more level of escaping. Control characters are not handled: a body must spell a tab as
    // backslash and t, not hold a raw one.
    for (char c : body) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    hub_.script("[{\"path\":\"/v1/leaderboard\",\"status\":" + std::to_string(status) +
                ",\"body\":\"" + escaped + "\"}]");
    return leaderboard_fetch(config_, "story");
  }
  FakeHub hub_;
  HubConfig config_;
};

// The scores text is pasted in unquoted, so a case can pass an array or something that is not one,
// such as null.
std::string reply_with(const std::string& scores, const char* game = "kerluglint",
                       const char* mode = "story") {
  return std::string("{\"game\":\"") + game + "\",\"mode\":\"" + mode + "\",\"scores\":" + scores +
         "}";
}

TEST_F(LeaderboardFetchTest, RepliesAndWhatTheyLeaveInTheCache) {
  // One character over the longest accepted player name, and exactly at it: the row with 33
  // letters is skipped, not cut, and the one with 32 is kept whole.
  const std::string p33(33, 'p'), p32(32, 'p');
  struct {
    const char* name;
    int status;
    std::string body;
    bool ok;
    std::string cache;
  } const cases[] = {
      {"two rows in the hub's order", 200,
       reply_with(R"([{"bbs":"B1","player":"Zed","score":5},{"bbs":"B2","player":"Al","score":9}])"),
       true, "B1\tZed\t5\nB2\tAl\t9\n"},
      {"404 empties the cache", 404, "{\"error\":\"none\"}", true, ""},
      {"empty scores", 200, reply_with("[]"), true, ""},
      {"scores without a bracket", 200, reply_with("null"), true, ""},
      {"another game", 200, reply_with("[]", "othergame"), false, kOldCache},
      {"another mode", 200, reply_with("[]", "kerluglint", "daily"), false, kOldCache},
      {"no scores member", 200, "{\"game\":\"kerluglint\",\"mode\":\"story\"}", false, kOldCache},
      {"server error", 500, "{\"error\":\"x\"}", false, kOldCache},
      {"objects lacking a member or too long are skipped", 200,
       reply_with("[{\"bbs\":\"B\",\"player\":\"" + p33 + "\",\"score\":1},"
                  "{\"bbs\":\"B\",\"player\":\"" + p32 + "\",\"score\":2},"
                  "{\"bbs\":\"B\",\"score\":3},{\"bbs\":\"B\",\"player\":\"N\",\"score\":\"4\"},"
                  "{\"bbs\":\"B\",\"player\":\"T\\tab\",\"score\":-5}]"),
       true, "B\t" + p32 + "\t2\nB\tT ab\t-5\n"},
  };
  for (const auto& c : cases) {
    // The result and the file are checked separately, because true covers both new rows and an
    // emptied cache, while false has to leave the old row in place.
    EXPECT_EQ(fetch_with(c.status, c.body), c.ok) << c.name;
    EXPECT_EQ(read_file("data/interbbs-story.tsv"), c.cache) << c.name;
  }
}

TEST_F(LeaderboardFetchTest, ADeadHubKeepsTheCache) {
  write_file("data/interbbs-story.tsv", kOldCache);
  // TearDown stops the hub again, so FakeHub::stop() has to stand a second call.
  hub_.stop();
  EXPECT_FALSE(leaderboard_fetch(config_, "story"));
  EXPECT_EQ(read_file("data/interbbs-story.tsv"), kOldCache);
}

TEST_F(LeaderboardFetchTest, TheCacheStopsAt8191Bytes) {
  // Rows of 37 bytes: "B", a tab, 32 letters, a tab, "1" and a line feed.
  std::string player(32, 'p');
  std::string scores = "[";
  // 250 rows would need 9,250 bytes, well past the limit, so the cut falls inside the list.
  for (int i = 0; i < 250; ++i) {
    if (i) scores += ",";
    scores += "{\"bbs\":\"B\",\"player\":\"" + player + "\",\"score\":1}";
  }
  scores += "]";
  ASSERT_TRUE(fetch_with(200, reply_with(scores)));
  std::string cache = read_file("data/interbbs-story.tsv");
  std::string row = "B\t" + player + "\t1\n";
  ASSERT_EQ(row.size(), 37u);
  // 221 rows take 8,177 bytes and leave 14 free; a 222nd would bring the total to 8,214. The size
  // also shows that no part of a row is written.
  EXPECT_EQ(cache.size(), 221u * 37u) << "221 whole rows fit in 8,191 bytes, the 222nd does not";
}

class LeaderboardCacheTest : public ScratchDir {};

TEST_F(LeaderboardCacheTest, ReadsRowsSkipsShortLinesAndCleansNames) {
  LeaderboardRow rows[4];
  // Starts at a value the reader would not give for a missing file, so the -1 below proves that it
  // was stored.
  int64_t age = 5;
  EXPECT_EQ(leaderboard_cache_read("story", rows, 4, &age), 0);
  EXPECT_EQ(age, -1);

  std::string long_name(40, 'L');
  // Five of the six lines are usable and the array holds four, so Eve is left out. The 40-letter
  // name is cut to 32, the two unprintable bytes become question marks, and the score beyond 32
  // bits is held at INT32_MAX.
  write_file("data/interbbs-daily.tsv",
             "B1\tAnn\t10\n"
             "only\ttwo\n"
             "B2\t\t\tBob\t7\r\n" +
                 long_name + "\tCtl\x01\xE9\t99999999999\n"
                             "B4\tDan\t4\n"
                             "B5\tEve\t5\n");
  // Moves the file's times back 100 seconds, which gives the age a known lower bound; the upper
  // bound of 200 leaves room for a slow machine.
  struct timeval old_times[2] = {{time(nullptr) - 100, 0}, {time(nullptr) - 100, 0}};
  ASSERT_EQ(utimes("data/interbbs-daily.tsv", old_times), 0);
  int n = leaderboard_cache_read("daily", rows, 4, &age);
  ASSERT_EQ(n, 4);
  EXPECT_GE(age, 100);
  EXPECT_LT(age, 200);
  EXPECT_STREQ(rows[0].bbs, "B1");
  EXPECT_STREQ(rows[0].player, "Ann");
  EXPECT_EQ(rows[0].score, 10);
  EXPECT_STREQ(rows[1].bbs, "B2");
  EXPECT_STREQ(rows[1].player, "Bob") << "runs of tabs are one separator";
  EXPECT_EQ(rows[1].score, 7);
  EXPECT_EQ(std::string(rows[2].bbs), std::string(32, 'L'));
  EXPECT_STREQ(rows[2].player, "Ctl??");
  EXPECT_EQ(rows[2].score, INT32_MAX);
  EXPECT_STREQ(rows[3].player, "Dan") << "reading stops after the maximum";
  // The age is optional: a null pointer must not change the row count.
  EXPECT_EQ(leaderboard_cache_read("daily", rows, 4, nullptr), 4);
}

}  // namespace
