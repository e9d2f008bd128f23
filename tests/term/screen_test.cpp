// The screen grid and its flush: exact bytes for the cases callers and
// terminals depend on, and a small ANSI terminal model that replays every
// flush to check that what the caller sees always matches the grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_kit.h"
#include "screen.h"

namespace {

// A plain terminal model: auto-wrap off, the sequences the renderer may send.
// Unknown sequences fail the test, so the renderer cannot drift into bytes a
// real terminal would read differently.
struct TermModel {
  struct Pen {
    int fg = 7, bg = 0;
    bool bold = false, blink = false;
  };
  struct Shown {
    uint8_t ch = ' ';
    Pen pen;
  };
  Shown cells[SCREEN_ROWS][SCREEN_COLS];
  Pen pen;
  int row = 0, col = 0;

  static int pc_from_sgr(int code) {
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // SGR 30+i -> PC colour
    return map[code];
  }

  void clear() {
    for (auto& r : cells)
      for (auto& c : r) c = Shown{' ', pen};
  }

  void sgr(const std::vector<int>& params) {
    for (int p : params) {
      if (p == 0) pen = Pen{};
      else if (p == 1) pen.bold = true;
      else if (p == 5) pen.blink = true;
      else if (p >= 30 && p <= 37) pen.fg = pc_from_sgr(p - 30);
      else if (p >= 40 && p <= 47) pen.bg = pc_from_sgr(p - 40);
      else ADD_FAILURE() << "unexpected SGR parameter " << p;
    }
  }

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = (unsigned char)bytes[i];
      if (c != 0x1b) {
        ASSERT_FALSE(c < 32 || c == 127 || c == 255) << "control byte " << (int)c << " drawn";
        ASSERT_TRUE(row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS);
        ASSERT_FALSE(row == SCREEN_ROWS - 1 && col == SCREEN_COLS - 1)
            << "bottom-right cell written";
        cells[row][col] = Shown{c, pen};
        if (col < SCREEN_COLS - 1) col++;  // auto-wrap is off: stay at the margin
        i++;
        continue;
      }
      ASSERT_LT(i + 1, bytes.size());
      ASSERT_EQ(bytes[i + 1], '[');
      size_t j = i + 2;
      bool priv = j < bytes.size() && bytes[j] == '?';
      if (priv) j++;
      std::vector<int> params;
      int cur = -1;
      while (j < bytes.size() && (isdigit((unsigned char)bytes[j]) || bytes[j] == ';')) {
        if (bytes[j] == ';') {
          params.push_back(cur < 0 ? 0 : cur);
          cur = -1;
        } else {
          cur = (cur < 0 ? 0 : cur * 10) + (bytes[j] - '0');
        }
        j++;
      }
      if (cur >= 0) params.push_back(cur);
      ASSERT_LT(j, bytes.size());
      char fin = bytes[j];
      if (priv) {
        ASSERT_TRUE(fin == 'h' || fin == 'l') << "private final " << fin;
      } else if (fin == 'm') {
        sgr(params.empty() ? std::vector<int>{0} : params);
      } else if (fin == 'H') {
        row = params.size() > 0 ? params[0] - 1 : 0;
        col = params.size() > 1 ? params[1] - 1 : 0;
      } else if (fin == 'C') {
        col += params.empty() ? 1 : params[0];
        ASSERT_LT(col, SCREEN_COLS);
      } else if (fin == 'J') {
        ASSERT_EQ(params, std::vector<int>{2});
        clear();
      } else {
        ADD_FAILURE() << "unexpected sequence final " << fin;
      }
      i = j + 1;
    }
  }

  // Does the terminal show what the grid holds? Spaces only show their
  // background, full blocks only their foreground.
  void expect_matches_grid(bool ice, const char* when) {
    for (int y = 1; y <= SCREEN_ROWS; y++) {
      for (int x = 1; x <= SCREEN_COLS; x++) {
        if (x == SCREEN_COLS && y == SCREEN_ROWS) continue;
        Cell want = screen_cell(x, y);
        const Shown& got = cells[y - 1][x - 1];
        ASSERT_EQ(got.ch, want.ch) << when << " at " << x << "," << y;
        int want_fg = want.attr & 15, want_bg = (want.attr >> 4) & (ice ? 15 : 7);
        int got_fg = got.pen.fg | (got.pen.bold ? 8 : 0);
        int got_bg = got.pen.bg | (ice && got.pen.blink ? 8 : 0);
        if (want.ch != 219) {
          ASSERT_EQ(got_bg, want_bg) << when << " background at " << x << "," << y;
        }
        if (want.ch != ' ') {
          ASSERT_EQ(got_fg, want_fg) << when << " foreground at " << x << "," << y;
        }
      }
    }
  }
};

class ScreenTest : public ::testing::Test {
 protected:
  FakeKit kit;

  void SetUp() override {
    kit.install();
    screen_set_ice(false);
    screen_set_sync_output(false);
    screen_take_over();
    screen_flush();  // the terminal now shows the blank grid
    kit.take_sent();
  }
  void TearDown() override { kit.uninstall(); }

  std::string flush() {
    screen_flush();
    return kit.take_sent();
  }
};

// --- colour changes ---------------------------------------------------------

struct ColourCase {
  int from;  // -1 unknown
  int to;
  bool ice;
  const char* want;
};

TEST(ScreenColour, SequencesPickFullOrPartialForm) {
  const ColourCase cases[] = {
      {-1, 0x1F, false, "\x1b[0;1;37;44m"},  // unknown: always the full form
      {0x07, 0x0C, false, "\x1b[1;31m"},     // bold added, foreground changed
      {0x0C, 0x04, false, "\x1b[0;31;40m"},  // bold dropped needs a reset
      {0x07, 0x17, false, "\x1b[44m"},       // only the background
      {0x07, 0x07, false, ""},               // nothing differs
      {0x07, 0x87, false, ""},               // blink is never sent without iCE
      {0x07, 0x87, true, "\x1b[5m"},         // with iCE it is a bright background
      {0x87, 0x07, true, "\x1b[0;37;40m"},   // and dropping it needs a reset
      {-1, 0xCE, true, "\x1b[0;1;5;33;41m"},
      {0x1F, 0x9F, true, "\x1b[5m"},
      {0x0F, 0x8E, false, "\x1b[33m"},  // bright kept, blink ignored
  };
  for (const ColourCase& c : cases) {
    char out[SCREEN_COLOUR_SEQ_MAX];
    int n = screen_colour_sequence(c.from, c.to, c.ice, out, sizeof out);
    EXPECT_EQ(std::string(out, (size_t)n), c.want)
        << "from " << c.from << " to " << c.to << " ice " << c.ice;
  }
}

TEST_F(ScreenTest, FlushUsesPartialColourAfterKnownAttribute) {
  put_cell(1, 1, 'A', 0x0C);
  EXPECT_EQ(flush(), "\x1b[1;1H\x1b[1;31mA");
  put_cell(2, 1, 'B', 0x04);
  EXPECT_EQ(flush(), "\x1b[0;31;40mB");
}

// --- the flush --------------------------------------------------------------

TEST_F(ScreenTest, SecondFlushWithoutDrawingSendsNothing) {
  for (bool sync : {false, true}) {
    screen_set_sync_output(sync);
    put_text(5, 5, sync ? "sync" : "plain", 0x1E);
    std::string first = flush();
    EXPECT_FALSE(first.empty());
    if (sync) {
      EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u) << first;
      EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");
    } else {
      EXPECT_EQ(first.find("2026"), std::string::npos);
    }
    EXPECT_EQ(flush(), "") << "sync " << sync;
  }
}

TEST_F(ScreenTest, InvalidatedFlushRepaintsFromClearedTerminal) {
  screen_set_sync_output(true);
  screen_invalidate();
  std::string out = flush();
  EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[0;37;40m\x1b[2J\x1b[H", 0), 0u);
  // Every cell but the bottom-right one goes out again.
  size_t spaces = 0;
  for (char c : out) spaces += c == ' ';
  EXPECT_EQ(spaces, (size_t)(SCREEN_COLS * SCREEN_ROWS - 1));
  EXPECT_EQ(out.find("\x1b[24;80H"), std::string::npos);
  EXPECT_EQ(flush(), "");
}

TEST_F(ScreenTest, CellAtColumn80LeavesCursorUnknown) {
  put_cell(80, 1, 'X', 0x07);
  EXPECT_EQ(flush(), "\x1b[1;80HX");
  EXPECT_EQ(screen_render_state().cursor_row, -1);
  EXPECT_EQ(screen_render_state().cursor_col, -1);
  put_cell(80, 1, 'X', 0x0C);
  put_cell(1, 2, 'Y', 0x07);
  EXPECT_EQ(flush(), "\x1b[1;80H\x1b[1;31mX\x1b[2;1H\x1b[0;37;40mY");
  EXPECT_EQ(screen_render_state().cursor_row, 1);
  EXPECT_EQ(screen_render_state().cursor_col, 1);
}

TEST_F(ScreenTest, RowInOneColourIsOnePositionOneColourAndText) {
  put_text(10, 5, "HELLO", 0x1E);
  EXPECT_EQ(flush(), "\x1b[5;10H\x1b[1;33;44mHELLO");
}

TEST_F(ScreenTest, TextPastColumn80IsDroppedWithoutWrapping) {
  put_text(78, 3, "ABCDE", 0x07);
  EXPECT_EQ(screen_cell(80, 3).ch, 'C');
  EXPECT_EQ(screen_cell(1, 4).ch, ' ');
  EXPECT_EQ(flush(), "\x1b[3;78HABC");
  // The bottom row cannot take the last cell at all.
  put_text(77, 24, "wxyz", 0x07);
  EXPECT_EQ(screen_cell(79, 24).ch, 'y');
  EXPECT_EQ(screen_cell(80, 24).ch, ' ');
  EXPECT_EQ(flush(), "\x1b[24;77Hwxy");
}

TEST_F(ScreenTest, ControlCodesAreDrawnAsSpaces) {
  put_text(1, 1, "a\x1b[31mb", 0x07);
  EXPECT_EQ(screen_cell(2, 1).ch, ' ');
  EXPECT_EQ(screen_cell(3, 1).ch, '[');
  std::string out = flush();
  EXPECT_EQ(out.find('\x1b', 1), std::string::npos) << out;  // only the position

  struct {
    int code;
    bool kept;
  } const codes[] = {{0, false},  {1, true},   {6, true},    {7, false},  {9, false},
                     {10, false}, {13, false}, {15, false},  {16, true},  {25, true},
                     {26, false}, {27, false}, {28, true},   {31, true},  {127, false},
                     {128, true}, {219, true}, {254, true},  {255, false}};
  for (const auto& c : codes) {
    put_cell(40, 10, c.code, 0x07);
    EXPECT_EQ(screen_cell(40, 10).ch, c.kept ? c.code : ' ') << "code " << c.code;
    fill_rect(41, 10, 1, 1, c.code, 0x07);
    EXPECT_EQ(screen_cell(41, 10).ch, c.kept ? c.code : ' ') << "fill code " << c.code;
  }
}

TEST_F(ScreenTest, BlinkBitIsInvisibleWithoutIce) {
  put_cell(3, 3, ' ', 0x87);
  put_cell(4, 3, 'k', 0x87);
  EXPECT_EQ(flush(), "\x1b[3;4Hk");  // same look as 0x07: the space needs nothing
  put_cell(4, 3, 'k', 0x07);
  EXPECT_EQ(flush(), "");
}

TEST_F(ScreenTest, IceSendsBlinkAsBrightBackgroundAndRepaints) {
  screen_set_ice(true);
  put_cell(3, 3, ' ', 0xFF);  // a white space: must not be mistaken for "already shown"
  std::string out = flush();
  EXPECT_EQ(out.rfind("\x1b[0;37;40m\x1b[2J\x1b[H", 0), 0u);
  EXPECT_NE(out.find("\x1b[1;5;47m \x1b[0;37;40m "), std::string::npos) << out;
  TermModel model;
  model.feed(out);
  model.expect_matches_grid(true, "ice repaint");
}

TEST_F(ScreenTest, SpacesAndFullBlocksSkipInvisibleColourChanges) {
  // After 'a' in 0x1E, a space in 0x14 has the same blue background and a
  // full block in 0x0E the same yellow foreground: neither needs a colour.
  put_cell(1, 6, 'a', 0x1E);
  put_cell(2, 6, ' ', 0x14);
  put_cell(3, 6, 219, 0x0E);
  EXPECT_EQ(flush(), "\x1b[6;1H\x1b[1;33;44ma \xdb");
  EXPECT_EQ(screen_render_state().current_attr, 0x1E);
}

struct GapCase {
  const char* name;
  std::vector<Cell> between;  // cells between A (column 1) and B
  const char* want_middle;    // what the flush sends between "A" and "B"
};

TEST_F(ScreenTest, ShortGapsAreBridgedLongOnesMoved) {
  const GapCase cases[] = {
      {"four plain spaces", {{' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}}, "    "},
      {"five plain spaces", {{' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}}, "\x1b[5C"},
      {"one other colour", {{'x', 0x0C}}, "\x1b[C"},
      {"two same colour", {{'x', 7}, {'y', 7}}, "xy"},
      {"spaces of another foreground", {{' ', 0x0F}, {' ', 0x0A}, {' ', 0x0F}}, "   "},
      {"spaces of another background", {{' ', 0x17}, {' ', 0x17}}, "\x1b[2C"},
      {"one odd cell spoils it", {{' ', 7}, {'x', 0x0C}, {' ', 7}, {' ', 7}}, "\x1b[4C"},
      {"blink bit unseen", {{'x', 0x87}}, "x"},
  };
  for (const GapCase& c : cases) {
    SetUp();
    int col = 2;
    for (const Cell& cell : c.between) put_cell(col++, 1, cell.ch, cell.attr);
    put_cell(1, 10, 'z', 0x07);  // leaves the terminal's colour at 7
    flush();
    put_cell(1, 1, 'A', 0x07);
    put_cell(col, 1, 'B', 0x07);
    EXPECT_EQ(flush(), std::string("\x1b[1;1HA") + c.want_middle + "B") << c.name;
    TearDown();
  }
}

TEST_F(ScreenTest, TakeOverAndRestoreSendExactBytes) {
  put_text(1, 1, "left over", 0x4F);
  screen_take_over();
  EXPECT_EQ(kit.take_sent(), "\x1b[0;37;40m\x1b[?7l\x1b[?25l\x1b[2J\x1b[H");
  EXPECT_EQ(screen_cell(1, 1).ch, ' ');
  EXPECT_EQ(screen_cell(1, 1).attr, 0x07);
  EXPECT_FALSE(screen_render_state().valid);
  EXPECT_EQ(flush().rfind("\x1b[0;37;40m\x1b[2J\x1b[H", 0), 0u);

  screen_restore();
  EXPECT_EQ(kit.take_sent(), "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h");
  EXPECT_EQ(screen_render_state().cursor_row, -1);
  EXPECT_EQ(screen_render_state().current_attr, -1);
}

TEST_F(ScreenTest, KitNoticeOverlaysBottomRowAndForgetsCursor) {
  put_text(1, 24, "keys", 0x70);
  put_text(1, 5, "x", 0x1E);
  flush();
  ASSERT_EQ(kit_control().notice, screen_notice);
  kit_control().notice("Time is almost up: 2 minutes left.");
  EXPECT_EQ(kit.take_sent(),
            "\x1b[24;1H\x1b[0;1;33;41m Time is almost up: 2 minutes left. \x1b[0;37;40m");
  // The frame is unchanged: nothing is redrawn over the notice, and the next
  // change is positioned absolutely.
  EXPECT_EQ(flush(), "");
  put_text(2, 5, "y", 0x07);
  EXPECT_EQ(flush(), "\x1b[5;2Hy");
  std::string long_text(200, 'n');
  screen_notice(long_text.c_str());
  std::string out = kit.take_sent();
  EXPECT_EQ(out.size(), std::string("\x1b[24;1H\x1b[0;1;33;41m").size() + 78 +
                            std::string("\x1b[0;37;40m").size());
}

// A warning is seen over whatever runs: frames drawn during its few seconds,
// even full repaints, keep it; then the row goes back to the game's frame,
// through the next flush or, on a screen that only waits, the next wait.
TEST_F(ScreenTest, KitNoticeStaysAFewSecondsOverEveryFrameThenGivesTheRowBack) {
  TermModel model;
  const std::string notice = " Time is almost up: 1 minute left. ";
  auto shown_row24 = [&] {
    std::string s;
    for (int x = 0; x < (int)notice.size(); x++) s += (char)model.cells[SCREEN_ROWS - 1][x].ch;
    return s;
  };
  for (bool by_wait : {false, true}) {
    SCOPED_TRACE(by_wait ? "given back by a wait" : "given back by a flush");
    put_text(1, 24, "keys of the frame", 0x70);
    model.feed(flush());
    screen_notice("Time is almost up: 1 minute left.");
    model.feed(kit.take_sent());
    EXPECT_EQ(shown_row24(), notice);
    EXPECT_EQ(model.cells[SCREEN_ROWS - 1][1].pen.bg, COLOR_RED);
    kit.now += 4000;
    put_text(1, 24, "a new bottom row for this frame", 0x70);
    model.feed(flush());
    screen_invalidate();  // a full repaint too
    model.feed(flush());
    EXPECT_EQ(shown_row24(), notice) << "still there after 4 s";
    kit.now += 1000;
    if (by_wait)
      screen_notice_tick();
    else
      screen_flush();
    model.feed(kit.take_sent());
    model.expect_matches_grid(false, "after the notice");
    EXPECT_EQ(flush(), "") << "the row is the frame's again";
  }
}

TEST_F(ScreenTest, RawStringsGoOutUnchanged) {
  term_send_string("\x1b[c");
  EXPECT_EQ(kit.take_sent(), "\x1b[c");
}

// Random frames replayed through the terminal model: whatever the mix of
// gaps, colours, spaces and blocks, the caller sees the grid.
TEST_F(ScreenTest, EveryFlushLeavesTerminalShowingTheGrid) {
  for (bool ice : {false, true}) {
    screen_set_ice(ice);
    TermModel model;
    uint32_t seed = 12345u + (ice ? 1u : 0u);
    auto next = [&seed](uint32_t n) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed % n;
    };
    static const uint8_t glyphs[] = {' ', ' ', ' ', 219, 219, 'a', 'Z', 176, 223, 220, '#'};
    static const uint8_t attrs[] = {0x07, 0x0F, 0x1E, 0x14, 0x04, 0x0C, 0x87, 0xF0, 0x70, 0x9B};
    for (int frame = 0; frame < 60; frame++) {
      int changes = frame == 0 ? 1920 : (int)next(300);
      for (int k = 0; k < changes; k++) {
        int x = (int)next(SCREEN_COLS) + 1, y = (int)next(SCREEN_ROWS) + 1;
        put_cell(x, y, glyphs[next(sizeof glyphs)], attrs[next(sizeof attrs)]);
      }
      if (frame % 17 == 5) screen_invalidate();
      model.feed(flush());
      model.expect_matches_grid(ice, ice ? "ice frame" : "frame");
      if (HasFatalFailure()) return;
    }
  }
}

// --- animation frames on a slow line ---------------------------------------

// A frame goes out only once the line has carried the previous one; a dropped
// frame stays in the grid, so the next frame that goes out (or any plain
// flush) shows the newest picture and the terminal ends up showing the grid.
TEST_F(ScreenTest, AnimationFramesWaitForTheLineAndPlainFlushesNever) {
  kit.line_bps = 2400;  // 240 bytes a second
  TermModel model;
  const ScreenFrameCounts before = screen_frame_counts();

  put_text(1, 1, std::string(60, 'a').c_str(), 0x0F);
  EXPECT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE)) << "an idle line takes a frame";
  std::string sent = kit.take_sent();
  model.feed(sent);
  EXPECT_GE(kit.line_queue(), 60u);

  // A key's answer on the busy line keeps the animation where the caller
  // last saw it; idle frames draw the current step.
  EXPECT_EQ(screen_step_to_draw(9, 4, true), 4);
  EXPECT_EQ(screen_step_to_draw(9, 4, false), 9);

  put_text(1, 2, "dropped", 0x0E);
  EXPECT_FALSE(screen_flush_frame(SCREEN_FRAME_IDLE)) << "the line still carries the first frame";
  EXPECT_TRUE(kit.take_sent().empty());
  EXPECT_EQ(screen_shown_cell(1, 2).ch, ' ') << "a dropped frame leaves the terminal as it was";
  {
    ScreenFrameScope frame;  // a redraw handler's own flush
    EXPECT_FALSE(frame.due());
    put_text(1, 3, "also dropped", 0x0B);
    screen_flush();
    EXPECT_TRUE(kit.take_sent().empty());
  }

  // The line has carried the first frame (0.3 s) but was found busy: idle
  // frames leave it resting as long, a move's frames do not; the next frame
  // brings every change since.
  kit.now += 400;
  EXPECT_FALSE(screen_frame_due(SCREEN_FRAME_IDLE));
  EXPECT_TRUE(screen_frame_due(SCREEN_FRAME_ANIMATION));
  kit.now += 400;
  EXPECT_TRUE(screen_frame_due(SCREEN_FRAME_IDLE));
  EXPECT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE));
  model.feed(kit.take_sent());
  model.expect_matches_grid(false, "after the line caught up");

  // A plain flush (a key's answer) goes out whatever the line holds.
  put_text(1, 4, "key", 0x0A);
  screen_flush();
  EXPECT_FALSE(kit.take_sent().empty());
  const ScreenFrameCounts after = screen_frame_counts();
  EXPECT_EQ(after.sent - before.sent, 2u);
  EXPECT_EQ(after.dropped - before.dropped, 2u);
  // At full speed nothing ever rests and a key's answer is current.
  kit.line_bps = 0;
  EXPECT_EQ(screen_step_to_draw(9, 4, true), 9);
  put_text(1, 5, "idle", 0x0A);
  EXPECT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE));
  EXPECT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE));
}

// On a slow line an idle frame carries no more than the line carries in
// SCREEN_IDLE_FRAME_MS (and one cell) and the next one goes on where it
// stopped, so a part of the picture far down still arrives while the top
// changes every frame; a key's cells go out ahead of what cut frames left
// out, and a key's answer on an animated screen carries nothing else; a
// repaint is never cut; a line the kit knows to be fast gets whole frames.
TEST_F(ScreenTest, OnASlowLineIdleFramesAreCutAndAKeysCellsGoFirst) {
  kit.line_bps = 2400;
  kit_control().pace_bps = 2400;
  ASSERT_TRUE(screen_line_slow());
  // A cell costs at most a cursor move, a full colour change and itself.
  constexpr size_t CELL_MAX = 8 + SCREEN_COLOUR_SEQ_MAX + 1;
  TermModel model;
  // Twelve rows in colours that all change each step: 2 KB and more a frame.
  auto draw_picture = [](int step) {
    for (int y = 1; y <= 12; y++)
      for (int x = 1; x <= SCREEN_COLS; x++)
        put_cell(x, y, 'A' + (x + y + step) % 26, 1 + (x + y + step) % 15);
  };
  auto wait_until_due = [&] {
    for (int k = 0; k < 6000 && !screen_frame_due(SCREEN_FRAME_IDLE); k++) kit.now += 10;
    ASSERT_TRUE(screen_frame_due(SCREEN_FRAME_IDLE)) << "the line never took another frame";
  };
  put_text(10, 20, "far below", 0x0E);
  int step = 0;
  int frames_until_below = 0;
  while (model.cells[19][9].ch != 'f') {
    // Each frame carries one cell at least, and twelve rows change.
    ASSERT_LE(++frames_until_below, 12 * SCREEN_COLS + 1) << "the rows far below never reached the caller";
    draw_picture(++step);
    wait_until_due();
    ASSERT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE));
    const std::string sent = kit.take_sent();
    EXPECT_LE(sent.size(), 2400 / 10 * SCREEN_IDLE_FRAME_MS / 1000 + CELL_MAX);
    model.feed(sent);
  }
  EXPECT_GT(frames_until_below, 5) << "frames were not cut";

  // A key's answer on a screen whose idle frames go on: its own cells only.
  draw_picture(step);
  put_text(30, 23, "another key", 0x1E);
  screen_flush_answer();
  const std::string own = kit.take_sent();
  EXPECT_NE(own.find("another key"), std::string::npos);
  EXPECT_LE(own.size(), strlen("another key") + CELL_MAX);
  model.feed(own);

  // The key's answer keeps the animation's step; its own cells lead.
  draw_picture(step);
  put_text(30, 22, "the key's answer", 0x1F);
  screen_flush();
  const std::string answer = kit.take_sent();
  EXPECT_LE(answer.find("the key's answer"), CELL_MAX);
  EXPECT_GT(answer.size(), SCREEN_IDLE_FRAME_MAX) << "what cut frames left out follows";
  model.feed(answer);
  model.expect_matches_grid(false, "after the key's answer");

  // A repaint in an idle frame goes out whole.
  screen_invalidate();
  draw_picture(++step);
  wait_until_due();
  ASSERT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE));
  TermModel repainted;
  repainted.feed(kit.take_sent());
  repainted.expect_matches_grid(false, "after a repaint in an idle frame");

  // A line fast enough gets the whole frame.
  kit.line_bps = 57600;
  kit_control().pace_bps = 57600;
  EXPECT_FALSE(screen_line_slow());
  wait_until_due();
  draw_picture(++step);
  ASSERT_TRUE(screen_flush_frame(SCREEN_FRAME_IDLE));
  repainted.feed(kit.take_sent());
  repainted.expect_matches_grid(false, "after an idle frame on a fast line");
  // and a key's answer whole, as any flush.
  draw_picture(++step);
  put_text(30, 23, "a fast key", 0x1E);
  screen_flush_answer();
  repainted.feed(kit.take_sent());
  repainted.expect_matches_grid(false, "after a key's answer on a fast line");
}

// --- drawing primitives -----------------------------------------------------

TEST_F(ScreenTest, FillRectClipsAndSparesBottomRight) {
  fill_rect(-5, -5, 200, 200, '#', 0x2A);
  EXPECT_EQ(screen_cell(1, 1).ch, '#');
  EXPECT_EQ(screen_cell(80, 23).ch, '#');
  EXPECT_EQ(screen_cell(79, 24).ch, '#');
  EXPECT_EQ(screen_cell(80, 24).ch, ' ');
  screen_clear(0x07);
  fill_rect(10, 10, 0, 3, '#', 0x2A);
  fill_rect(10, 10, 3, -1, '#', 0x2A);
  EXPECT_EQ(flush(), "");
  fill_rect(79, 23, 5, 5, 'o', 0x07);
  EXPECT_EQ(screen_cell(79, 23).ch, 'o');
  EXPECT_EQ(screen_cell(80, 23).ch, 'o');
  EXPECT_EQ(screen_cell(79, 24).ch, 'o');
  EXPECT_EQ(screen_cell(80, 24).ch, ' ');
}

// A span of cells copied into the grid lands like put_cell would put each:
// clipped at both edges, never in the bottom-right corner, control codes as
// spaces (also over a span the grid already holds).
TEST_F(ScreenTest, PutCellsClipsCleansAndSparesBottomRight) {
  std::vector<Cell> span;
  for (int i = 0; i < 100; i++) span.push_back(Cell{(uint8_t)('a' + i % 26), (uint8_t)(0x10 + i % 7)});
  struct {
    int x, y, n;
  } const cases[] = {{1, 1, 80}, {-9, 2, 100}, {70, 3, 30}, {75, 24, 20}, {5, 24, 3}, {40, 0, 5},
                     {40, 25, 5}, {81, 4, 5}, {-200, 5, 100}, {3, 6, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "span at " << c.x << "," << c.y << " of " << c.n);
    screen_clear(0x07);
    put_cells(c.x, c.y, span.data(), c.n);
    for (int y = 1; y <= SCREEN_ROWS; y++)
      for (int x = 1; x <= SCREEN_COLS; x++) {
        const int i = x - c.x;
        const bool in = y == c.y && i >= 0 && i < c.n && !(x == 80 && y == 24);
        const Cell want = in ? span[(size_t)i] : Cell{' ', 0x07};
        const Cell got = screen_cell(x, y);
        ASSERT_TRUE(got.ch == want.ch && got.attr == want.attr) << "at " << x << "," << y;
      }
  }
  const Cell dirty[] = {{'o', 0x07}, {27, 0x07}, {'k', 0x07}, {0, 0x07}};
  for (int pass = 0; pass < 2; pass++) {  // the second copy meets what the first left
    put_cells(10, 10, dirty, 4);
    EXPECT_EQ(screen_cell(10, 10).ch, 'o');
    EXPECT_EQ(screen_cell(11, 10).ch, ' ');
    EXPECT_EQ(screen_cell(12, 10).ch, 'k');
    EXPECT_EQ(screen_cell(13, 10).ch, ' ');
  }
  put_cells(10, 10, nullptr, 4);
  EXPECT_EQ(screen_cell(10, 10).ch, 'o');
}

TEST_F(ScreenTest, DoubleBoxFrameAndTitle) {
  draw_double_box(3, 2, 10, 4, 0x1E, "Hi");
  const struct {
    int x, y, ch;
  } cells[] = {
      {3, 2, 201},  {12, 2, 187}, {3, 5, 200},  {12, 5, 188}, {4, 2, 205}, {11, 5, 205},
      {3, 3, 186},  {12, 4, 186}, {5, 2, ' '},  {6, 2, 'H'},  {7, 2, 'i'}, {8, 2, ' '},
      {9, 2, 205},  {4, 3, ' '},  {13, 2, ' '}, {3, 6, ' '},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(screen_cell(c.x, c.y).ch, c.ch) << c.x << "," << c.y;
  }
  EXPECT_EQ(screen_cell(3, 2).attr, 0x1E);

  // A 2x2 box is corners only; a long title stops at 79 characters.
  screen_clear(0x07);
  draw_double_box(1, 1, 2, 2, 0x07, "");
  EXPECT_EQ(screen_cell(1, 1).ch, 201);
  EXPECT_EQ(screen_cell(2, 2).ch, 188);
  std::string long_title(100, 'T');
  screen_clear(0x07);
  draw_double_box(1, 1, 80, 3, 0x07, long_title.c_str());
  EXPECT_EQ(screen_cell(3, 1).ch, ' ');
  EXPECT_EQ(screen_cell(80, 1).ch, 'T');  // " " + 78 T reach column 80
}

TEST_F(ScreenTest, CentredAndFormattedText) {
  put_text_centered(7, "abcd", 0x07);  // (80 - 4) / 2 + 1 = 39
  EXPECT_EQ(screen_cell(38, 7).ch, ' ');
  EXPECT_EQ(screen_cell(39, 7).ch, 'a');
  EXPECT_EQ(screen_cell(42, 7).ch, 'd');
  put_text_centered(8, "abc", 0x07);  // (80 - 3) / 2 + 1 = 39
  EXPECT_EQ(screen_cell(39, 8).ch, 'a');

  put_textf(1, 9, 0x07, "%d-%s", 42, "x");
  EXPECT_EQ(screen_cell(1, 9).ch, '4');
  EXPECT_EQ(screen_cell(4, 9).ch, 'x');

  put_text(-2, 10, "abcdef", 0x07);  // columns left of 1 are dropped
  EXPECT_EQ(screen_cell(1, 10).ch, 'd');
  put_text(1, 25, "nowhere", 0x07);
  put_text(1, 0, "nowhere", 0x07);
  EXPECT_EQ(screen_cell(1, 24).ch, ' ');
}

}  // namespace
