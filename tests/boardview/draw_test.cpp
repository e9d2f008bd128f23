// Drawing the board, read back from the screen grid: with iCE colours on,
// every text cell shows its two pixels exactly (a space for two equal
// colours, an upper half block otherwise), so each pixel the view drew can be
// checked on the screen a caller would get.
#include <cstring>

#include "draw.h"
#include "screen.h"
#include "view_fixture.h"

namespace {

// The gem tables as the game's artist drew them: sprite rows and the h, b, d
// colours of each kind.
const char* const SPRITES[8][4] = {
    {"..h..", ".hbb.", "hbbbd", "bbddd"},  // Ruby
    {"hhhbb", "hbbbd", "hbbbd", "bbddd"},  // Sapphire
    {"hb.bb", "hbbbd", ".bbd.", "..d.."},  // Emerald
    {"..h..", "hhbbd", ".bbd.", "..d.."},  // Topaz
    {".hbb.", "hbbbd", "bbbdd", ".ddd."},  // Amethyst
    {"hhhbd", "hbbbd", ".bdd.", "..d.."},  // Diamond
    {".hbb.", "bbdbd", "bdbbd", ".ddd."},  // gloom stone
    {"..h..", "hbbbd", ".bbd.", "b...d"},  // Glint gem
};
const int COLOURS[7][3] = {{15, 12, 4}, {11, 9, 1}, {15, 10, 2}, {15, 14, 6},
                           {15, 13, 5}, {15, 11, 3}, {7, 8, 0}};
const int GLINT[6] = {12, 14, 10, 11, 9, 13};

int table_colour(int kind, int i, int j) {
  char p = SPRITES[kind][i][j];
  return p == 'h' ? COLOURS[kind][0] : p == 'b' ? COLOURS[kind][1] : COLOURS[kind][2];
}

class DrawTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    screen_set_ice(true);
    for (auto& c : view.board.cells) c = BoardCell{EMPTY, NONE, 0, 0};
  }
  void put(int x, int y, int kind, int special = NONE, int frozen = 0) {
    view.board.cells[board_index(x, y)] =
        BoardCell{(uint8_t)kind, (uint8_t)special, (uint8_t)frozen, 0};
  }
  void draw(int frame) {
    view.frame = frame;
    screen_clear(ATTR_DEFAULT);
    view_draw(view);
  }
  int base() const { return 2 * view.origin_y - 2; }
  // The colour the screen shows at a pixel: exact with iCE colours on.
  int shown(int p, int q) const {
    Cell c = screen_cell(p + 1, q / 2 + 1);
    int fg = c.attr & 15, bg = c.attr >> 4;
    if (c.ch == ' ') return bg;
    if (c.ch == CP437_UPPER_HALF) return q % 2 == 0 ? fg : bg;
    return -100 - c.ch;  // not a pixel cell
  }
  // Pixel (i, j) of cell (x, y)'s sprite at its resting place.
  int gem_pixel(int x, int y, int i, int j, int dx = 0, int dy = 0) const {
    return shown(view.origin_x + 6 * x + j + dx, base() + 4 * y + i + dy);
  }
  int tile_pixel(int x, int y) const { return shown(view.origin_x - 1 + 6 * x, base() + 4 * y); }
  // The 4x5 sprite area of a cell as rows of colour numbers, for messages.
  std::vector<int> sprite_area(int x, int y, int dx = 0, int dy = 0) const {
    std::vector<int> v;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 5; j++) v.push_back(gem_pixel(x, y, i, j, dx, dy));
    return v;
  }
};

TEST_F(DrawTest, EveryKindShowsItsSpriteInItsColours) {
  for (int kind = 0; kind < 8; kind++) put(kind, 2, kind);
  for (int frame : {0, 1, 5}) {
    draw(frame);
    for (int kind = 0; kind < 8; kind++) {
      std::vector<int> want;
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 5; j++) {
          if (SPRITES[kind][i][j] == '.') want.push_back(0);
          else if (kind == GLINT_GEM) want.push_back(GLINT[(i + j + frame) % 6]);
          else want.push_back(table_colour(kind, i, j));
        }
      EXPECT_EQ(sprite_area(kind, 2), want) << "kind " << kind << " frame " << frame;
    }
  }
}

TEST_F(DrawTest, AFrozenRubyHasAWhiteHighlightAndACheckeredRim) {
  put(2, 1, Ruby, NONE, 1);
  put(3, 1, Ruby);
  draw(0);
  const std::vector<int> frozen = {15, 11, 15, 11, 15,  //
                                   11, 15, 12, 12, 11,  //
                                   15, 12, 12, 12, 4,   //
                                   12, 12, 4, 4, 4};
  const std::vector<int> plain = {0, 0, 15, 0, 0,    //
                                  0, 15, 12, 12, 0,  //
                                  15, 12, 12, 12, 4, //
                                  12, 12, 4, 4, 4};
  EXPECT_EQ(sprite_area(2, 1), frozen);
  EXPECT_EQ(sprite_area(3, 1), plain);
  // A frozen Sapphire: its own highlight (light cyan) also turns white.
  put(4, 1, Sapphire, NONE, 1);
  draw(0);
  EXPECT_EQ(gem_pixel(4, 1, 0, 0), 15);
  EXPECT_EQ(gem_pixel(4, 1, 0, 3), 9) << "b pixels keep their colour";
}

TEST_F(DrawTest, SpecialMarksBlinkEveryTwoFramesOverTheirGem) {
  struct Case {
    int special;
    const char* marked;  // 4 rows of 5: M blinking mark, W always white, . the gem
  };
  const Case cases[] = {
      {FLARE_ROW, "....." "MMMMM" "....." "....."},
      {FLARE_COLUMN, "..M.." "..M.." "..M.." "..M.."},
      {NOVA, "M...M" "..W.." "....." "M...M"},
  };
  for (const auto& c : cases) {
    for (auto& cell : view.board.cells) cell = BoardCell{EMPTY, NONE, 0, 0};
    put(5, 5, Sapphire, c.special);
    for (int frame = 0; frame < 5; frame++) {
      draw(frame);
      int mark = (frame & 2) ? 15 : 14;
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 5; j++) {
          char m = c.marked[i * 5 + j];
          int want = m == 'M' ? mark : m == 'W' ? 15 : table_colour(Sapphire, i, j);
          EXPECT_EQ(gem_pixel(5, 5, i, j), want)
              << "special " << c.special << " frame " << frame << " pixel " << i << "," << j;
        }
    }
  }
}

TEST_F(DrawTest, AFlareRowBlinksItsMiddleRowBetweenYellowAndWhite) {
  put(0, 0, Ruby, FLARE_ROW);
  const int want[4] = {14, 14, 15, 15};
  for (int frame = 0; frame < 4; frame++) {
    draw(frame);
    for (int j = 0; j < 5; j++) EXPECT_EQ(gem_pixel(0, 0, 1, j), want[frame]) << frame;
    EXPECT_EQ(gem_pixel(0, 0, 2, 1), 12) << "the rest of the gem stays";
  }
}

TEST_F(DrawTest, TilesShowSelectionHoverCursorAndABlinkingHint) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) put(x, y, (x + y) % 2 ? Topaz : Amethyst);
  view.hint_shown = 1;
  view.hint_x1 = 1, view.hint_y1 = 1, view.hint_x2 = 2, view.hint_y2 = 1;
  for (int frame = 0; frame < 10; frame++) {
    draw(frame);
    int hint = (frame & 4) ? 6 : 0;
    EXPECT_EQ(tile_pixel(1, 1), hint) << frame;
    EXPECT_EQ(tile_pixel(2, 1), hint) << frame;
    EXPECT_EQ(tile_pixel(3, 1), 0) << frame;
  }
  // Selection before hover, hover and cursor alike, both before the hint.
  view.selected = 1, view.selected_x = 1, view.selected_y = 1;
  view.hover_x = 2, view.hover_y = 1;
  view.cursor_shown = 1, view.cursor_x = 4, view.cursor_y = 4;
  draw(4);
  EXPECT_EQ(tile_pixel(1, 1), 5);
  EXPECT_EQ(tile_pixel(2, 1), 1);
  EXPECT_EQ(tile_pixel(4, 4), 1);
  view.cursor_shown = 0;
  draw(4);
  EXPECT_EQ(tile_pixel(4, 4), 0) << "a hidden cursor shows nothing";
}

TEST_F(DrawTest, FlashingGemsBlinkYellowAndWhiteWithoutTheirMarks) {
  put(3, 3, Emerald, FLARE_COLUMN);
  put(4, 3, Emerald);
  view.flash_on = 1;
  view.flash_mask[board_index(3, 3)] = 1;
  for (int frame = 0; frame < 4; frame++) {
    draw(frame);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 5; j++) {
        int want = SPRITES[Emerald][i][j] == '.' ? 0 : 14 + frame % 2;
        EXPECT_EQ(gem_pixel(3, 3, i, j), want) << frame << " " << i << "," << j;
      }
    EXPECT_EQ(gem_pixel(4, 3, 1, 1), 10) << "a gem outside the mask is drawn plainly";
  }
  view.flash_on = 0;
  draw(0);
  EXPECT_EQ(gem_pixel(3, 3, 1, 1), 10) << "the mask alone does not blink";
}

TEST_F(DrawTest, SparklesTwinkleOnClearedCellsOnly) {
  put(0, 1, Diamond);
  put(1, 1, Diamond);
  view.sparkle_on = 1;
  view.sparkle_mask[board_index(0, 1)] = 1;
  const int want[3] = {11, 14, 15};  // by frame, for cell (0, 1)
  for (int frame = 0; frame < 3; frame++) {
    draw(frame);
    EXPECT_EQ(gem_pixel(0, 1, 1, 2), want[frame]) << frame;
    EXPECT_EQ(gem_pixel(0, 1, 0, 0), want[frame]) << frame;
    EXPECT_EQ(gem_pixel(0, 1, 3, 4), want[frame]) << frame;
    EXPECT_EQ(gem_pixel(1, 1, 0, 0), 15) << "no sparkle outside the mask";
  }
}

TEST_F(DrawTest, FallingGemsShowHigherAndEnteringOnesAreCutAtTheTopEdge) {
  put(3, 4, Ruby);
  put(5, 0, Sapphire);
  view.fall_mask[board_index(3, 4)] = 2;
  view.fall_mask[board_index(5, 0)] = 2;
  draw(0);
  std::vector<int> ruby;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 5; j++)
      ruby.push_back(SPRITES[Ruby][i][j] == '.' ? 0 : table_colour(Ruby, i, j));
  EXPECT_EQ(sprite_area(3, 4, 0, -2), ruby);
  // Only the lower half of the entering Sapphire is on the board, and the
  // frame above it is untouched.
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(gem_pixel(5, 0, 0, j), table_colour(Sapphire, 2, j));
    EXPECT_EQ(gem_pixel(5, 0, 1, j), table_colour(Sapphire, 3, j));
    EXPECT_EQ(gem_pixel(5, 0, 2, j), 0);
    EXPECT_EQ(canvas_pixel(view.origin_x + 30 + j, base() - 1), 0);
    EXPECT_EQ(canvas_pixel(view.origin_x + 30 + j, base() - 2), 0);
    EXPECT_EQ(screen_cell(view.origin_x + 31 + j, view.origin_y - 1).ch, BOX_HORIZONTAL);
  }
  // Four rows up it is not drawn at all.
  view.fall_mask[board_index(5, 0)] = 4;
  canvas_fill(9);
  draw(0);
  EXPECT_EQ(canvas_pixel(view.origin_x + 30, base() - 4), 9);
  EXPECT_EQ(gem_pixel(5, 0, 0, 0), 0);
}

TEST_F(DrawTest, TheSwapSlideMovesBothGemsTowardsEachOther) {
  struct Case { int x1, y1, x2, y2, step; int gem_x, gem_y; int dx, dy; };
  const Case cases[] = {
      {2, 3, 3, 3, 2, 2, 3, 3, 0},   // halfway right
      {2, 3, 3, 3, 2, 3, 3, -3, 0},  // the partner halfway left
      {3, 3, 2, 3, 1, 3, 3, -1, 0},  // -6/4 truncates towards zero
      {3, 3, 2, 3, 1, 2, 3, 1, 0},
      {2, 3, 2, 4, 3, 2, 3, 0, 3},   // down three of four pixel rows
      {2, 4, 2, 3, 3, 2, 3, 0, 3},   // the partner of an upward slide
      {2, 3, 3, 3, 4, 2, 3, 6, 0},   // arrived
  };
  for (const auto& c : cases) {
    for (auto& cell : view.board.cells) cell = BoardCell{EMPTY, NONE, 0, 0};
    put(c.gem_x, c.gem_y, Ruby);
    view.anim_x1 = c.x1, view.anim_y1 = c.y1, view.anim_x2 = c.x2, view.anim_y2 = c.y2;
    view.anim_steps = 4;
    view.anim_step = c.step;
    draw(0);
    std::vector<int> ruby;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 5; j++)
        ruby.push_back(SPRITES[Ruby][i][j] == '.' ? 0 : table_colour(Ruby, i, j));
    EXPECT_EQ(sprite_area(c.gem_x, c.gem_y, c.dx, c.dy), ruby)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2 << " step " << c.step;
  }
}

TEST_F(DrawTest, TheBoardSitsInADoubleFrameInItsColour) {
  view.frame_colour = 13;
  draw(0);
  const int l = view.origin_x - 1, t = view.origin_y - 1;
  const int r = l + VIEW_COLS + 1, b = t + VIEW_ROWS + 1;
  EXPECT_EQ(screen_cell(l, t).ch, BOX_TOP_LEFT);
  EXPECT_EQ(screen_cell(r, t).ch, BOX_TOP_RIGHT);
  EXPECT_EQ(screen_cell(l, b).ch, BOX_BOTTOM_LEFT);
  EXPECT_EQ(screen_cell(r, b).ch, BOX_BOTTOM_RIGHT);
  EXPECT_EQ(screen_cell(l, t + 5).ch, BOX_VERTICAL);
  EXPECT_EQ(screen_cell(l + 10, b).ch, BOX_HORIZONTAL);
  EXPECT_EQ(screen_cell(l, t).attr, 13);
  EXPECT_EQ(screen_cell(r + 1, t + 1).ch, ' ') << "nothing drawn right of the frame";
  EXPECT_EQ(screen_cell(l + 1, t + 1).ch, ' ') << "an empty board is black tiles";
  EXPECT_EQ(screen_cell(l + 1, t + 1).attr >> 4, 0);
}

}  // namespace
