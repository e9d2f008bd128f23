// Dialogs and prompts on the fake kit's virtual clock: where message boxes and
// the confirmation sit and what they look like, how keys, clicks, time-outs
// and a lost connection answer them, word wrapping, thousands separators and
// the ticker line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog.h"
#include "draw.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"

namespace {

class DialogTest : public ::testing::Test {
 protected:
  FakeKit kit;

  void SetUp() override {
    kit.install();
    input_reset();
    screen_clear(ATTR_DEFAULT);
    click_clear();
    ticker_set_source(nullptr, nullptr);
    ticker_set_preference(nullptr);
  }
  void TearDown() override {
    ticker_set_source(nullptr, nullptr);
    ticker_set_preference(nullptr);
    input_reset();
    kit.uninstall();
  }

  // A fresh connection for one case: its input, and a lost carrier after
  // 5 s when the case asks for it.
  template <typename Case>
  void start_call(const Case& c) {
    kit.uninstall();
    kit.script.clear();
    kit.hangup_at = UINT64_MAX;
    kit.install();
    input_reset();
    if (c.hang_up) kit.hang_up_after(5000);
    if (!c.input.empty()) kit.queue(c.input, 100);
  }

  static std::string row_text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (char)screen_cell(x + i, y).ch;
    return s;
  }
};

std::string click_at(int col, int row) {
  return "\x1b[<0;" + std::to_string(col) + ";" + std::to_string(row) + "M";
}
std::string motion_at(int col, int row) {
  return "\x1b[<32;" + std::to_string(col) + ";" + std::to_string(row) + "M";
}

void expect_cell(int x, int y, int ch, int attr) {
  Cell c = screen_cell(x, y);
  EXPECT_EQ(c.ch, ch) << "at (" << x << ", " << y << ")";
  EXPECT_EQ(c.attr, attr) << "at (" << x << ", " << y << ")";
}

// A box's frame corners at (x0, y0) and its size, and its shadow: one column
// right and one row down, black.
void expect_box(int x0, int y0, int width, int height, int frame_attr) {
  const int right = x0 + width - 1, bottom = y0 + height - 1;
  expect_cell(x0, y0, BOX_TOP_LEFT, frame_attr);
  expect_cell(right, y0, BOX_TOP_RIGHT, frame_attr);
  expect_cell(x0, bottom, BOX_BOTTOM_LEFT, frame_attr);
  expect_cell(right, bottom, BOX_BOTTOM_RIGHT, frame_attr);
  expect_cell(x0 + 1, y0 + 1, ' ', 0x1F);
  expect_cell(right + 1, y0 + 1, ' ', 0x00);
  expect_cell(right + 1, bottom + 1, ' ', 0x00);
  expect_cell(x0 + 1, bottom + 1, ' ', 0x00);
  // Outside the shadow the screen is untouched.
  expect_cell(right + 1, y0, ' ', ATTR_DEFAULT);
  expect_cell(x0, bottom + 1, ' ', ATTR_DEFAULT);
  expect_cell(right + 2, y0 + 1, ' ', ATTR_DEFAULT);
}

struct BoxCase {
  const char* what;
  const char* title;
  std::vector<std::string> lines;
  bool yes_no;
  int x0, y0, width, height;
};

TEST_F(DialogTest, MessageBoxSizeAndPlace) {
  const std::string seventy(70, 'w');
  const BoxCase cases[] = {
      {"a 10-character title and short lines", "0123456789", {"twelve chars", "short"}, false,
       32, 10, 18, 6},
      {"a line of 13 reaches the title's width", "0123456789", {"thirteen char"}, false,
       31, 10, 19, 5},
      {"a 70-character line is as wide as a box gets", "T", {seventy}, true, 3, 9, 76, 7},
      {"nothing but an empty title", "", {}, false, 37, 11, 8, 4},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    screen_clear(ATTR_DEFAULT);
    std::vector<const char*> lines;
    for (const std::string& l : c.lines) lines.push_back(l.c_str());
    kit.queue(c.yes_no ? "n" : "x");
    message_box(c.title, lines.data(), (int)lines.size(), 14, c.yes_no, -1);
    expect_box(c.x0, c.y0, c.width, c.height, 0x1E);
    if (*c.title) {
      EXPECT_EQ(row_text(c.x0 + 2, c.y0, (int)strlen(c.title) + 2),
                " " + std::string(c.title) + " ");
    }
    for (size_t i = 0; i < c.lines.size(); i++) {
      const int shown = std::min((int)c.lines[i].size(), c.width - 4);
      EXPECT_EQ(row_text(c.x0 + 3, c.y0 + 2 + (int)i, shown), c.lines[i].substr(0, shown));
      EXPECT_EQ(screen_cell(c.x0 + 3, c.y0 + 2 + (int)i).attr, 0x1F);
      expect_cell(c.x0 + 3 + shown, c.y0 + 2 + (int)i,
                  c.x0 + 3 + shown == c.x0 + c.width - 1 ? BOX_VERTICAL : ' ',
                  c.x0 + 3 + shown == c.x0 + c.width - 1 ? 0x1E : 0x1F);
    }
  }
}

TEST_F(DialogTest, ALongLineIsCutInsideTheFrame) {
  const std::string line = std::string(72, 'a') + "XYZ";
  const char* lines[] = {line.c_str()};
  kit.queue("x");
  message_box("Cut", lines, 1, 15, false, -1);
  EXPECT_EQ(row_text(6, 12, 72), std::string(72, 'a'));
  expect_cell(78, 12, BOX_VERTICAL, 0x1F);
}

TEST_F(DialogTest, ButtonsSitOnTheThirdRowFromTheBottomWithClickRegions) {
  const char* lines[] = {"Leave the battle and lose this run?"};  // 35 characters
  kit.queue("y", 100);
  EXPECT_EQ(message_box("Flee", lines, 1, 12, true, -1), ANSWER_YES);
  // Width 41 at column 20, height 7 at row 9: buttons on row 13 around
  // column 40.
  expect_box(20, 9, 41, 7, 0x1C);
  EXPECT_EQ(row_text(30, 13, 9), "  [Y]es  ");
  EXPECT_EQ(screen_cell(30, 13).attr, 0x20);
  EXPECT_EQ(row_text(42, 13, 8), "  [N]o  ");
  EXPECT_EQ(screen_cell(42, 13).attr, 0x4F);
  EXPECT_EQ(click_find(30, 13), ANSWER_YES);
  EXPECT_EQ(click_find(38, 13), ANSWER_YES);
  EXPECT_EQ(click_find(39, 13), CLICK_NONE);
  EXPECT_EQ(click_find(42, 13), ANSWER_NO);
  EXPECT_EQ(click_find(49, 13), ANSWER_NO);
  EXPECT_EQ(click_find(50, 13), CLICK_NONE);
  // The box was on the wire before the wait began.
  EXPECT_NE(kit.sent.find("  [Y]es  "), std::string::npos);
}

// A key typed ahead answers a box at once, and the box costs no output: a
// flood of Escapes and answers cannot make every question a frame.
TEST_F(DialogTest, AKeyAlreadyWaitingAnswersTheBoxWithoutSendingIt) {
  const char* lines[] = {"Leave the battle and lose this run?"};
  kit.queue("n");
  EXPECT_EQ(message_box("Flee", lines, 1, 12, true, -1), ANSWER_NO);
  kit.queue("y");
  EXPECT_TRUE(confirm("Quit?"));
  EXPECT_EQ(kit.sent, "");
}

TEST_F(DialogTest, ABoxReplacesTheScreensClickRegions) {
  click_add(1, 1, 80, 7);
  const char* lines[] = {"hello"};
  kit.queue("x");
  message_box("Note", lines, 1, 15, false, -1);
  EXPECT_EQ(click_count(), 0);
}

struct AnswerCase {
  const char* what;
  std::string input;
  bool hang_up;
  int want;
};

// The Yes/No box of the previous test: Yes at columns 30-38, No at 42-49 of
// row 13.
TEST_F(DialogTest, YesNoBoxAnswers) {
  const AnswerCase cases[] = {
      {"y", "y", false, ANSWER_YES},
      {"Y", "Y", false, ANSWER_YES},
      {"n", "n", false, ANSWER_NO},
      {"N", "N", false, ANSWER_NO},
      {"Escape is No", "\x1b", false, ANSWER_NO},
      {"a lost connection is No", "", true, ANSWER_NO},
      {"other keys are ignored", "xq\r 1y", false, ANSWER_YES},
      {"a click on Yes", click_at(31, 13), false, ANSWER_YES},
      {"a click on No", click_at(49, 13), false, ANSWER_NO},
      {"a click beside the buttons is ignored", click_at(40, 13) + click_at(10, 2) + "n", false,
       ANSWER_NO},
      {"motion over a button is ignored", motion_at(31, 13) + "n", false, ANSWER_NO},
      {"a wheel step over Yes is no answer", "\x1b[<64;31;13M\x1b[<65;31;13Mn", false, ANSWER_NO},
      {"a release over Yes is no answer", "\x1b[<0;31;13mn", false, ANSWER_NO},
  };
  const char* lines[] = {"Leave the battle and lose this run?"};
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    start_call(c);
    EXPECT_EQ(message_box("Flee", lines, 1, 12, true, -1), c.want);
  }
}

TEST_F(DialogTest, PlainBoxAnswers) {
  const AnswerCase cases[] = {
      {"any key is returned as it is", "x", false, 'x'},
      {"Enter", "\r", false, KEY_ENTER},
      {"Escape", "\x1b", false, KEY_ESCAPE},
      {"a cursor key", "\x1b[A", false, KEY_UP},
      {"a click anywhere is Enter", click_at(2, 2), false, KEY_ENTER},
      {"a wheel step is Enter", "\x1b[<65;40;12M", false, KEY_ENTER},
      {"motion and releases are passed over", motion_at(40, 12) + "\x1b[<0;40;12m" + "q", false,
       'q'},
      {"a lost connection", "", true, KEY_HANGUP},
  };
  const char* lines[] = {"You found 12 shards."};
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    start_call(c);
    EXPECT_EQ(message_box("Loot", lines, 1, 14, false, -1), c.want);
  }
}

TEST_F(DialogTest, PlainBoxTimesOutButAYesNoBoxNeverDoes) {
  const char* lines[] = {"Saved."};
  uint64_t start = kit.now;
  EXPECT_EQ(message_box("Done", lines, 1, 14, false, 20000), KEY_NONE);
  EXPECT_GE(kit.now - start, 20000u);
  EXPECT_LT(kit.now - start, 20300u);

  // A key before the time-out ends it early.
  start = kit.now;
  kit.queue("k", 3000);
  EXPECT_EQ(message_box("Done", lines, 1, 14, false, 20000), 'k');
  EXPECT_LT(kit.now - start, 3300u);

  // With buttons the time-out only restarts the wait.
  start = kit.now;
  kit.queue("n", 60000);
  EXPECT_EQ(message_box("Sure", lines, 1, 14, true, 20000), ANSWER_NO);
  EXPECT_GE(kit.now - start, 60000u);
}

// No box holds the node for an absent caller: five minutes after their last
// key (typed here before the box) it is dismissed as if they had.
TEST_F(DialogTest, AnIdleCallerDismissesEveryBox) {
  const char* lines[] = {"Victory!"};
  struct Case {
    const char* what;
    int (*show)(const char* const* lines);
    int want;
  } cases[] = {
      {"a box without a time-out", [](const char* const* l) { return message_box("Won", l, 1, 10, false, -1); },
       KEY_NONE},
      {"a time-out longer than the limit",
       [](const char* const* l) { return message_box("Won", l, 1, 10, false, 900000); }, KEY_NONE},
      {"a Yes/No box is No", [](const char* const* l) { return message_box("Flee?", l, 1, 12, true, -1); },
       ANSWER_NO},
      {"confirm is No", [](const char* const*) { return confirm("Quit?") ? ANSWER_YES : ANSWER_NO; },
       ANSWER_NO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit.queue("k", 1000);
    ASSERT_EQ(read_key(5000), 'k');
    const uint64_t key_at = kit.now;
    sleep_ms(60000);  // the box comes a minute after the key
    EXPECT_EQ(c.show(lines), c.want);
    EXPECT_GE(kit.now - key_at, (uint64_t)INPUT_IDLE_LIMIT_MS);
    EXPECT_LT(kit.now - key_at, (uint64_t)INPUT_IDLE_LIMIT_MS + 300);
  }
}

TEST_F(DialogTest, WaitingRunsTheMusicServiceStep) {
  int steps = 0;
  input_set_idle_hook([](void* ctx) { ++*(int*)ctx; }, &steps);
  const char* lines[] = {"Saved."};
  message_box("Done", lines, 1, 14, false, 2000);
  // At most 200 ms between steps.
  EXPECT_GE(steps, 10);
}

TEST_F(DialogTest, ConfirmBox) {
  kit.queue("y");
  EXPECT_TRUE(confirm("Quit?"));
  // Five characters: 21 wide at column 30, rows 9-15.
  expect_box(30, 9, 21, 7, 0x1E);
  EXPECT_EQ(row_text(32, 9, 15), " Are you sure? ");
  EXPECT_EQ(row_text(33, 11, 5), "Quit?");
  EXPECT_EQ(screen_cell(33, 11).attr, 0x1F);
  EXPECT_EQ(row_text(30, 13, 9), "  [Y]es  ");
  EXPECT_EQ(row_text(42, 13, 8), "  [N]o  ");
  EXPECT_EQ(click_find(30, 13), ANSWER_YES);
  EXPECT_EQ(click_find(45, 13), ANSWER_NO);

  // A long question widens the box up to 76 and is cut to 72.
  screen_clear(ATTR_DEFAULT);
  const std::string q = std::string(72, 'q') + "CUT";
  kit.queue("n");
  EXPECT_FALSE(confirm(q.c_str()));
  expect_box(3, 9, 76, 7, 0x1E);
  EXPECT_EQ(row_text(6, 11, 72), std::string(72, 'q'));
  expect_cell(78, 11, BOX_VERTICAL, 0x1E);

  // Fifteen characters: length + 6.
  screen_clear(ATTR_DEFAULT);
  kit.queue("n");
  confirm("Abandon the run");
  expect_box(30, 9, 21, 7, 0x1E);
  screen_clear(ATTR_DEFAULT);
  kit.queue("n");
  confirm("Abandon the run?");
  expect_box(30, 9, 22, 7, 0x1E);
}

TEST_F(DialogTest, ConfirmAnswers) {
  const AnswerCase cases[] = {
      {"y", "y", false, 1},
      {"Y", "Y", false, 1},
      {"n", "n", false, 0},
      {"N", "N", false, 0},
      {"Escape is No", "\x1b", false, 0},
      {"a lost connection is No", "", true, 0},
      {"other keys are ignored", "q\r\x1b[A", true, 0},
      {"other keys are ignored before a Yes", "q\r\x1b[A" "y", false, 1},
      {"a click on Yes", click_at(35, 13), false, 1},
      {"a click on No", click_at(42, 13), false, 0},
      {"a click elsewhere is ignored", click_at(40, 13) + click_at(35, 12) + "y", false, 1},
      {"a wheel step over Yes is no answer", "\x1b[<64;35;13Mn", false, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    start_call(c);
    EXPECT_EQ(confirm("Quit?"), c.want == 1);
  }
}

// The question box is drawn once and copied back for the same question:
// whatever the grid held before, and whichever box came before, every
// question leaves the grid as drawing that box afresh over it would.
TEST_F(DialogTest, AQuestionAskedAgainLeavesTheSameCells) {
  const std::string long_q = std::string(72, 'q');
  const std::vector<std::string> questions = {"Quit?", "Quit!", "Abandon the run?", long_q + "CUT",
                                              long_q + "END", long_q + "XY"};
  // Two backgrounds that share no cell with a box (and differ everywhere).
  auto background = [](int seed) {
    for (int y = 1; y <= SCREEN_ROWS; y++)
      for (int x = 1; x <= SCREEN_COLS; x++)
        put_cell(x, y, 'A' + (x + y + seed) % 26, seed ? 0x2A : 0x5C);
  };
  auto ask = [&](const std::string& q) {
    kit.queue("n");
    EXPECT_FALSE(confirm(q.c_str()));
  };
  auto grid = [] {
    std::vector<Cell> g;
    for (int y = 1; y <= SCREEN_ROWS; y++)
      for (int x = 1; x <= SCREEN_COLS; x++) g.push_back(screen_cell(x, y));
    return g;
  };
  auto same = [](Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; };

  // Each box drawn right after a different one, over the first background.
  std::vector<std::vector<Cell>> drawn;
  background(0);
  const std::vector<Cell> first = grid();
  for (const std::string& q : questions) {
    ask(q == "Quit?" ? "Quit!" : "Quit?");
    background(0);
    ask(q);
    drawn.push_back(grid());
  }
  for (size_t a = 0; a < questions.size(); a++)
    for (size_t b = 0; b < questions.size(); b++) {
      SCOPED_TRACE(questions[a] + " then " + questions[b]);
      background(0);
      ask(questions[a]);
      background(1);
      const std::vector<Cell> under = grid();
      ask(questions[b]);
      const std::vector<Cell> got = grid();
      for (size_t i = 0; i < got.size(); i++) {
        // The box's cells where it covered the first background, the second
        // background everywhere else.
        const Cell want = same(drawn[b][i], first[i]) ? under[i] : drawn[b][i];
        ASSERT_TRUE(same(got[i], want)) << "cell " << i % 80 + 1 << "," << i / 80 + 1;
      }
      // The buttons answer clicks where they are drawn.
      const std::string row = row_text(1, 13, 80);
      EXPECT_EQ(click_find((int)row.find("[Y]es") + 1, 13), ANSWER_YES);
      EXPECT_EQ(click_find((int)row.find("[N]o") + 1, 13), ANSWER_NO);
    }
}

// --- word wrapping -----------------------------------------------------------------

struct WrapCase {
  int width;
  const char* text;
  int max_lines;
  std::vector<std::string> lines;
  const char* rest;  // what was not drawn; null when everything was
};

TEST_F(DialogTest, WrapText) {
  const WrapCase cases[] = {
      // the space right after the seventh character is no break point
      {7, "aaa bbb ccc", 5, {"aaa", "bbb ccc"}, nullptr},
      {7, "aaa bbb", 5, {"aaa bbb"}, nullptr},
      // a word longer than the line is cut hard
      {4, "abcdefghij", 5, {"abcd", "efgh", "ij"}, nullptr},
      {5, "ab abcdefgh", 5, {"ab", "abcde", "fgh"}, nullptr},
      // a space in the first position is no break point either
      {5, " abcdefg", 5, {" abcd", "efg"}, nullptr},
      // line feeds end lines; one at the start of a line is an empty line
      {10, "one\n\ntwo", 5, {"one", "", "two"}, nullptr},
      {10, "\nabc", 5, {"", "abc"}, nullptr},
      // spaces after a break and one line feed are skipped
      {3, "ab   \ncd", 5, {"ab", "cd"}, nullptr},
      // out of lines: the rest is handed back
      // "aa bb" would fit, but the break comes before the last space in it
      {5, "aa bb cc dd", 3, {"aa", "bb", "cc dd"}, nullptr},
      {3, "aa bb cc dd", 2, {"aa", "bb"}, "cc dd"},
      {10, "one\ntwo", 1, {"one"}, "two"},
      {10, "", 3, {}, nullptr},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" at width " + std::to_string(c.width));
    fill_rect(1, 1, 80, 24, '.', ATTR_DEFAULT);
    const char* rest = wrap_text(5, 3, c.width, c.text, 0x0B, c.max_lines);
    if (c.rest) {
      ASSERT_NE(rest, nullptr);
      EXPECT_STREQ(rest, c.rest);
    } else {
      EXPECT_EQ(rest, nullptr);
    }
    for (size_t i = 0; i < c.lines.size(); i++) {
      const std::string& l = c.lines[i];
      EXPECT_EQ(row_text(5, 3 + (int)i, (int)l.size() + 1), l + ".") << "line " << i;
      if (!l.empty()) {
        EXPECT_EQ(screen_cell(5, 3 + (int)i).attr, 0x0B);
      }
    }
    EXPECT_EQ(row_text(1, 3 + (int)c.lines.size(), 20), std::string(20, '.'));
  }
}

TEST_F(DialogTest, AWrappedLineDrawsAtMost99Characters) {
  // Drawn from column -30 so that the limit shows on screen: characters 31
  // to 98 land in columns 1-68 and nothing follows them.
  std::string text;
  for (int i = 0; i < 110; i++) text += (char)('A' + i % 26);
  fill_rect(1, 1, 80, 24, '.', ATTR_DEFAULT);
  EXPECT_EQ(wrap_text(-30, 5, 120, text.c_str(), 7, 3), nullptr);
  EXPECT_EQ(row_text(1, 5, 69), text.substr(31, 68) + ".");
  EXPECT_EQ(row_text(1, 6, 5), ".....");
}

// --- numbers and the ticker ----------------------------------------------------------

TEST_F(DialogTest, FormatThousands) {
  const struct {
    long long value;
    size_t size;
    const char* want;
  } cases[] = {
      {-1234567, 32, "-1,234,567"},
      {999, 32, "999"},
      {0, 32, "0"},
      {1000, 32, "1,000"},
      {-999, 32, "-999"},
      {123456, 32, "123,456"},
      {2147483647, 32, "2,147,483,647"},
      {-9223372036854775807LL - 1, 32, "-9,223,372,036,854,775,808"},
      // copying stops when the output is full
      {1234567, 4, "1,2"},
      {-1234567, 3, "-1"},
      {-5, 2, "-"},
      {5, 1, ""},
  };
  for (const auto& c : cases) {
    char out[40];
    memset(out, '#', sizeof out);
    format_thousands(c.value, out, c.size);
    EXPECT_STREQ(out, c.want) << c.value << " in " << c.size;
    EXPECT_EQ(out[c.size], '#') << "wrote past the end";
  }
}

struct FakeLobby {
  const char* line = nullptr;  // null: nothing to show
  int asked = 0;
  size_t cap = 0;
  static bool source(void* ctx, char* out, size_t cap) {
    FakeLobby* self = (FakeLobby*)ctx;
    self->asked++;
    self->cap = cap;
    if (!self->line) return false;
    snprintf(out, cap, "%s", self->line);
    return true;
  }
};

TEST_F(DialogTest, TickerLine) {
  fill_rect(1, 23, 80, 1, '#', 0x4F);
  // Until the lobby installs its source the ticker shows nothing.
  ticker_line(23);
  EXPECT_EQ(row_text(1, 23, 3), "###");

  FakeLobby lobby;
  ticker_set_source(FakeLobby::source, &lobby);
  ticker_line(23);
  EXPECT_EQ(lobby.asked, 1);
  EXPECT_EQ(lobby.cap, TICKER_TEXT_CAPACITY);
  EXPECT_EQ(row_text(1, 23, 3), "###");

  const std::string chat = "Mira @ Dark Star BBS [DSB]: " + std::string(80, 'z');
  lobby.line = chat.c_str();
  ticker_line(23);
  expect_cell(1, 23, 175, 13);
  expect_cell(2, 23, ' ', 7);
  EXPECT_EQ(row_text(3, 23, 77), chat.substr(0, 77));
  EXPECT_EQ(screen_cell(3, 23).attr, 7);
  expect_cell(80, 23, ' ', 7);

  // The player's switch: off hides it without asking the lobby; on shows it.
  int32_t pref = 0;
  ticker_set_preference(&pref);
  fill_rect(1, 23, 80, 1, '#', 0x4F);
  lobby.asked = 0;
  ticker_line(23);
  EXPECT_EQ(row_text(1, 23, 3), "###");
  EXPECT_EQ(lobby.asked, 0);
  pref = 1;
  ticker_line(23);
  expect_cell(1, 23, 175, 13);
}

TEST_F(DialogTest, TickerSurvivesASourceThatFillsItsWholeBuffer) {
  struct Greedy {
    static bool source(void*, char* out, size_t cap) {
      memset(out, 'g', cap);  // no terminating zero
      return true;
    }
  };
  ticker_set_source(Greedy::source, nullptr);
  ticker_line(23);
  EXPECT_EQ(row_text(3, 23, 77), std::string(77, 'g'));
  expect_cell(80, 23, ' ', 7);
}

}  // namespace
