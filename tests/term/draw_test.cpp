// The drawing kit: how canvas pixels become half-block cells (with and
// without iCE colours, and the neighbour rule for two bright pixels), the
// shapes, sprites and big letters on the canvas, and the widgets' cells.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"

namespace {

class DrawTest : public ::testing::Test {
 protected:
  FakeKit kit;

  void SetUp() override {
    kit.install();
    screen_set_ice(false);
    screen_clear(ATTR_DEFAULT);
    canvas_fill(0);
    popups_clear();
    click_clear();
  }
  void TearDown() override {
    screen_set_ice(false);
    kit.uninstall();
  }

  // Every lit pixel (not colour 0) of the canvas.
  static std::set<std::pair<int, int>> lit() {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < CANVAS_HEIGHT; y++)
      for (int x = 0; x < CANVAS_WIDTH; x++)
        if (canvas_pixel(x, y) != 0) out.insert({x, y});
    return out;
  }
  // The lit run of one pixel row as "first-last", "" when dark, "gap" when
  // the lit pixels are not one run.
  static std::string run(int y) {
    int first = -1, last = -1;
    for (int x = 0; x < CANVAS_WIDTH; x++)
      if (canvas_pixel(x, y) != 0) {
        if (first < 0) first = x;
        else if (last != x - 1) return "gap";
        last = x;
      }
    return first < 0 ? "" : std::to_string(first) + "-" + std::to_string(last);
  }
  // The text of row y from column x, `n` cells.
  static std::string row_text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (char)screen_cell(x + i, y).ch;
    return s;
  }
};

void expect_cell(int x, int y, int ch, int attr) {
  Cell c = screen_cell(x, y);
  EXPECT_EQ(c.ch, ch) << "at (" << x << ", " << y << ")";
  EXPECT_EQ(c.attr, attr) << "at (" << x << ", " << y << ")";
}

// --- half-block display ---------------------------------------------------------

struct HalfCase {
  int top, bottom;
  bool ice;
  int ch, attr;
};

TEST_F(DrawTest, PixelPairsBecomeHalfBlockCells) {
  const HalfCase cases[] = {
      // different colours, bottom dark: upper half block, top on bottom
      {12, 4, false, CP437_UPPER_HALF, 0x4C},
      {0, 7, false, CP437_UPPER_HALF, 0x70},
      // bottom bright, top dark: lower half block, bottom on top
      {4, 12, false, CP437_LOWER_HALF, 0x4C},
      // with iCE colours a bright background exists, so always the upper half
      {4, 12, true, CP437_UPPER_HALF, 0xC4},
      {12, 14, true, CP437_UPPER_HALF, 0xEC},
      // one colour: a dark one is a space on that background, a bright one a
      // full block without iCE colours and a space on a bright background with
      {4, 4, false, ' ', 0x47},
      {0, 0, false, ' ', 0x07},
      {12, 12, false, CP437_FULL_BLOCK, 0x0C},
      {12, 12, true, ' ', 0xC7},
      {15, 15, true, ' ', 0xF7},
  };
  for (const HalfCase& c : cases) {
    SCOPED_TRACE("top " + std::to_string(c.top) + " bottom " + std::to_string(c.bottom) +
                 (c.ice ? " ice" : ""));
    screen_set_ice(c.ice);
    canvas_fill(0);
    canvas_plot(10, 20, c.top);
    canvas_plot(10, 21, c.bottom);
    canvas_show_all();
    expect_cell(11, 11, c.ch, c.attr);
  }
}

// Two bright pixels in one cell without iCE colours: a full block whose
// colour continues the neighbour above or below. `column` lists pixel rows
// from `from` down; the cell shown is the one holding pixel rows `cell_top`
// and cell_top + 1.
struct NeighbourCase {
  const char* what;
  int from;
  std::vector<int> column;
  int cell_top;
  int colour;
};

TEST_F(DrawTest, TwoBrightPixelsFollowTheirNeighbours) {
  const NeighbourCase cases[] = {
      {"first row takes the bottom", 0, {12, 14, 0}, 0, 14},
      {"first row takes the top when the bottom continues below", 0, {12, 14, 14}, 0, 12},
      {"middle row takes the top", 19, {0, 12, 14, 0}, 20, 12},
      {"middle row takes the top when the bottom continues below", 19, {12, 12, 14, 14}, 20, 12},
      {"middle row takes the bottom when the top continues above and the bottom ends", 19,
       {12, 12, 14, 0}, 20, 14},
      {"last row always takes the top", 45, {12, 12, 14}, 46, 12},
  };
  for (const NeighbourCase& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_fill(0);
    for (size_t i = 0; i < c.column.size(); i++) canvas_plot(30, c.from + (int)i, c.column[i]);
    canvas_show_all();
    expect_cell(31, c.cell_top / 2 + 1, CP437_FULL_BLOCK, c.colour);
  }
}

TEST_F(DrawTest, PartialShowUsesTheCanvasRowsForTheNeighbourRule) {
  // Pixel rows 0-1 shown on text row 10 still count as the canvas's first
  // row; rows 46-47 shown on text row 3 as its last.
  canvas_plot(5, 0, 12);
  canvas_plot(5, 1, 14);
  canvas_plot(5, 45, 12);
  canvas_plot(5, 46, 12);
  canvas_plot(5, 47, 14);
  canvas_show(5, 1, 1, 1, 40, 10);  // py 1 lies in the pair 0-1
  canvas_show(5, 46, 1, 1, 40, 3);
  expect_cell(40, 10, CP437_FULL_BLOCK, 14);
  expect_cell(40, 3, CP437_FULL_BLOCK, 12);
}

TEST_F(DrawTest, ShowPlacesAndClipsTheRectangle) {
  canvas_rect(0, 0, 80, 48, 2);
  canvas_plot(10, 6, 4);  // text row 4 of the canvas, upper half
  // Columns 8-12 and text rows 3-4 of the canvas at cell (70, 20): what
  // would fall off the screen or off the canvas is left alone.
  put_cell(1, 1, 'x', 7);
  canvas_show(8, 4, 5, 2, 70, 20);
  expect_cell(72, 21, CP437_UPPER_HALF, 0x24);
  expect_cell(70, 20, ' ', 0x27);
  canvas_show(-3, 46, 6, 4, 1, 1);  // only canvas column 0-2 and row pair 46-47 exist
  expect_cell(1, 1, 'x', 7);
  expect_cell(4, 1, ' ', 0x27);
  expect_cell(4, 2, ' ', 0x07);
  // The whole canvas never touches the bottom-right cell.
  canvas_show_all();
  expect_cell(79, 24, ' ', 0x27);
  expect_cell(80, 24, ' ', 0x07);
}

// --- shapes -----------------------------------------------------------------------

TEST_F(DrawTest, PlotHlineAndRectClipAndIgnoreNoColour) {
  canvas_plot(-1, 0, 5);
  canvas_plot(80, 0, 5);
  canvas_plot(0, 48, 5);
  canvas_plot(3, 3, CANVAS_NO_COLOUR);
  canvas_hline(-1, 0, 79, 5);
  canvas_hline(2, 10, 5, 5);  // x1 < x0
  EXPECT_TRUE(lit().empty());
  canvas_hline(2, -20, 3, 5);
  EXPECT_EQ(run(2), "0-3");
  canvas_hline(3, 77, 200, 5);
  EXPECT_EQ(run(3), "77-79");
  canvas_rect(78, 46, 10, 10, 6);
  EXPECT_EQ(run(46), "78-79");
  EXPECT_EQ(run(47), "78-79");
  EXPECT_EQ(canvas_pixel(78, 46), 6);
  EXPECT_EQ(canvas_pixel(80, 46), CANVAS_NO_COLOUR);
}

TEST_F(DrawTest, LinesFollowBresenhamWithBothEnds) {
  canvas_line(0, 0, 5, 2, 9);
  std::set<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  EXPECT_EQ(lit(), want);

  // The error term decides a tie in favour of staying on the row.
  canvas_fill(0);
  canvas_line(0, 0, 2, 1, 9);
  EXPECT_EQ(lit(), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}}));

  canvas_fill(0);
  canvas_line(7, 7, 7, 7, 9);
  EXPECT_EQ(lit(), (std::set<std::pair<int, int>>{{7, 7}}));

  // Steep and backwards: one pixel per row.
  canvas_fill(0);
  canvas_line(3, 9, 1, 0, 9);
  EXPECT_EQ(lit().size(), 10u);
  EXPECT_EQ(canvas_pixel(3, 9), 9);
  EXPECT_EQ(canvas_pixel(1, 0), 9);

  // Clipped pixel by pixel; colour 255 draws nothing.
  canvas_fill(0);
  canvas_line(-50, 10, 200, 10, 9);
  EXPECT_EQ(run(10), "0-79");
  EXPECT_EQ(lit().size(), 80u);
  canvas_line(0, 0, 79, 47, CANVAS_NO_COLOUR);
  EXPECT_EQ(lit().size(), 80u);
}

struct TriangleCase {
  const char* what;
  int xa, ya, xb, yb, xc, yc;
  std::vector<std::pair<int, std::string>> rows;  // pixel row, expected run
};

TEST_F(DrawTest, TrianglesFillRoundedSpansRowByRow) {
  const TriangleCase cases[] = {
      {"flat top", 0, 0, 10, 0, 0, 10, {{0, "0-10"}, {5, "0-5"}, {10, "0-0"}, {11, ""}}},
      // the short edge runs at x = 3y/4: 0.75 and 1.5 round up, 2.25 down
      {"rounding at halves", 3, 4, 0, 0, 0, 4,
       {{0, "0-0"}, {1, "0-1"}, {2, "0-2"}, {3, "0-2"}, {4, "0-3"}}},
      // the same on the left side: 9.25, 8.5 and 7.75 round to 9, 9 and 8
      {"rounding on the left edge", 10, 0, 7, 4, 10, 4,
       {{0, "10-10"}, {1, "9-10"}, {2, "9-10"}, {3, "8-10"}, {4, "7-10"}}},
      {"corners in any order", 0, 4, 3, 4, 0, 0,
       {{0, "0-0"}, {1, "0-1"}, {2, "0-2"}, {3, "0-2"}, {4, "0-3"}}},
      // long edge x = -10 + 50(y+2)/52, short edge 90 - 50(y+2)/52
      {"clipped to the canvas", -10, -2, 90, -2, 40, 50,
       {{0, "0-79"}, {47, "37-43"}}},
      {"one row", 20, 5, 10, 5, 15, 5, {{5, "10-20"}, {4, ""}, {6, ""}}},
  };
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_fill(0);
    canvas_triangle(c.xa, c.ya, c.xb, c.yb, c.xc, c.yc, 13);
    for (const auto& [y, want] : c.rows) EXPECT_EQ(run(y), want) << "row " << y;
  }
}

// --- sprites ----------------------------------------------------------------------

const char* const SMALL_ROWS[] = {
    "1.a",
    "b2z",
    "f",  // a short row: the rest reads as transparent
};
const Sprite SMALL = {3, 3, SMALL_ROWS};

TEST_F(DrawTest, SpritesDrawOpaquePixelsPlainAndMirrored) {
  canvas_fill(3);
  canvas_sprite(SMALL, 10, 20, false);
  EXPECT_EQ(canvas_pixel(10, 20), 1);
  EXPECT_EQ(canvas_pixel(11, 20), 3);  // "." keeps what was there
  EXPECT_EQ(canvas_pixel(12, 20), 10);
  EXPECT_EQ(canvas_pixel(10, 21), 11);
  EXPECT_EQ(canvas_pixel(11, 21), 2);
  EXPECT_EQ(canvas_pixel(12, 21), 3);  // "z" is no colour
  EXPECT_EQ(canvas_pixel(10, 22), 15);
  EXPECT_EQ(canvas_pixel(11, 22), 3);

  canvas_fill(3);
  canvas_sprite(SMALL, 10, 20, true);
  EXPECT_EQ(canvas_pixel(10, 20), 10);
  EXPECT_EQ(canvas_pixel(12, 20), 1);
  EXPECT_EQ(canvas_pixel(10, 21), 3);
  EXPECT_EQ(canvas_pixel(12, 21), 11);
  EXPECT_EQ(canvas_pixel(12, 22), 15);
  EXPECT_EQ(canvas_pixel(10, 22), 3);

  // Clipped at the edges.
  canvas_fill(3);
  canvas_sprite(SMALL, -2, 46, false);
  EXPECT_EQ(canvas_pixel(0, 46), 10);
  EXPECT_EQ(canvas_pixel(0, 47), 3);  // "z"
}

TEST_F(DrawTest, SilhouettePaintsEveryNonDotCharacter) {
  canvas_silhouette(SMALL, 0, 0, 8);
  std::set<std::pair<int, int>> want = {{0, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}};
  EXPECT_EQ(lit(), want);
  for (const auto& [x, y] : want) EXPECT_EQ(canvas_pixel(x, y), 8);
  canvas_silhouette(SMALL, 10, 0, CANVAS_NO_COLOUR);
  EXPECT_EQ(lit(), want);
}

// --- big letters ------------------------------------------------------------------

TEST_F(DrawTest, BigTextWidth) {
  const struct {
    const char* text;
    int scale;
    int width;
  } cases[] = {{"AB", 2, 22}, {"A", 1, 5}, {"ABC", 1, 17}, {"", 3, 0}, {"GLINT", 2, 58}};
  for (const auto& c : cases) EXPECT_EQ(big_text_width(c.text, c.scale), c.width) << c.text;
}

TEST_F(DrawTest, BigTextScalesGlyphsIntoBlocks) {
  EXPECT_EQ(big_text(4, 2, "a", 2, 3, 14, CANVAS_NO_COLOUR), 10);
  const uint8_t* a = big_glyph('A');
  EXPECT_EQ(a, big_glyph('a'));
  for (int r = 0; r < 7; r++)
    for (int c = 0; c < 5; c++) {
      const int want = (a[r] >> (4 - c)) & 1 ? 14 : 0;
      for (int dy = 0; dy < 3; dy++)
        for (int dx = 0; dx < 2; dx++)
          ASSERT_EQ(canvas_pixel(4 + 2 * c + dx, 2 + 3 * r + dy), want) << "glyph row " << r << " col " << c;
    }
  EXPECT_EQ(lit().size(), 18u * 6u);  // "A" has 18 lit pixels
}

TEST_F(DrawTest, UnknownCharactersAreBlankButTakeTheirPlace) {
  EXPECT_EQ(big_text(0, 0, "?I", 1, 1, 15, CANVAS_NO_COLOUR), 11);
  EXPECT_EQ(run(0), "7-9");  // the top bar of "I" starts one glyph further right
  EXPECT_EQ(run(1), "8-8");
}

TEST_F(DrawTest, BigTextShadowLiesOneRowLowerUnderTheText) {
  big_text(0, 10, "I", 1, 1, 15, 8);
  // Row 0 of "I" is 0E, row 1 is 04: the shadow of row 0 shows beside row 1.
  EXPECT_EQ(canvas_pixel(1, 10), 15);
  EXPECT_EQ(canvas_pixel(1, 11), 8);
  EXPECT_EQ(canvas_pixel(2, 11), 15);
  EXPECT_EQ(canvas_pixel(3, 11), 8);
  EXPECT_EQ(run(17), "1-3");
  EXPECT_EQ(canvas_pixel(2, 17), 8);
  // Colour 255 leaves only the shadow.
  canvas_fill(0);
  big_text(0, 10, "I", 1, 1, CANVAS_NO_COLOUR, 8);
  EXPECT_EQ(canvas_pixel(1, 10), 0);
  EXPECT_EQ(canvas_pixel(1, 11), 8);
}

TEST_F(DrawTest, ShadedTextTakesItsColourRowByRow) {
  // Scale 1 by 2: fourteen pixel rows; leave row 1 out.
  uint8_t colours[14];
  for (int i = 0; i < 14; i++) colours[i] = (uint8_t)(i % 15 + 1);
  colours[1] = CANVAS_NO_COLOUR;
  EXPECT_EQ(big_text_shaded(20, 0, "-", 1, 2, colours, CANVAS_NO_COLOUR), 5);
  // "-" is lit only in glyph row 3, pixel rows 6 and 7.
  EXPECT_EQ(run(6), "20-24");
  EXPECT_EQ(canvas_pixel(20, 6), colours[6]);
  EXPECT_EQ(canvas_pixel(20, 7), colours[7]);
  canvas_fill(0);
  big_text_shaded(0, 0, "T", 1, 2, colours, CANVAS_NO_COLOUR);
  EXPECT_EQ(canvas_pixel(0, 0), colours[0]);
  EXPECT_EQ(canvas_pixel(0, 1), 0);
  // Without a list every row is colour 0, so only the shadow shows.
  canvas_fill(5);
  big_text_shaded(0, 0, "T", 1, 1, nullptr, 9);
  EXPECT_EQ(canvas_pixel(0, 0), 0);
  EXPECT_EQ(canvas_pixel(0, 1), 9);
}

// --- widgets -------------------------------------------------------------------------

TEST_F(DrawTest, TitleBar) {
  title_bar("Camp", "12 shards", 11);
  expect_cell(1, 1, ' ', 0x1F);
  expect_cell(2, 1, CP437_RIGHT_HALF, 0x01);
  EXPECT_EQ(row_text(3, 1, 10), "KerluGLINT");
  for (int i = 0; i < 5; i++) EXPECT_EQ(screen_cell(3 + i, 1).attr, 0x1F);
  const int glint[5] = {0x1C, 0x1E, 0x1A, 0x1B, 0x1D};
  for (int i = 0; i < 5; i++) EXPECT_EQ(screen_cell(8 + i, 1).attr, glint[i]);
  expect_cell(13, 1, CP437_VERTICAL_LINE, 0x19);
  EXPECT_EQ(row_text(15, 1, 4), "Camp");
  EXPECT_EQ(screen_cell(15, 1).attr, 0x1B);
  EXPECT_EQ(row_text(70, 1, 9), "12 shards");
  EXPECT_EQ(screen_cell(78, 1).attr, 0x1B);
  expect_cell(79, 1, ' ', 0x1F);
  expect_cell(80, 1, ' ', 0x1F);
}

TEST_F(DrawTest, KeyBarDrawsHotKeysInYellow) {
  fill_rect(1, 24, 80, 1, '#', 0x4F);
  key_bar("~Q quit ~P~g~U~p");
  expect_cell(1, 24, ' ', 7);
  EXPECT_EQ(row_text(2, 24, 12), "Q quit PgUp ");
  const int attrs[] = {14, 8, 8, 8, 8, 8, 8, 14, 14, 14, 14};
  for (int i = 0; i < 11; i++) EXPECT_EQ(screen_cell(2 + i, 24).attr, attrs[i]) << i;
  expect_cell(79, 24, ' ', 7);  // the rest of the row is cleared

  // A long text stops at column 79.
  key_bar(std::string(100, 'x').c_str());
  expect_cell(79, 24, 'x', 8);
  // A "~" at the very end draws nothing.
  key_bar("ab~");
  EXPECT_EQ(row_text(1, 24, 5), " ab  ");
}

struct MeterCase {
  int value, maximum, width;
  const char* cells;  // F full, L left half, . light shade
};

TEST_F(DrawTest, MeterShowsHalfCellsRoundedUp) {
  const MeterCase cases[] = {
      {7, 10, 5, "FFFL."},   {0, 10, 5, "....."},  {10, 10, 5, "FFFFF"}, {1, 10, 5, "L...."},
      {1, 100, 3, "L.."},    {99, 100, 3, "FFF"},  {50, 100, 4, "FF.."}, {20, 10, 2, "FF"},
      {-3, 10, 2, ".."},     {1, 0, 2, "FF"},      {0, 0, 2, ".."},
  };
  for (const MeterCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.maximum));
    screen_clear(7);
    meter(10, 5, c.width, c.value, c.maximum, 13, 5);
    for (int i = 0; i < c.width; i++) {
      switch (c.cells[i]) {
        case 'F': expect_cell(10 + i, 5, CP437_FULL_BLOCK, 13); break;
        case 'L': expect_cell(10 + i, 5, CP437_LEFT_HALF, 0x5D); break;
        default: expect_cell(10 + i, 5, CP437_LIGHT_SHADE, 5); break;
      }
    }
    expect_cell(10 + c.width, 5, ' ', 7);
  }
}

TEST_F(DrawTest, PopupsRiseFadeAndExpire) {
  popup(30, 10, 0x0C, "-%d", 42);
  popup(50, 12, 0x0A, "%s", "a text far longer than twenty-three characters");
  EXPECT_STREQ(popup_slot(1)->text, "a text far longer than ");
  // Frames 0-3 on row 10, 4-7 on row 9, ... ; dark grey in the last three.
  const int rows[14] = {10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7};
  for (int f = 0; f < 14; f++) {
    screen_clear(7);
    popups_draw();
    EXPECT_EQ(row_text(30, rows[f], 3), "-42") << "frame " << f;
    EXPECT_EQ(screen_cell(30, rows[f]).attr, f >= 11 ? 8 : 0x0C) << "frame " << f;
  }
  EXPECT_EQ(popup_slot(0)->ttl, 0);
  screen_clear(7);
  popups_draw();
  for (int y = 1; y <= 24; y++) EXPECT_EQ(row_text(30, y, 3), "   ");
}

TEST_F(DrawTest, PopupReplacesTheOneClosestToExpiryWhenAllAreBusy) {
  for (int i = 0; i < POPUP_SLOTS; i++) {
    popup(1, 20, 7, "p%d", i);
    if (i == 4 || i == 8) popups_draw();  // age everything started so far
  }
  // Slots 0-4 have aged twice, 5-8 once, 9-11 not at all.
  EXPECT_EQ(popup_slot(0)->ttl, 12);
  popup(1, 20, 7, "new");
  EXPECT_STREQ(popup_slot(0)->text, "new");
  EXPECT_EQ(popup_slot(0)->ttl, POPUP_FRAMES);
  popup(1, 20, 7, "next");
  EXPECT_STREQ(popup_slot(1)->text, "next");
  popups_clear();
  popup(1, 20, 7, "first");
  EXPECT_STREQ(popup_slot(0)->text, "first");
  EXPECT_EQ(popup_slot(1)->ttl, 0);
}

// Under each key bar, the key a click on each of its columns gives: a
// letter of the legend names a key, "." no key.
TEST_F(DrawTest, EveryKeyOfAKeyBarIsAClickRegionOverItsLabel) {
  struct Case {
    const char* bar;
    const char* clicks;  // from column 2, one letter per drawn character
    std::vector<std::pair<char, int>> legend;
  } const cases[] = {
      {"~Left/~Right board   ~Q back", "LLLL.RRRRRRRRRRR...QQQQQQ",
       {{'L', KEY_LEFT}, {'R', KEY_RIGHT}, {'Q', 'Q'}}},
      {"~1-~4 or click: switch   ~Q back", "1.4444.................QQQQQQ",
       {{'1', '1'}, {'4', '4'}, {'Q', 'Q'}}},
      {"~Enter send  ~P~g~U~p/~P~g~D~n scroll  ~/~h~e~l~p lobby  ~E~s~c back",
       "EEEEEEEEEE..UUUU.DDDDDDDDDDD...............XXXXXXXX",
       {{'E', KEY_ENTER}, {'U', KEY_PGUP}, {'D', KEY_PGDN}, {'X', KEY_ESCAPE}}},
      {"~1-~5 spells  ~P burst  ~? help", "1.55555555..PPPPPPP..??????",
       {{'1', '1'}, {'5', '5'}, {'P', 'P'}, {'?', '?'}}},
      {"~Up/~Down choose", "UU.DDDDDDDDDDD", {{'U', KEY_UP}, {'D', KEY_DOWN}}},
      {"no keys at all", "..............", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    click_clear();
    key_bar(c.bar);
    const std::string clicks = c.clicks;
    for (int i = 0; i < (int)clicks.size() + 2; i++) {
      int want = CLICK_NONE;
      if (i < (int)clicks.size())
        for (const auto& [letter, key] : c.legend)
          if (clicks[(size_t)i] == letter) want = CLICK_KEY_BASE + key;
      EXPECT_EQ(click_find(2 + i, SCREEN_ROWS), want) << "column " << 2 + i;
    }
  }

  // A press there is the key; a release, motion or a press elsewhere is not.
  click_clear();
  key_bar("~Left/~Right board   ~Q back");
  struct Report {
    const char* what;
    const char* bytes;
    int key;
  } const reports[] = {
      {"a press on Q back", "\x1b[<0;22;24M", 'Q'},
      {"a press on Right", "\x1b[<0;8;24M", KEY_RIGHT},
      {"a release on Q back", "\x1b[<0;22;24m", KEY_MOUSE},
      {"a press beside the keys", "\x1b[<0;40;24M", KEY_MOUSE},
  };
  for (const Report& r : reports) {
    kit.queue(r.bytes);
    const int key = read_key(0);
    ASSERT_EQ(key, KEY_MOUSE) << r.what;
    EXPECT_EQ(click_key(key), r.key) << r.what;
  }
  EXPECT_EQ(click_key('x'), 'x');
}

TEST_F(DrawTest, ClickRegionsHitTest) {
  click_add(10, 5, 4, 1);   // columns 10-13
  click_add(12, 5, 10, 2);  // columns 12-21, over the first
  click_add(10, 6, 1, 3);
  const struct {
    int col, row, id;
  } cases[] = {
      {10, 5, 1}, {11, 5, 1}, {12, 5, 2}, {13, 5, 2}, {21, 5, 2}, {22, 5, CLICK_NONE},
      {9, 5, CLICK_NONE}, {10, 6, 3}, {11, 6, CLICK_NONE}, {10, 4, CLICK_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(click_find(c.col, c.row), c.id) << c.col << "," << c.row;

  click_clear();
  EXPECT_EQ(click_find(10, 5), CLICK_NONE);
  for (int i = 0; i < CLICK_REGIONS_MAX + 5; i++) click_add(1, 1, 80, i);
  EXPECT_EQ(click_count(), CLICK_REGIONS_MAX);
  EXPECT_EQ(click_find(40, 1), CLICK_REGIONS_MAX - 1);
}

TEST_F(DrawTest, InputFieldShowsTheTailAndACursor) {
  const struct {
    const char* text;
    const char* shown;  // the field's cells, '#' for the cursor
  } cases[] = {
      {"", "#     "},
      {"hello", "hello#"},
      {"hello!", "ello!#"},
      {"a much longer line", " line#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    screen_clear(7);
    input_field(5, 22, 6, c.text, 0x1F);
    for (int i = 0; i < 6; i++) {
      Cell cell = screen_cell(5 + i, 22);
      if (c.shown[i] == '#') {
        EXPECT_EQ(cell.ch, CP437_FULL_BLOCK);
        EXPECT_EQ(cell.attr, 0x1E);
      } else {
        EXPECT_EQ(cell.ch, c.shown[i]);
        EXPECT_EQ(cell.attr, 0x1F);
      }
    }
    expect_cell(11, 22, ' ', 7);
    expect_cell(4, 22, ' ', 7);
  }
}

}  // namespace
