// The outbox append, the launcher's throttle, tool messages and the dispatch.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <regex>
#include <string>
#include <vector>

#include "hub_tools.h"
#include "net_test_util.h"
#include "sys.h"

namespace {

const char kConfig[] =
    "{\n  \"url\": \"https://h.example\",\n  \"game\": \"kerluglint\",\n  \"bbs\": \"B\",\n"
    "  \"secret\": \"0123456789abcdef0123456789abcdef\"\n}\n";

class OutboxAppendTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write_file("hub/sync.json", kConfig);
    mkdir("data", 0755);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::stringstream ss(read_file(OUTBOX_PATH));
    std::string l;
    while (std::getline(ss, l)) out.push_back(l);
    return out;
  }
};

TEST_F(OutboxAppendTest, WritesOneCleanedLinePerScore) {
  struct {
    const char* name;
    int64_t score;
    const char* mode;
    const char* player_field;  // null: nothing appended
    const char* score_field;
  } const cases[] = {
      {"Alice", 300, "story", "Alice", "300"},
      {"Bob", 0, "story", nullptr, nullptr},
      {"Bob", -5, "daily", nullptr, nullptr},
      {"Big", 250000000, "gauntlet", "Big", "100000000"},
      {"A name that is forty characters long!!!!", 7, "daily",
       "A name that is forty characters", nullptr},  // cut to 32, then the space trimmed
      {"    ", 7, "daily", nullptr, nullptr},
      {"", 7, "daily", nullptr, nullptr},
      {"Tab\there\x01\xE9", 7, "daily", "Tab_here__", "7"},
      {"Trailing   ", 7, "story", "Trailing", "7"},
      {"Mode", 7, "arcade", nullptr, nullptr},
  };
  const std::regex shape(
      R"(kerluglint\t(\d{8})\t([^\t]*)\t(\d+)\t(story|daily|gauntlet)\t(-?\d+)-(\d+)-kerluglint)");
  for (const auto& c : cases) {
    size_t before = lines().size();
    outbox_append(c.name, c.score, c.mode);
    auto all = lines();
    if (!c.player_field) {
      EXPECT_EQ(all.size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(all.size(), before + 1) << c.name;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(all.back(), m, shape)) << all.back();
    EXPECT_EQ(m[2].str(), c.player_field);
    if (c.score_field) {
      EXPECT_EQ(m[3].str(), c.score_field);
    }
    EXPECT_EQ(m[4].str(), c.mode);
    EXPECT_EQ(m[1].str(), std::to_string(sys_utc_today()));
  }
  // The per-process counter rises by one per appended line.
  auto all = lines();
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(all[0], a, shape));
  ASSERT_TRUE(std::regex_match(all[1], b, shape));
  EXPECT_EQ(std::stoul(b[6].str()), std::stoul(a[6].str()) + 1);
  EXPECT_EQ(read_file(OUTBOX_PATH).back(), '\n');
}

TEST_F(OutboxAppendTest, ALinkPlantedInTheOutboxsPlaceIsNotFollowed) {
  write_file("elsewhere", "untouched\n");
  ASSERT_EQ(symlink("../elsewhere", OUTBOX_PATH), 0);
  outbox_append("Alice", 10, "story");
  EXPECT_EQ(read_file("elsewhere"), "untouched\n");
}

TEST_F(OutboxAppendTest, ALinkAtTheSyncLockIsReportedNotFollowed) {
  mkdir("elsewhere", 0755);
  write_file("elsewhere/keep", "untouched\n");
  struct timeval old[2] = {{1000, 0}, {1000, 0}};  // far older than a stale sync lock
  ASSERT_EQ(utimes("elsewhere", old), 0);
  ASSERT_EQ(symlink("../elsewhere", SYNC_LOCK_PATH), 0);
  tool_log_clear();
  hub_tools_set_quiet(true);
  sys_set_reporter([](const char* line) { tool_message("%s\n", line); });
  EXPECT_EQ(sync_run(true), 0);
  sys_set_reporter(nullptr);
  hub_tools_set_quiet(false);
  EXPECT_EQ(read_file("elsewhere/keep"), "untouched\n");
  std::string said = tool_log_text();
  tool_log_clear();
  EXPECT_NE(said.find("data/interbbs-sync.lock is a symbolic link"), std::string::npos) << said;
  EXPECT_NE(said.find("Another sync is running; skipped.\n"), std::string::npos) << said;
}

TEST_F(OutboxAppendTest, NothingWithoutAnEnrollment) {
  write_file(OUTBOX_PATH, "kerluglint\t20260101\tX\t1\tstory\t1-1-kerluglint\n");
  unlink("hub/sync.json");
  outbox_append("Alice", 10, "story");
  EXPECT_EQ(lines().size(), 1u);
}

struct LaunchCount {
  int launches = 0;
};

class ThrottleTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    sync_set_launcher([](void* ctx) { ++static_cast<LaunchCount*>(ctx)->launches; }, &count_);
  }
  void TearDown() override {
    sync_set_launcher(nullptr, nullptr);
    ScratchDir::TearDown();
  }
  LaunchCount count_;
};

TEST_F(ThrottleTest, AtMostOneLaunchAMinuteAndTheClockRunsWithoutAnEnrollment) {
  const int64_t t0 = 2000000000;
  EXPECT_FALSE(sync_request_throttled_at(t0)) << "no enrollment: no launch";
  write_file("hub/sync.json", kConfig);
  EXPECT_FALSE(sync_request_throttled_at(t0 + 30)) << "the throttle was set all the same";
  EXPECT_FALSE(sync_request_throttled_at(t0 + 59));
  EXPECT_TRUE(sync_request_throttled_at(t0 + 60));
  EXPECT_FALSE(sync_request_throttled_at(t0 + 90));
  EXPECT_TRUE(sync_request_throttled_at(t0 + 121));
  EXPECT_EQ(count_.launches, 2);
  EXPECT_TRUE(sync_request_throttled_at(t0 - 3600)) << "a clock set back does not block";
  EXPECT_EQ(count_.launches, 3);
}

TEST_F(ThrottleTest, RequestNowNeedsOnlyTheFile) {
  sync_request_now();
  EXPECT_EQ(count_.launches, 0);
  write_file("hub/sync.json", "not even json");
  sync_request_now();
  sync_request_now();
  EXPECT_EQ(count_.launches, 2);
}

class ToolOutputTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    tool_log_clear();
    hub_tools_set_quiet(false);
  }
  void TearDown() override {
    tool_log_clear();
    hub_tools_set_quiet(false);
    ScratchDir::TearDown();
  }
};

TEST_F(ToolOutputTest, MessagesArePrintedUnlessQuietAndAlwaysCollected) {
  testing::internal::CaptureStdout();
  tool_message("Could not reach %s\n", "https://h");
  hub_tools_set_quiet(true);
  tool_message("Uploaded %s score(s). ", "2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not reach https://h\n");
  EXPECT_STREQ(tool_log_text(), "Could not reach https://h\nUploaded 2 score(s). ");
}

TEST_F(ToolOutputTest, ControlBytesNeverReachTheSysopOrTheSyncLog) {
  hub_tools_set_quiet(true);
  tool_message("The hub did not accept a score (HTTP %s", "503");
  tool_message(") %s - kept for the next try.\n", "bad\x1b[2J\rhub\x07\x7f");
  tool_message("Enrolled as \"%s\".\n", "Caf\xc3\xa9");
  EXPECT_STREQ(tool_log_text(),
               "The hub did not accept a score (HTTP 503) bad?[2J?hub?? - kept for the next try.\n"
               "Enrolled as \"Caf\xc3\xa9\".\n");
}

TEST_F(ToolOutputTest, TheLogKeepsItsFirst2047Bytes) {
  mkdir("data", 0755);
  hub_tools_set_quiet(true);
  std::string piece(100, 'm');
  for (int i = 0; i < 25; ++i) tool_message("%s", piece.c_str());
  EXPECT_EQ(strlen(tool_log_text()), 2047u);
  sync_log_write(1);
  std::string log = read_file(SYNC_LOG_PATH);
  EXPECT_TRUE(std::regex_match(log.substr(0, log.find('\n')),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  FAILED)")));
  EXPECT_EQ(log.substr(log.find('\n') + 1), std::string(2047, 'm'));
}

TEST_F(ToolOutputTest, DispatchClaimsOnlyItsOwnSwitches) {
  auto dispatch = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return hub_tools_dispatch(static_cast<int>(args.size()), argv.data());
  };
  EXPECT_LT(dispatch({"kerluglint"}), 0);
  EXPECT_LT(dispatch({"kerluglint", "-D", "door32.sys"}), 0);
  EXPECT_FALSE(hub_tools_quiet());
  EXPECT_LT(dispatch({"kerluglint", "--quiet", "--sync"}), 0);
  EXPECT_TRUE(hub_tools_quiet()) << "--quiet is taken even when no tool runs";
  hub_tools_set_quiet(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dispatch({"kerluglint", "--enroll"}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Usage: kerluglint --enroll \"Your BBS Name\"\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(dispatch({"kerluglint", "--interbbs-test"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "No usable hub/sync.json - run: kerluglint --enroll \"Your BBS Name\"\n");
}

}  // namespace
