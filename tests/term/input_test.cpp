// The input decoder and the timed waits, driven through the fake kit's
// scripted bytes and virtual clock: every key of the key table, the timing
// rules around ESC, mouse reports, terminal answers, hang-up and pacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_kit.h"
#include "input.h"

using namespace std::string_literals;

namespace {

class InputTest : public ::testing::Test {
 protected:
  FakeKit kit;

  void SetUp() override {
    kit.install();
    input_reset();
  }
  void TearDown() override {
    input_reset();
    kit.uninstall();
  }

  // Every key the decoder makes of the scripted input, until it falls silent.
  std::vector<int> keys() {
    std::vector<int> out;
    for (int k; (k = read_key(3000)) != 0;) out.push_back(k);
    return out;
  }
  std::vector<int> keys_from(const std::string& bytes) {
    kit.queue(bytes);
    return keys();
  }
};

std::string bracket(const std::string& s) { return "\x1b[" + s; }

struct KeyCase {
  std::string bytes;
  std::vector<int> want;
};

TEST_F(InputTest, KeyTableSequences) {
  const KeyCase cases[] = {
      // printable bytes are themselves
      {"a", {'a'}}, {" ", {' '}}, {"~", {'~'}}, {"Zz9", {'Z', 'z', '9'}},
      // cursor keys in both the normal and the application forms
      {"\x1b[A", {KEY_UP}}, {"\x1bOA", {KEY_UP}},
      {"\x1b[B", {KEY_DOWN}}, {"\x1bOB", {KEY_DOWN}},
      {"\x1b[D", {KEY_LEFT}}, {"\x1bOD", {KEY_LEFT}},
      {"\x1b[C", {KEY_RIGHT}}, {"\x1bOC", {KEY_RIGHT}},
      {"\x1b[H", {KEY_HOME}}, {"\x1bOH", {KEY_HOME}}, {"\x1b[1~", {KEY_HOME}}, {"\x1b[7~", {KEY_HOME}},
      {"\x1b[F", {KEY_END}}, {"\x1b[K", {KEY_END}}, {"\x1bOF", {KEY_END}},
      {"\x1b[4~", {KEY_END}}, {"\x1b[8~", {KEY_END}},
      {"\x1b[5~", {KEY_PGUP}}, {"\x1b[6~", {KEY_PGDN}}, {"\x1b[3~", {KEY_DELETE}},
      {"\r", {KEY_ENTER}}, {"\n", {KEY_ENTER}},
      {"\x08", {KEY_BACKSPACE}}, {"\x7f", {KEY_BACKSPACE}},
      {"\t", {KEY_TAB}}, {"\x1b[Z", {KEY_TAB}},
      {"\x1b[11~", {KEY_F1}}, {"\x1bOP", {KEY_F1}},
      // modifiers are ignored
      {"\x1b[1;5A", {KEY_UP}}, {"\x1b[3;2~", {KEY_DELETE}},
      // DOS extended-key prefixes
      {"\0\x48"s, {KEY_UP}}, {"\xe0\x50", {KEY_DOWN}}, {"\0\x3b"s, {KEY_F1}},
      // ESC followed by an ordinary byte is Escape, then that byte
      {"\x1bx", {KEY_ESCAPE, 'x'}}, {"\x1b\x1b[A", {KEY_ESCAPE, KEY_UP}},
      // unknown or malformed sequences are consumed without keys
      {"\x1b[2~", {}}, {"\x1b[99~", {}}, {"\x1b[~", {}}, {"\x1bOQ", {}}, {"\x1b[Q", {}},
      {"\x1b[1 q", {}}, {"\x1b[1;2>3c", {}}, {"\x1b[1M", {}}, {"\x01\x02\x1a\xff", {}},
      {"\x1b[>0;1c", {}},
      // an over-long sequence is skipped to its final byte
      {bracket(std::string(50, '1') + "Az"), {'z'}},
      {bracket(std::string(38, '1') + "~q"), {'q'}},
      // a thirteenth parameter and more overwrite the twelfth
      {bracket("1;2;3;4;5;6;7;8;9;10;11;12;13;14~"), {KEY_HOME}},
      {bracket("3;1;1;1;1;1;1;1;1;1;1;1;1;1~"), {KEY_DELETE}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(keys_from(c.bytes), c.want) << "bytes \"" << c.bytes << "\"";
    input_reset();
  }
}

TEST_F(InputTest, ScanCodesFromTheLocalKeyboard) {
  const struct {
    unsigned char scan;
    int want;
  } cases[] = {
      {72, KEY_UP},   {80, KEY_DOWN}, {75, KEY_LEFT},  {77, KEY_RIGHT},
      {71, KEY_HOME}, {79, KEY_END},  {73, KEY_PGUP},  {81, KEY_PGDN},
      {83, KEY_DELETE}, {1, KEY_ESCAPE}, {59, KEY_F1},
      {60, 0}, {84, 0}, {0, 0}, {200, 0},
  };
  for (const auto& c : cases) {
    kit.queue_scan(c.scan);
    kit.queue("k");
    std::vector<int> want;
    if (c.want) want.push_back(c.want);
    want.push_back('k');
    EXPECT_EQ(keys(), want) << "scan " << (int)c.scan;
  }
}

TEST_F(InputTest, LineEndings) {
  const KeyCase cases[] = {
      {"\r\n", {KEY_ENTER}},
      {"\r\0"s, {KEY_ENTER}},
      {"\r\0a"s, {KEY_ENTER, 'a'}},
      {"\n", {KEY_ENTER}},
      {"\n\n", {KEY_ENTER, KEY_ENTER}},
      {"\r\r", {KEY_ENTER, KEY_ENTER}},
      {"\r\n\n", {KEY_ENTER, KEY_ENTER}},
      {"\ra\n", {KEY_ENTER, 'a', KEY_ENTER}},
      {"\r\0\x48"s, {KEY_ENTER, 'H'}},  // the NUL of CR NUL is no DOS prefix
      {"\0\x48"s, {KEY_UP}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(keys_from(c.bytes), c.want);
    input_reset();
  }
}

TEST_F(InputTest, LoneEscapeAfterExactly350ms) {
  kit.queue("\x1b");
  uint64_t t0 = now_ms();
  EXPECT_EQ(read_key(5000), KEY_ESCAPE);
  EXPECT_EQ(now_ms() - t0, 350u);
  EXPECT_EQ(input_escape_time(), t0 + 350);
  // A key typed after the lone ESC forgets it.
  kit.queue("q");
  EXPECT_EQ(read_key(100), 'q');
  EXPECT_EQ(input_escape_time(), 0u);
}

// ESC, then "[A" after a pause: within 2 s of the Escape being reported
// (350 ms after the ESC arrived) the "[A" still means Up.
TEST_F(InputTest, SequenceSplitAfterEscape) {
  const struct {
    uint64_t pause_ms;
    std::vector<int> want;
  } cases[] = {
      {349, {KEY_UP}},
      {351, {KEY_ESCAPE, KEY_UP}},
      {1000, {KEY_ESCAPE, KEY_UP}},
      {350 + 1999, {KEY_ESCAPE, KEY_UP}},
      {350 + 2000, {KEY_ESCAPE, '[', 'A'}},
      {2500, {KEY_ESCAPE, '[', 'A'}},
  };
  for (const auto& c : cases) {
    kit.queue("\x1b");
    kit.queue("[A", c.pause_ms);
    EXPECT_EQ(keys(), c.want) << "pause " << c.pause_ms;
    input_reset();
  }
}

TEST_F(InputTest, IncompleteSequencesGiveEscapeThenTheirBytes) {
  const KeyCase cases[] = {
      {"\x1b[", {KEY_ESCAPE, '['}},
      {"\x1bO", {KEY_ESCAPE, 'O'}},
  };
  for (const KeyCase& c : cases) {
    uint64_t t0 = now_ms();
    EXPECT_EQ(keys_from(c.bytes), c.want);
    // 120 ms for the missing rest, then the 3 s of silence that ends keys()
    EXPECT_EQ(now_ms() - t0, 120u + 3000u);
    input_reset();
  }
  // A late "[" that turns out to be alone is the bracket key.
  kit.queue("\x1b");
  kit.queue("[", 1000);
  EXPECT_EQ(keys(), (std::vector<int>{KEY_ESCAPE, '['}));
  // The sysop's key pressed right after ESC is kept.
  kit.queue("\x1b");
  kit.queue_scan(72);
  EXPECT_EQ(keys(), (std::vector<int>{KEY_ESCAPE, KEY_UP}));
  kit.queue("\x1bO");
  kit.queue_scan(80);
  EXPECT_EQ(keys(), (std::vector<int>{KEY_ESCAPE, 'O', KEY_DOWN}));
}

TEST_F(InputTest, MouseReports) {
  const struct {
    std::string bytes;
    MouseState want;
  } cases[] = {
      {"\x1b[<0;10;5M", {10, 5, 0, true, false, false, 0}},
      {"\x1b[<0;10;5m", {10, 5, 0, false, true, false, 0}},
      {"\x1b[<64;10;5M", {10, 5, -1, false, false, false, -1}},
      {"\x1b[<65;11;6M", {11, 6, -1, false, false, false, +1}},
      {"\x1b[<32;10;5M", {10, 5, 0, false, false, true, 0}},
      {"\x1b[<2;80;24M", {80, 24, 2, true, false, false, 0}},
      {"\x1b[<3;1;1M", {1, 1, -1, false, true, false, 0}},
      {"\x1b[<35;3;4M", {3, 4, -1, false, false, true, 0}},
      {"\x1b[M\x20\x2a\x25", {10, 5, 0, true, false, false, 0}},  // X10 press
      {"\x1b[M\x23\x2a\x25", {10, 5, -1, false, true, false, 0}},  // X10 release
      {"\x1b[M\x61\x21\x21", {1, 1, -1, false, false, false, +1}},  // X10 wheel down
  };
  for (const auto& c : cases) {
    ASSERT_EQ(keys_from(c.bytes), std::vector<int>{KEY_MOUSE}) << c.bytes;
    EXPECT_EQ(mouse.x, c.want.x) << c.bytes;
    EXPECT_EQ(mouse.y, c.want.y) << c.bytes;
    EXPECT_EQ(mouse.button, c.want.button) << c.bytes;
    EXPECT_EQ(mouse.pressed, c.want.pressed) << c.bytes;
    EXPECT_EQ(mouse.released, c.want.released) << c.bytes;
    EXPECT_EQ(mouse.motion, c.want.motion) << c.bytes;
    EXPECT_EQ(mouse.wheel, c.want.wheel) << c.bytes;
  }
  // Broken reports are consumed without a key.
  const KeyCase broken[] = {
      {"\x1b[<0;10M", {}},
      {"\x1b[M\x1f\x2a\x25", {}},
      {"\x1b[M\x20\x20\x25", {}},
  };
  for (const KeyCase& c : broken) EXPECT_EQ(keys_from(c.bytes), c.want) << c.bytes;
}

TEST_F(InputTest, StringsAreSwallowed) {
  const KeyCase cases[] = {
      {"\x1b]" + std::string(5000, 'x') + "\x07" + "a", {'a'}},
      {"\x1b]0;title\x1b\\b", {'b'}},
      {"\x1b_SyncTERM:Q;midi\x1b\\", {}},
      {"\x1bPq#0;2;0;0;0\x1b\\c", {'c'}},
      {"\x1bX\x1bY\x1b\\d", {'d'}},  // ESC not followed by "\" stays inside
      {"\x1b^pm\x07", {}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(keys_from(c.bytes), c.want);
    input_reset();
  }
  // A string that stops arriving is given up after 120 ms of silence.
  kit.queue("\x1b]unterminated");
  kit.queue("z", 200);
  EXPECT_EQ(keys(), std::vector<int>{'z'});
}

TEST_F(InputTest, TerminalAnswersAreRecorded) {
  EXPECT_EQ(keys_from("\x1b[=67;84;101;114;109;1;316c"), std::vector<int>{});
  const TermReplies& r = term_replies();
  EXPECT_TRUE(r.da_seen);
  EXPECT_TRUE(r.is_cterm);
  EXPECT_EQ(r.cterm_major, 1);
  EXPECT_EQ(r.cterm_minor, 316);

  input_reset();
  keys_from("\x1b[=67;84;101;114;109c");
  EXPECT_TRUE(r.is_cterm);
  EXPECT_EQ(r.cterm_major, 0);
  EXPECT_EQ(r.cterm_minor, 0);

  input_reset();
  keys_from("\x1b[=1;2;3;4;5;6;7c\x1b[=67;84c");
  EXPECT_FALSE(r.da_seen);
  EXPECT_FALSE(r.is_cterm);

  input_reset();
  keys_from("\x1b[?1;2c");
  EXPECT_TRUE(r.da_seen);
  EXPECT_FALSE(r.is_cterm);

  input_reset();
  keys_from("\x1b[<0;1;2;4c");
  EXPECT_TRUE(r.caps_seen);
  EXPECT_TRUE(r.cap_2);
  EXPECT_FALSE(r.cap_3);
  EXPECT_TRUE(r.cap_4);
  EXPECT_FALSE(r.cap_7);
  keys_from("\x1b[<0;3;7c");
  EXPECT_TRUE(r.cap_3 && r.cap_7 && r.cap_2);  // stays set once seen

  input_reset();
  keys_from("\x1b[<1;3c");
  EXPECT_FALSE(r.caps_seen);
  EXPECT_FALSE(r.cap_3);

  input_reset();
  keys_from("\x1b[=7;102;1n");
  EXPECT_EQ(r.midi_reply, 1);
  keys_from("\x1b[=7;102;0n");
  EXPECT_EQ(r.midi_reply, 0);
  keys_from("\x1b[=7;2;5n");
  EXPECT_EQ(r.audio_status_count, 1);
  EXPECT_EQ(r.audio_status[0], 2);
  EXPECT_EQ(r.audio_status[1], 5);
  keys_from("\x1b[=7;16;9n\x1b[=7;3n\x1b[=6;1;1n");
  EXPECT_EQ(r.audio_status_count, 1);
  EXPECT_EQ(r.audio_status[1], 5);

  // Long parameters stop growing instead of overflowing; extra parameters
  // land on the twelfth; a reply of 40 bytes or more is abandoned.
  input_reset();
  keys_from("\x1b[=67;84;101;114;109;99999999;1c");
  EXPECT_TRUE(r.is_cterm);
  EXPECT_EQ(r.cterm_major, 9999999);
  EXPECT_EQ(r.cterm_minor, 1);
  input_reset();
  keys_from("\x1b[=67;84;101;114;109;1;316;1;2;3;4;5;6c");
  EXPECT_EQ(r.cterm_major, 1);
  EXPECT_EQ(r.cterm_minor, 316);
  input_reset();
  EXPECT_EQ(keys_from("\x1b[=67;84;101;114;109;1;316;1;2;3;4;5;6;7;8c!"), std::vector<int>{'!'});
  EXPECT_FALSE(r.is_cterm);
}

TEST_F(InputTest, PushbackQueue) {
  EXPECT_TRUE(input_put_back('b'));
  EXPECT_TRUE(input_put_back('a'));  // the front: read first
  EXPECT_EQ(keys(), (std::vector<int>{'a', 'b'}));

  EXPECT_TRUE(input_put_back(INPUT_SCAN_BASE + 72));
  EXPECT_TRUE(input_put_back(-1));  // as if nothing had arrived
  EXPECT_EQ(read_key(0), 0);
  EXPECT_EQ(read_key(0), KEY_UP);

  for (int i = 0; i < INPUT_PUSHBACK_CAPACITY; i++) EXPECT_TRUE(input_put_back('0' + i % 10));
  EXPECT_FALSE(input_put_back('!'));
  EXPECT_EQ(input_pushback_count(), INPUT_PUSHBACK_CAPACITY);
  std::vector<int> got = keys();
  ASSERT_EQ(got.size(), (size_t)INPUT_PUSHBACK_CAPACITY);
  EXPECT_EQ(got.front(), '0' + 63 % 10);
  EXPECT_EQ(got.back(), '0');

  input_put_back('x');
  input_put_back('y');
  drain_input(0, false);
  EXPECT_EQ(input_pushback_count(), 0);
}

TEST_F(InputTest, WaitKeySkipsMotionAndReleases) {
  int hook_calls = 0;
  input_set_idle_hook([](void* ctx) { ++*static_cast<int*>(ctx); }, &hook_calls);
  kit.queue("\x1b[<32;4;4M\x1b[<35;5;5M\x1b[<0;6;6m");
  kit.queue("\x1b[<0;7;8M", 1000);
  uint64_t t0 = now_ms();
  EXPECT_EQ(wait_key(-1), KEY_MOUSE);
  EXPECT_TRUE(mouse.pressed);
  EXPECT_EQ(mouse.x, 7);
  EXPECT_EQ(mouse.y, 8);
  EXPECT_EQ(now_ms() - t0, 1000u);
  EXPECT_GE(hook_calls, 5);  // at least once per 200 ms slice

  kit.queue("\x1b[<65;1;1M");
  EXPECT_EQ(wait_key(500), KEY_MOUSE);
  EXPECT_EQ(mouse.wheel, 1);
}

TEST_F(InputTest, WaitKeyTimesOutInSlices) {
  int hook_calls = 0;
  input_set_idle_hook([](void* ctx) { ++*static_cast<int*>(ctx); }, &hook_calls);
  uint64_t t0 = now_ms();
  EXPECT_EQ(wait_key(1000), 0);
  EXPECT_EQ(now_ms() - t0, 1000u);
  EXPECT_EQ(hook_calls, 5);
  EXPECT_EQ(wait_key(0), 0);
  EXPECT_EQ(now_ms() - t0, 1000u);
  kit.queue("y", 450);
  EXPECT_EQ(wait_key(1000), 'y');
  EXPECT_EQ(now_ms() - t0, 1450u);
}

TEST_F(InputTest, HangUpEndsEveryRead) {
  kit.queue("abc");
  kit.hang_up_after(0);
  EXPECT_EQ(read_key(100), KEY_HANGUP);
  EXPECT_EQ(read_key(0), KEY_HANGUP);
  EXPECT_EQ(wait_key(-1), KEY_HANGUP);
  EXPECT_EQ(wait_key(500), KEY_HANGUP);
  EXPECT_FALSE(connection_alive());
}

TEST_F(InputTest, HangUpDuringAWait) {
  kit.hang_up_after(600);
  uint64_t t0 = now_ms();
  EXPECT_EQ(read_key(5000), KEY_HANGUP);
  // Noticed within one read slice of the loss, long before the time-out.
  EXPECT_GE(now_ms() - t0, 600u);
  EXPECT_LE(now_ms() - t0, 600u + 250u);
}

TEST_F(InputTest, SessionKind) {
  EXPECT_FALSE(is_local());
  EXPECT_TRUE(connection_alive());
  kit.install(true);
  EXPECT_TRUE(is_local());
  EXPECT_TRUE(connection_alive());
}

// A stdio door whose BBS reports line speed 0 still has a caller on the
// other end: the end of their input is a hang-up every loop sees.
TEST_F(InputTest, ACallerAtLineSpeedZeroStillHangsUp) {
  kit_control().line_speed = 0;
  EXPECT_FALSE(is_local());
  kit.hang_up_after(300);
  EXPECT_EQ(read_key(5000), KEY_HANGUP);
  EXPECT_FALSE(connection_alive());
}

TEST_F(InputTest, TypeaheadIsDroppedButAnswersAndTheHangUpStay) {
  // Keys and a terminal answer already waiting; a key that comes later.
  kit.queue("ab\x1b[A\x1b[=67;84;101;114;109;1;316c\r\n");
  kit.queue("z", 500);
  EXPECT_TRUE(input_pending());
  input_discard_typeahead();
  EXPECT_FALSE(input_pending());
  EXPECT_TRUE(term_replies().is_cterm) << "the answer was still read";
  EXPECT_EQ(keys(), std::vector<int>{'z'});

  kit.queue("abc");
  kit.hang_up_after(0);
  input_discard_typeahead();
  EXPECT_EQ(read_key(0), KEY_HANGUP);
}

TEST_F(InputTest, TheIdleLimitCountsFromTheCallersLastKey) {
  const uint64_t t0 = now_ms();
  EXPECT_EQ(input_last_key_ms(), t0) << "before any key: from the first asking";
  EXPECT_EQ(input_idle_left_ms(), INPUT_IDLE_LIMIT_MS);
  kit.queue("x", 1000);
  kit.queue("\x1b[=67;84;101;114;109;1;316c", 1000);  // an answer is no key
  EXPECT_EQ(read_key(5000), 'x');
  EXPECT_EQ(read_key(5000), KEY_NONE);
  EXPECT_EQ(input_last_key_ms(), t0 + 1000);
  EXPECT_EQ(input_idle_left_ms(), INPUT_IDLE_LIMIT_MS - (int)(now_ms() - t0 - 1000));
  sleep_ms(INPUT_IDLE_LIMIT_MS);
  EXPECT_EQ(input_idle_left_ms(), 0);
}

TEST_F(InputTest, AKeyJustReadIsNoIdleTimeWhileTheClockMoves) {
  // A real clock moves between two readings; keys already waiting are read
  // without one, so their time is taken when the idle time is asked for.
  kit.ms_per_clock_read = 1;
  kit.queue("ab", 1000);
  EXPECT_EQ(read_key(5000), 'a');
  EXPECT_EQ(read_key(0), 'b');
  const int left = input_idle_left_ms();
  EXPECT_GT(left, INPUT_IDLE_LIMIT_MS - 10) << "the caller counts as idle right after a key";
  EXPECT_LE(left, INPUT_IDLE_LIMIT_MS);
}

TEST_F(InputTest, TickCountCatchesUpAtMostEightSteps) {
  const uint64_t D = kit.now + 1000;
  const struct {
    uint64_t deadline;
    uint64_t now;
    int want;
    uint64_t want_deadline;
  } cases[] = {
      {0, D, 0, D + 100},               // starts the clock
      {D, D - 1, 0, D},                 // not yet
      {D, D, 1, D + 100},               // the first interval begins
      {D, D + 99, 1, D + 100},
      {D, D + 100, 2, D + 200},
      {D, D + 750, 8, D + 800},         // seven passed, the eighth begun
      {D, D + 800, 8, D + 800 + 100},   // eight passed: start afresh from now
      {D, D + 5000, 8, D + 5000 + 100},
  };
  for (const auto& c : cases) {
    kit.now = c.now;
    uint64_t deadline = c.deadline;
    EXPECT_EQ(tick_count(deadline, 100), c.want) << "now D+" << (int64_t)(c.now - D);
    EXPECT_EQ(deadline, c.want_deadline) << "now D+" << (int64_t)(c.now - D);
  }
}

TEST_F(InputTest, TickWaitIsTheTimeToTheNextStep) {
  const uint64_t D = kit.now + 1000;
  const struct {
    uint64_t deadline;
    uint64_t now;
    int want;
  } cases[] = {
      {0, D, 90}, {D, D, 0}, {D, D + 5, 0}, {D, D - 30, 30}, {D, D - 500, 90},
  };
  for (const auto& c : cases) {
    kit.now = c.now;
    EXPECT_EQ(tick_wait(c.deadline, 90), c.want);
  }
}

TEST_F(InputTest, DrainInputStopsAfterTheAudioAnswer) {
  uint64_t t0 = now_ms();
  drain_input(1500, true);
  EXPECT_EQ(now_ms() - t0, 1500u);  // no answer: the whole time

  t0 = now_ms();
  kit.queue("abc\x1b[=7;0;1n", 400);
  kit.queue("late", 100);
  drain_input(1500, true);
  EXPECT_GE(now_ms() - t0, 400u + 250u);
  EXPECT_LT(now_ms() - t0, 400u + 250u + 50u + 1u);
  EXPECT_EQ(term_replies().audio_status_count, 1);
  EXPECT_EQ(input_pushback_count(), 0);
  EXPECT_EQ(read_key(0), 0);  // "late" was consumed too

  t0 = now_ms();
  drain_input(1500, false);
  EXPECT_EQ(now_ms() - t0, 50u + 250u);  // 250 ms after the first read
}

TEST_F(InputTest, SleepOnlyForPositiveTimes) {
  const struct {
    int ms;
    uint64_t advance;
  } cases[] = {{30, 30}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) {
    uint64_t t0 = now_ms();
    sleep_ms(c.ms);
    EXPECT_EQ(now_ms() - t0, c.advance);
  }
}

}  // namespace
