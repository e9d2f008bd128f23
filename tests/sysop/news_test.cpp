// The daily news bulletin: what the day's log lines and records say, on a
// plain page and a colour page a BBS can show, turned over at midnight UTC
// with yesterday's kept.
#include "check_fixture.h"
#include "daily.h"
#include "story.h"

namespace {

using News = CheckFolder;

std::string stamp(int64_t t) {
  int32_t d = sys_utc_date(t);
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d 12:00:00", d / 10000, d / 100 % 100, d % 100);
  return text;
}

std::vector<std::string> crlf_lines(const std::string& page) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = page.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(page.substr(at, end - at));
  return lines;
}

TEST_F(News, TheDaysPageSaysWhatTheLogAndTheRecordsHold) {
  int64_t now = 1800000000;  // a fixed day, 2027-01-15
  int64_t day_before = now - 86400;
  ASSERT_EQ(mkdir("data", 0777), 0);
  for (const char* name : {"Alice", "Bob", "Old Timer"}) {
    PlayerRecord r;
    record_defaults(&r, name);
    r.first_seen = static_cast<int32_t>(strcmp(name, "Old Timer") == 0 ? day_before : now);
    ASSERT_EQ(record_write(r), 1);
  }
  // What the nodes write to the log (through game_news), on both days.
  std::string log;
  auto event = [&](int64_t t, const std::string& what) {
    log += stamp(t) + " node 1 pid 42: News: " + what + "\n";
  };
  for (int i = 0; i < 3; ++i) event(now, "battle won: Alice");
  event(now, "battle won: Bob");
  event(now, "region restored Ember Vale: Alice");
  event(now, "daily 1234: Bob");
  event(now, "daily 99: Alice");
  event(now, "gauntlet 5000 wave 12: Alice");
  event(now, "gauntlet 7000 wave 14: Bob");
  event(day_before, "battle won: Old Timer");
  log += stamp(now) + " node 2 pid 43: Carrier lost\n";  // not news
  // The day's first lines went to door.log.1 when the log was rotated.
  size_t cut = log.find("daily 1234");
  cut = log.rfind('\n', cut) + 1;
  write_text("data/door.log.1", log.substr(0, cut));
  write_text("data/door.log", log.substr(cut));

  std::string problem;
  ASSERT_TRUE(news_write(now, &problem)) << problem;
  std::string asc = slurp("data/bulletins/news.asc");
  std::vector<std::string> lines = crlf_lines(asc);
  ASSERT_GE(lines.size(), 8u) << asc;
  EXPECT_EQ(lines[0], "  KerluGLINT - the day's news, 2027-01-15 (UTC)");
  EXPECT_EQ(lines[2], "  New players:    2: Alice, Bob");
  EXPECT_EQ(lines[3], "  Battles won:    4 (most: Alice, 3)");
  EXPECT_EQ(lines[4], "  Regions freed:  Alice restored Ember Vale");
  const TwistDef& twist = daily_twists[daily_twist(sys_utc_date(now))];
  EXPECT_EQ(lines[5], std::string("  Daily Glint:    ") + twist.name + ": " + twist.description);
  EXPECT_EQ(lines[6], "  Daily leader:   Bob, 1,234 points");
  EXPECT_EQ(lines[7], "  Gauntlet best:  Bob, 7,000 points (wave 14)");
  for (const std::string& l : lines) EXPECT_LE(l.size(), 79u) << l;

  // The colour page: the same words, colour codes only, every line reset.
  std::string ans = slurp("data/bulletins/news.ans");
  EXPECT_EQ(ans.rfind("\x1b[0m", 0), 0u);
  std::string plain;
  for (const std::string& l : crlf_lines(ans)) {
    EXPECT_GE(l.size(), 4u);
    EXPECT_EQ(l.substr(l.size() - 4), "\x1b[0m") << l;
    std::string text;
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i] != '\x1b') {
        text += l[i];
        continue;
      }
      size_t m = l.find('m', i);
      ASSERT_NE(m, std::string::npos);
      for (size_t k = i + 2; k < m; ++k) EXPECT_TRUE(isdigit(l[k]) || l[k] == ';') << l;
      i = m;
    }
    plain += text + "\r\n";
  }
  EXPECT_EQ(plain, asc);

  // Yesterday's page, and the turn of the day: today's becomes yesterday's.
  EXPECT_NE(slurp("data/bulletins/news-yesterday.asc").find("Battles won:    1 (most: Old Timer, 1)"),
            std::string::npos);
  ASSERT_TRUE(news_write(now + 86400, &problem)) << problem;
  EXPECT_EQ(slurp("data/bulletins/news-yesterday.asc"), asc);
  EXPECT_NE(slurp("data/bulletins/news.asc").find("Battles won:    none yet"), std::string::npos);
}

TEST_F(News, TheGameWritesItsNewsThroughTheLogItIsGiven) {
  static std::vector<std::string> got;
  game_set_news_log([](const char* line) { got.push_back(line); });
  game_news("battle won", "Alice");
  game_set_news_log(nullptr);
  game_news("battle won", "Nobody hears this");
  EXPECT_EQ(got, std::vector<std::string>{"News: battle won: Alice"});
}

}  // namespace
