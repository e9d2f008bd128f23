// Output paced by the terminal's own answers, on the fake kit's virtual
// clock: a line slower than the drop file says, behind buffers the device
// never shows, with a terminal that answers cursor-position requests once
// they have come through. Frames are dropped, never queued, and a key's
// answer goes out next; a terminal that never answers, and a full-speed
// line, get exactly what they got before, request bytes aside.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extras.h"
#include "fake_kit.h"
#include "input.h"
#include "kit.h"
#include "screen.h"

namespace {

constexpr int TICK_MS = 100;

// A busy animation: four rows of sixty cells that all change every step,
// some 250 bytes a step, more than a slow line carries in a tick.
void draw_step(int step) {
  for (int y = 5; y < 9; y++)
    for (int x = 10; x < 70; x++) put_cell(x, y, 'A' + (x + y + step) % 26, 1 + (x + step) % 7);
}

// What a key changes: one line of the menu.
void draw_answer(int key_count) {
  char line[32];
  snprintf(line, sizeof line, "  the %d. key's answer  ", key_count);
  put_text(20, 20, line, 0x1E);
}

class Pacing : public ::testing::Test {
 protected:
  FakeKit kit;

  // A new call: the drop file says 38400; `answers` says whether the
  // terminal answers position requests (it answers the probe either way).
  void call(uint32_t real_bps, bool hidden, bool answers) {
    kit.install();
    kit.line_bps = real_bps;
    kit.line_hidden = hidden;
    kit.answers_position = answers;
    input_reset();
    screen_take_over();
    kit.queue("\x1b[?1;2c", 20);
    term_probe();
    screen_clear(ATTR_DEFAULT);
    put_text(1, 1, "A full first screen", 0x1F);
    fill_rect(1, 2, 80, 22, 177, 0x13);
    screen_flush();
  }
  void TearDown() override {
    input_reset();
    kit.uninstall();
  }

  // The screen's loop: idle frames every tick until a key, whose answer
  // keeps the animation where the caller last saw it, then idle again.
  // Returns, for each key, how long from its arrival until its answer was
  // through the line.
  std::vector<uint64_t> play(uint64_t until_ms, std::vector<uint64_t> key_times) {
    std::vector<uint64_t> answered;
    for (uint64_t t : key_times) kit.arrive_at(t, "x");
    uint64_t deadline = 0;
    int step = 0, shown = 0, keys = 0;
    while (kit.now < until_ms) {
      const int key = read_key(tick_wait(deadline, TICK_MS));
      step += tick_count(deadline, TICK_MS);
      if (key == 'x') {
        const uint64_t at = kit.now;
        draw_step(shown);
        draw_answer(++keys);
        screen_flush_answer();
        answered.push_back(kit.line_idle_at() - at);
        continue;
      }
      draw_step(step);
      if (screen_flush_frame(SCREEN_FRAME_IDLE)) shown = step;
    }
    return answered;
  }
  static std::string without_requests(std::string s) {
    const std::string request = KIT_POSITION_REQUEST;
    for (size_t at; (at = s.find(request)) != std::string::npos;) s.erase(at, request.size());
    return s;
  }
};

TEST_F(Pacing, BehindAHiddenSlowLineFramesAreDroppedAndAKeysAnswerIsThroughInTime) {
  struct Case {
    uint32_t bps;
    uint64_t goal_ms;  // a key's answer after long idling
  } const cases[] = {{2400, 2000}, {9600, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    call(c.bps, true, true);
    const uint64_t start = kit.now;
    // The first screen's own time, and half a second.
    const uint64_t repaint_ms = kit.line_idle_at() - start;
    std::vector<uint64_t> keys;
    for (int i = 0; i < 12; i++) keys.push_back(start + repaint_ms + 30000 + 10000 * i + 37 * i);
    const ScreenFrameCounts before = screen_frame_counts();
    const auto answered = play(keys.back() + 5000, keys);
    const ScreenFrameCounts after = screen_frame_counts();

    const KitPaceState pace = kit_pace_state();
    EXPECT_TRUE(pace.slow) << "the answers never showed the slow line";
    EXPECT_GE(pace.rate, c.bps / 10 / 2);
    EXPECT_LE(pace.rate, c.bps / 10 + 1);
    EXPECT_TRUE(screen_line_slow());
    ASSERT_EQ(answered.size(), keys.size());
    for (uint64_t ms : answered) EXPECT_LE(ms, c.goal_ms);
    EXPECT_GT(after.dropped - before.dropped, 0u) << "no frame was ever dropped";
    EXPECT_GT(after.sent - before.sent, 100u) << "the animation stood still";
  }
}

TEST_F(Pacing, AtMostAboutOneFrameIsEverOnTheWay) {
  call(2400, true, true);
  const uint64_t start = kit.line_idle_at();
  uint64_t worst = 0;
  // Samples the hidden line's queue at every tick of a minute of idling.
  for (uint64_t t = start + 1000; t < start + 60000; t += 1000) {
    play(t, {});
    const size_t queued = kit.line_queue();
    if (queued > worst) worst = queued;
  }
  EXPECT_LE(worst, SCREEN_IDLE_FRAME_MAX + SCREEN_FRAME_SLACK + sizeof KIT_POSITION_REQUEST);
}

TEST_F(Pacing, ASilentTerminalAndAFullSpeedLineGetWhatTheyGotWithoutAsking) {
  struct Case {
    const char* what;
    uint32_t bps;
    bool hidden, answers;
  } const cases[] = {
      {"a terminal that never answers, behind a slow line", 2400, true, false},
      {"a full-speed line whose terminal answers", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string with_asking, without;
    for (bool asking : {true, false}) {
      call(c.bps, c.hidden, c.answers);
      if (!asking) kit_pace_by_answers(false);
      const uint64_t start = kit.now;
      play(start + 60000, {start + 20000, start + 40000});
      (asking ? with_asking : without) = without_requests(kit.take_sent());
      if (asking) {
        EXPECT_GT(kit.position_requests, 0u);
        EXPECT_FALSE(kit_pace_state().slow);
        EXPECT_EQ(kit_line_rate(), 0u);
        EXPECT_EQ(kit_pace_state().asking, c.answers) << "a silent terminal is asked on and on";
      }
    }
    const std::string& stripped = with_asking;
    size_t differ = 0;
    while (differ < stripped.size() && differ < without.size() && stripped[differ] == without[differ]) differ++;
    EXPECT_TRUE(stripped == without) << "the output changed beyond the requests at byte " << differ
                                     << " of " << without.size() << " (" << stripped.size() << " asking)";
  }
}

// An animation that reads no input between its frames (a move playing out):
// the answers that come meanwhile still count, and the keys typed around
// them reach the game afterwards, whole and in order.
TEST_F(Pacing, AnAnimationThatReadsNoInputStillGetsItsAnswersAndLosesNoKey) {
  call(0, false, true);
  read_key(0);  // the first screen's answer
  const uint64_t start = kit.now;
  kit.arrive_at(start + 500, "\x1b[A");
  kit.arrive_at(start + 900, "q");
  int sent = 0;
  for (int frame = 0; frame < 30; frame++) {
    draw_step(frame);
    sent += screen_flush_frame(SCREEN_FRAME_ANIMATION);
    sleep_ms(60);
  }
  EXPECT_EQ(sent, 30) << "a full-speed line dropped frames of an animation";
  EXPECT_GE(kit_pace_state().answers, 25u);
  EXPECT_EQ(read_key(0), KEY_UP);
  EXPECT_EQ(read_key(0), 'q');
  EXPECT_EQ(read_key(0), KEY_NONE);
}

TEST_F(Pacing, APositionReportIsAnAnswerOnlyWhileARequestIsOut) {
  kit.install();
  input_reset();
  kit_pace_by_answers(true);  // the first request goes out at once
  ASSERT_TRUE(kit_position_request_outstanding());
  kit.queue("\x1b[3;1R");
  EXPECT_EQ(read_key(0), KEY_NONE);
  EXPECT_FALSE(kit_position_request_outstanding());
  EXPECT_EQ(kit_pace_state().answers, 1u);
  // Nothing asked: the bytes are what they always were (Shift+F3 is no key
  // of the game, an arrow after it is).
  kit.queue("\x1b[1;2R\x1b[A");
  EXPECT_EQ(read_key(0), KEY_UP);
  EXPECT_EQ(kit_pace_state().answers, 1u);
  // Asked again after output: the next report is the answer, and a key
  // behind it still comes.
  kit_send("abc", 3, false);
  ASSERT_TRUE(kit_position_request_outstanding());
  kit.queue("\x1b[5;9R\x1b[B");
  EXPECT_EQ(read_key(0), KEY_DOWN);
  EXPECT_FALSE(kit_position_request_outstanding());
  EXPECT_EQ(kit_pace_state().answers, 2u);

  // While one is out, an answer waiting, or the start of one still coming,
  // is no key waiting for a screen; a key is, also with an answer before it.
  struct Waiting {
    const char* what;
    std::string bytes, rest;  // the rest comes a little later
    bool pending;
    int key;  // what the next read gives
    bool answer;
  } const waiting[] = {
      {"a whole answer", "\x1b[7;1R", "", false, KEY_NONE, true},
      {"the start of one", "\x1b[7;", "1R", false, KEY_NONE, true},
      {"a key", "\x1b[A", "", true, KEY_UP, false},
      {"an answer, then a key", "\x1b[7;1Rq", "", true, 'q', true},
  };
  for (const Waiting& w : waiting) {
    SCOPED_TRACE(w.what);
    kit_send("abc", 3, false);
    ASSERT_TRUE(kit_position_request_outstanding());
    const unsigned long answers = kit_pace_state().answers;
    kit.queue(w.bytes);
    EXPECT_EQ(input_pending(), w.pending);
    if (!w.rest.empty()) kit.queue(w.rest, 50);
    EXPECT_EQ(read_key(200), w.key);
    EXPECT_EQ(kit_pace_state().answers - answers, w.answer ? 1u : 0u);
    kit.script.clear();
  }
  kit.uninstall();
}

}  // namespace
