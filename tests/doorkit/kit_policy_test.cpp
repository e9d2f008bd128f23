// The kit's policy above the device: time-limit warnings and expiry, carrier
// loss turned into one orderly exit, and before_exit run exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_kit.h"
#include "kit.h"

namespace {

std::vector<std::string> g_notices;
int g_before_exit_calls = 0;

void record_notice(const char* text) { g_notices.push_back(text); }
void count_before_exit() { g_before_exit_calls++; }

class KitPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    g_notices.clear();
    g_before_exit_calls = 0;
  }
  void start(bool local) {
    kit.install(local);
    kit_control().before_exit = count_before_exit;
    kit_control().notice = record_notice;
  }
  void TearDown() override { kit.uninstall(); }
  // Polls for input the way a screen loop does until the kit ends the session.
  int run_until_exit(uint64_t limit_ms) {
    uint64_t end = kit.now + limit_ms;
    try {
      KitInputEvent ev;
      while (kit.now < end) {
        kit_get_input(&ev, 250, 1);
        kit_carrier();
      }
    } catch (const FakeKitExit& e) {
      return e.code;
    }
    return -1;
  }
  FakeKit kit;
};

TEST_F(KitPolicy, TimeLimitWarnsAtEachMarkAndEndsWithTimeUp) {
  start(false);
  kit_control().time_limit_seconds = 200;
  uint64_t started = kit.now;
  EXPECT_EQ(run_until_exit(300000), KIT_EXIT_TIME_UP);
  // A game that never notices is ended a short grace after the limit.
  EXPECT_GE(kit.now - started, 200000u);
  EXPECT_LT(kit.now - started, 204000u);
  ASSERT_EQ(g_notices.size(), 3u);
  EXPECT_NE(g_notices[0].find("3 minutes"), std::string::npos) << g_notices[0];
  EXPECT_NE(g_notices[1].find("2 minutes"), std::string::npos) << g_notices[1];
  EXPECT_NE(g_notices[2].find("1 minute "), std::string::npos) << g_notices[2];
  EXPECT_EQ(g_before_exit_calls, 1);
  EXPECT_NE(kit.sent.find("Your time is up"), std::string::npos);
}

// A check that comes seconds after the limit (a long sleep in between) still
// finds the time up: overdue is not "no limit".
TEST_F(KitPolicy, TimeFoundUpLateStillEndsTheSession) {
  start(false);
  kit_control().time_limit_seconds = 10;
  kit_sleep(15000);
  KitInputEvent ev;
  EXPECT_FALSE(kit_get_input(&ev, 0, 1));  // the next read
  EXPECT_EQ(kit_carrier(), 0);
  EXPECT_EQ(run_until_exit(10000), KIT_EXIT_TIME_UP);
}

TEST_F(KitPolicy, AShortSessionWarnsOnceNotThreeTimes) {
  start(false);
  kit_control().time_limit_seconds = 30;
  EXPECT_EQ(run_until_exit(60000), KIT_EXIT_TIME_UP);
  EXPECT_EQ(g_notices.size(), 1u);
}

TEST_F(KitPolicy, RemoteHangUpLeavesTheGameAMomentToUnwindThenExits) {
  // A caller on standard I/O whose BBS gives line speed 0 (door32.sys comm
  // type 0) is a caller all the same: only the sysop's console is local.
  for (uint32_t speed : {38400u, 0u}) {
    SCOPED_TRACE(speed);
    g_before_exit_calls = 0;
    kit.hangup_at = UINT64_MAX;
    start(false);
    kit_control().line_speed = speed;
    kit.hang_up_after(1000);
    KitInputEvent ev;
    kit_get_input(&ev, 1000, 1);
    EXPECT_EQ(kit_carrier(), 0) << "the game is told first";
    EXPECT_EQ(g_before_exit_calls, 0);
    EXPECT_EQ(run_until_exit(5000), KIT_EXIT_CARRIER_LOST);
    EXPECT_EQ(g_before_exit_calls, 1);
  }
}

TEST_F(KitPolicy, TimeUpReadsAsADroppedLineThenTheExitSaysTimeUsedUp) {
  start(false);
  kit_control().time_limit_seconds = 60;
  KitInputEvent ev;
  while (kit.now - kit_control().start_ms < 60000) kit_get_input(&ev, 250, 1);
  EXPECT_FALSE(kit_get_input(&ev, 0, 1));
  // The game sees the line go and settles its run; nothing has ended yet.
  EXPECT_EQ(kit_carrier(), 0);
  kit.queue("x");
  EXPECT_FALSE(kit_get_input(&ev, 0, 1)) << "keys no longer count";
  EXPECT_EQ(g_before_exit_calls, 0);
  try {
    kit_exit(KIT_EXIT_NORMAL, false);  // the game's own way out
    FAIL();
  } catch (const FakeKitExit& e) {
    EXPECT_EQ(e.code, KIT_EXIT_TIME_UP);
  }
  EXPECT_EQ(g_before_exit_calls, 1);
  EXPECT_NE(kit.sent.find("Your time is up"), std::string::npos);
}

TEST_F(KitPolicy, LocalSessionWhoseTerminalIsGoneExitsAtOnce) {
  start(true);
  kit.hang_up_after(10);
  try {
    kit_sleep(20);
    kit_sleep(20);  // the next kit call after the loss
    FAIL() << "kit_sleep should not return after the terminal is gone";
  } catch (const FakeKitExit& e) {
    EXPECT_EQ(e.code, KIT_EXIT_CARRIER_LOST);
  }
  EXPECT_EQ(g_before_exit_calls, 1);
}

TEST_F(KitPolicy, ANormalExitAfterTheCallerLeftIsLoggedAsCarrierLost) {
  start(false);
  kit.hang_up_after(0);
  try {
    kit_exit(KIT_EXIT_NORMAL, false);
  } catch (const FakeKitExit& e) {
    EXPECT_EQ(e.code, KIT_EXIT_CARRIER_LOST);
  }
  EXPECT_EQ(g_before_exit_calls, 1);
  EXPECT_TRUE(kit.sent.empty()) << "nothing is written to a dead connection";
}

// What is still on the way to the caller: the pacing budget drains at the
// line's speed (10 bits a byte) and never banks idle time; the device's own
// queue counts where it is larger.
TEST_F(KitPolicy, OutputBacklogFollowsTheBudgetAndTheDevicesQueue) {
  const std::string frame(240, 'x');
  struct Step {
    uint64_t wait_ms;
    bool send;
    size_t backlog;
  };
  struct Case {
    const char* what;
    uint32_t pace_bps, line_bps;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing known", 0, 0, {{0, true, 0}, {500, false, 0}}},
      {"budget at 2400 bps", 2400, 0,
       {{0, true, 240}, {500, false, 120}, {499, false, 1}, {1, false, 0},
        // Ten idle seconds are not credit for a burst later.
        {10000, true, 240}, {0, true, 480}, {1000, false, 240}}},
      {"the device's queue at 9600 bps", 0, 9600, {{0, true, 240}, {0, true, 480}, {250, false, 240}}},
      {"the larger of both", 9600, 2400, {{0, true, 240}, {250, false, 180}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(false);
    kit_control().pace_bps = c.pace_bps;
    kit.line_bps = c.line_bps;
    for (const Step& step : c.steps) {
      kit.now += step.wait_ms;
      if (step.send) kit_send(frame.data(), frame.size(), false);
      EXPECT_EQ(kit_output_backlog(), step.backlog) << "at +" << step.wait_ms;
    }
    kit.uninstall();
  }
}

}  // namespace
