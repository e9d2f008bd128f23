// One resolution step's logic: lines and the specials they plan, the Glint
// swap's mask, the chain reaction of specials, the clear and its counters,
// and one row of gravity.
#include <gtest/gtest.h>

#include <cstring>

#include "board.h"
#include "board_picture.h"
#include "board_test_util.h"

namespace {

int mask_count(const ClearMask& m) {
  int n = 0;
  for (uint8_t f : m.cell) n += f != 0;
  return n;
}

bool masked(const ClearMask& m, int x, int y) { return m.cell[board_index(x, y)] != 0; }

struct Found {
  int cells;
  int longest;
  int plan_count;
  SpecialPlan plans[BOARD_MAX_PLANS];
  ClearMask mask;
};

Found find(const Board& b, int px1 = -1, int py1 = -1, int px2 = -1, int py2 = -1) {
  Found f{};
  f.cells = board_find_lines(b, f.mask, f.plans, &f.plan_count, px1, py1, px2, py2,
                             &f.longest);
  return f;
}

// ---------------------------------------------------------------------------
// Lines and plans

// A row of five Diamonds at the bottom, x = 1..5.
const char* const ROW_OF_FIVE[8] = {
    "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
    "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A D D D D D A T",
};

TEST(BoardLines, ARowOfFiveLeavesAGlintGemAtThePreferredCellElseItsMiddle) {
  struct Case { int px1, py1, px2, py2, want_x; const char* why; };
  const Case cases[] = {
      {-1, -1, -1, -1, 3, "no swap: start + 2"},
      {5, 7, 4, 6, 5, "first preferred cell on the row"},
      {4, 6, 2, 7, 2, "only the second preferred cell is on the row"},
      {0, 7, 6, 7, 3, "preferred cells next to the row, not on it"},
  };
  Board b = picture(ROW_OF_FIVE);
  for (const auto& c : cases) {
    Found f = find(b, c.px1, c.py1, c.px2, c.py2);
    EXPECT_EQ(f.cells, 5) << c.why;
    EXPECT_EQ(f.longest, 5) << c.why;
    ASSERT_EQ(f.plan_count, 1) << c.why;
    EXPECT_EQ(f.plans[0].x, c.want_x) << c.why;
    EXPECT_EQ(f.plans[0].y, 7) << c.why;
    EXPECT_EQ(f.plans[0].kind, GLINT_GEM) << c.why;
    EXPECT_EQ(f.plans[0].special, NONE) << c.why;
  }
  Found f = find(b);
  StepResult r{};
  board_clear(b, f.mask, f.plans, f.plan_count, r);
  EXPECT_EQ(r.cleared[Diamond], 5);
  EXPECT_EQ(r.specials_made, 1);
  EXPECT_EQ(b.cells[board_index(3, 7)].kind, GLINT_GEM);
  for (int x : {1, 2, 4, 5}) EXPECT_EQ(b.cells[board_index(x, 7)].kind, EMPTY);
}

struct ShapeCase {
  const char* why;
  const char* rows[8];
  int pref[4];
  int cells, longest;
  int plan_count;
  SpecialPlan plans[2];
};

const ShapeCase SHAPE_CASES[] = {
    {"an L of two threes makes a Nova of its colour on the corner",
     {"T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "E E E T A T A T", "E A T A T A T A", "E T A T A T A T"},
     {-1, -1, -1, -1}, 5, 3, 1, {{0, 5, Emerald, NOVA}}},
    {"a T of a five and a three makes a Glint gem at the crossing",
     {"T A T A T A T A", "A T A T A T A T", "T S S S S S T A", "A T A S A T A T",
      "T A T S T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T"},
     {-1, -1, -1, -1}, 7, 5, 1, {{3, 2, GLINT_GEM, NONE}}},
    {"a swap's horizontal four puts its Flare on the swapped cell",
     {"T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A R R R R T A T"},
     {2, 7, 2, 6}, 4, 4, 1, {{2, 7, Ruby, FLARE_ROW}}},
    {"the same four in a cascade puts it on start + 2",
     {"T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A R R R R T A T"},
     {-1, -1, -1, -1}, 4, 4, 1, {{3, 7, Ruby, FLARE_ROW}}},
    {"a vertical four makes a column Flare",
     {"T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T D", "A T A T A T A D", "T A T A T A T D", "A T A T A T A D"},
     {-1, -1, -1, -1}, 4, 4, 1, {{7, 6, Diamond, FLARE_COLUMN}}},
    {"a line of three leaves nothing",
     {"T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T S S S T A T"},
     {3, 7, 3, 6}, 3, 3, 0, {}},
    {"a line that crosses two others is claimed by the first crossing; the "
     "second, four long, gets its own Flare",
     {"T A T A T A T A", "A T R T A T A T", "T A R A T A T A", "A T R R R T A T",
      "T A T A R A T A", "A T A T R T A T", "T A T A R A T A", "A T A T A T A T"},
     {-1, -1, -1, -1}, 8, 4, 2, {{2, 3, Ruby, NOVA}, {4, 5, Ruby, FLARE_COLUMN}}},
    {"a frozen special still counts in its line",
     {"T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T E E~ E- T A T"},
     {-1, -1, -1, -1}, 3, 3, 0, {}},
    {"stones and Glint gems never form lines",
     {"# # # # A T A T", "* * * T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T"},
     {-1, -1, -1, -1}, 0, 0, 0, {}},
};

TEST(BoardLines, ShapesPlanTheirSpecials) {
  for (const auto& c : SHAPE_CASES) {
    Board b = picture(c.rows);
    Found f = find(b, c.pref[0], c.pref[1], c.pref[2], c.pref[3]);
    EXPECT_EQ(f.cells, c.cells) << c.why;
    EXPECT_EQ(mask_count(f.mask), c.cells) << c.why;
    EXPECT_EQ(f.longest, c.longest) << c.why;
    ASSERT_EQ(f.plan_count, c.plan_count) << c.why;
    for (int i = 0; i < c.plan_count; i++) {
      EXPECT_EQ(f.plans[i].x, c.plans[i].x) << c.why << " plan " << i;
      EXPECT_EQ(f.plans[i].y, c.plans[i].y) << c.why << " plan " << i;
      EXPECT_EQ(f.plans[i].kind, c.plans[i].kind) << c.why << " plan " << i;
      EXPECT_EQ(f.plans[i].special, c.plans[i].special) << c.why << " plan " << i;
    }
  }
}

TEST(BoardLines, WithoutAPlanListNothingIsPlannedAndCountsStillCome) {
  Board b = picture(ROW_OF_FIVE);
  ClearMask m;
  int longest = -1, plan_count = -1;
  EXPECT_EQ(board_find_lines(b, m, nullptr, &plan_count, 3, 7, -1, -1, &longest), 5);
  EXPECT_EQ(plan_count, 0);
  EXPECT_EQ(longest, 5);
  // The mask is written whole, not added to.
  std::memset(&m, 1, sizeof m);
  board_find_lines(b, m, nullptr, nullptr, -1, -1, -1, -1, nullptr);
  EXPECT_EQ(mask_count(m), 5);
}

// ---------------------------------------------------------------------------
// The Glint swap's mask

TEST(BoardGlint, AGlintSwappedWithAColourTakesEveryGemOfThatColour) {
  const char* const rows[8] = {
      "T A T D T A T A", "A T A T A D~ A T", "T A * D T A T A", "A T A T A T A T",
      "T D- T A T A T A", "A T A T A T A T", "T A T A T A # A", "A T A T A T A D",
  };
  Board b = picture(rows);
  ClearMask m;
  board_glint_mask(b, 2, 2, 3, 2, m);
  EXPECT_EQ(mask_count(m), 6);  // five Diamonds (frozen and Flare too) + the Glint
  EXPECT_TRUE(masked(m, 2, 2));
  for (auto [x, y] : {std::pair{3, 0}, {5, 1}, {3, 2}, {1, 4}, {7, 7}})
    EXPECT_TRUE(masked(m, x, y)) << x << "," << y;
  EXPECT_FALSE(masked(m, 6, 6));
}

TEST(BoardGlint, TwoGlintGemsTakeEveryCellThatIsNotEmpty) {
  const char* const rows[8] = {
      ". . T A T A T A", "A T A T A T A T", "T A * * T A T A", "A T A T A T A T",
      "T A T A # A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A .",
  };
  Board b = picture(rows);
  ClearMask m;
  board_glint_mask(b, 3, 2, 2, 2, m);
  EXPECT_EQ(mask_count(m), 61);
  EXPECT_FALSE(masked(m, 0, 0));
  EXPECT_FALSE(masked(m, 7, 7));
  EXPECT_TRUE(masked(m, 4, 4));
}

// ---------------------------------------------------------------------------
// Firing specials

TEST(BoardFire, AFlareFiresTheGlintInItsRowAndATieGoesToRuby) {
  const char* const rows[8] = {
      "R # # # # # # #", "# # E # # # # #", "# R # # # E # #", "# # # # T # # #",
      "# # * # S- # T #", "# # # # # # # #", "# E # # # R # #", "# # # # # # # #",
  };
  Board b = picture(rows);
  ClearMask m{};
  m.cell[board_index(4, 4)] = 1;
  int glints = -1;
  EXPECT_EQ(board_fire_specials(b, m, &glints), 2);
  EXPECT_EQ(glints, 1);
  for (int x = 0; x < 8; x++) EXPECT_TRUE(masked(m, x, 4)) << x;
  for (auto [x, y] : {std::pair{0, 0}, {1, 2}, {5, 6}}) EXPECT_TRUE(masked(m, x, y));
  for (auto [x, y] : {std::pair{2, 1}, {5, 2}, {1, 6}}) EXPECT_FALSE(masked(m, x, y));
  EXPECT_EQ(mask_count(m), 8 + 3);
}

TEST(BoardFire, ANovaInACornerTakesATwoByTwoBlock) {
  const char* const rows[8] = {
      "T+ A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A",  "A T A T A T A T", "T A T A T A T A", "A T A T A T A S+",
  };
  Board b = picture(rows);
  ClearMask m{};
  m.cell[0] = 1;
  EXPECT_EQ(board_fire_specials(b, m, nullptr), 1);
  EXPECT_EQ(mask_count(m), 4);
  EXPECT_TRUE(masked(m, 1, 1));
  EXPECT_FALSE(masked(m, 7, 7));  // a special outside the mask stays
}

TEST(BoardFire, SpecialsCaughtBehindTheScanFireInALaterPass) {
  // The column Flare at (5,5) catches the row Flare at (5,1), which lies
  // behind it in scan order; that one catches the Nova at (0,1), behind again.
  const char* const rows[8] = {
      "T A T A T A T A", "A+ T A T A S- A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A E| A T", "T A T A T A T A", "A T A T A T A T",
  };
  Board b = picture(rows);
  ClearMask m{};
  m.cell[board_index(5, 5)] = 1;
  int glints = -1;
  EXPECT_EQ(board_fire_specials(b, m, &glints), 3);
  EXPECT_EQ(glints, 0);
  // column 5 (8) + row 1 (7 more) + the Nova's block at (0..1, 0..2) (4 more)
  EXPECT_EQ(mask_count(m), 8 + 7 + 4);
  EXPECT_TRUE(masked(m, 1, 2));
  EXPECT_FALSE(masked(m, 2, 2));
}

// ---------------------------------------------------------------------------
// Clearing

TEST(BoardClear, ARowFlareTakesItsStonesAndEmptyCellsCountNothing) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "R- # . S S~ E # T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
  };
  Board b = picture(rows);
  ClearMask m{};
  m.cell[board_index(0, 3)] = 1;
  board_fire_specials(b, m, nullptr);
  StepResult r{};
  board_clear(b, m, nullptr, 0, r);
  const int want[6] = {1, 2, 1, 1, 0, 0};
  for (int c = 0; c < 6; c++) EXPECT_EQ(r.cleared[c], want[c]) << c;
  EXPECT_EQ(r.stones_broken, 2);
  EXPECT_EQ(r.thawed, 1);
  for (int x = 0; x < 8; x++) {
    const BoardCell& c = b.cells[board_index(x, 3)];
    EXPECT_EQ(c.kind, EMPTY);
    EXPECT_EQ(c.special, NONE);
    EXPECT_EQ(c.frozen, 0);
  }
}

TEST(BoardClear, StonesBreakOnlyBesideClearedGemsAndOnlyOnce) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A R # R A T A", "A T A T A T A T",
      "T A T A T * # A", "A T A T A T A T", "T A T A T A T A", "E # # A T A T A",
  };
  Board b = picture(rows);
  ClearMask m{};
  m.cell[board_index(2, 2)] = m.cell[board_index(4, 2)] = 1;  // both sides of a stone
  m.cell[board_index(5, 4)] = 1;                              // a Glint gem by a stone
  m.cell[board_index(0, 7)] = 1;                              // a gem by two stones in a row
  StepResult r{};
  board_clear(b, m, nullptr, 0, r);
  EXPECT_EQ(r.stones_broken, 2);
  EXPECT_EQ(b.cells[board_index(3, 2)].kind, EMPTY);
  EXPECT_EQ(b.cells[board_index(6, 4)].kind, GLOOM_STONE);  // only the Glint was beside it
  EXPECT_EQ(b.cells[board_index(1, 7)].kind, EMPTY);
  EXPECT_EQ(b.cells[board_index(2, 7)].kind, GLOOM_STONE);  // a broken stone breaks none
  EXPECT_EQ(r.cleared[Ruby], 2);
  EXPECT_EQ(r.cleared[Emerald], 1);
  int all = 0;
  for (int c = 0; c < 6; c++) all += r.cleared[c];
  EXPECT_EQ(all, 3);  // the Glint gem counts in no colour
  EXPECT_EQ(b.cells[board_index(5, 4)].kind, EMPTY);
}

TEST(BoardClear, AFrozenGemCountsInItsColourAndInThawed) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A S S~ S T A T A",
  };
  Board b = picture(rows);
  b.cells[board_index(2, 7)].fall = 3;
  ClearMask m;
  SpecialPlan plans[BOARD_MAX_PLANS];
  int n = 0;
  ASSERT_EQ(board_find_lines(b, m, plans, &n, -1, -1, -1, -1, nullptr), 3);
  StepResult r{};
  r.cleared[Sapphire] = 10;  // the clear adds to what it is given
  board_clear(b, m, plans, n, r);
  EXPECT_EQ(r.cleared[Sapphire], 13);
  EXPECT_EQ(r.thawed, 1);
  EXPECT_EQ(b.cells[board_index(2, 7)].frozen, 0);
  EXPECT_EQ(b.cells[board_index(2, 7)].fall, 3);  // the clear leaves fall alone
}

TEST(BoardClear, PlansArePlacedPlainAndCounted) {
  Board b = picture(SHAPE_CASES[0].rows);
  b.cells[board_index(0, 5)].fall = 2;
  Found f = find(b);
  StepResult r{};
  board_clear(b, f.mask, f.plans, f.plan_count, r);
  const BoardCell& c = b.cells[board_index(0, 5)];
  EXPECT_EQ(c.kind, Emerald);
  EXPECT_EQ(c.special, NOVA);
  EXPECT_EQ(c.frozen, 0);
  EXPECT_EQ(c.fall, 0);
  EXPECT_EQ(r.specials_made, 1);
  EXPECT_EQ(r.cleared[Emerald], 5);
}

// ---------------------------------------------------------------------------
// Gravity

TEST(BoardGravity, OneStepLowersEverythingAboveTheLowestHoleStonesIncluded) {
  const char* const rows[8] = {
      "T A S A T A T A", "A T # T A T A T", "T A # A T A T A", "A T R~ T A T A T",
      "T A . A T A T A", "A T . T A T A T", "T A E A T A T A", "A T T T A T A T",
  };
  Board b = picture(rows);
  Board peek = b;
  int first_new = board_draw_colour(peek);
  EXPECT_TRUE(board_gravity_step(b));
  EXPECT_EQ(b.random_state, peek.random_state);
  struct Want { int y; int kind; int fall; bool frozen; };
  const Want want[] = {
      {0, first_new, 1, false}, {1, Sapphire, 1, false}, {2, GLOOM_STONE, 1, false},
      {3, GLOOM_STONE, 1, false}, {4, Ruby, 1, true},    {5, EMPTY, 0, false},
      {6, Emerald, 0, false},     {7, Topaz, 0, false},
  };
  for (const auto& w : want) {
    const BoardCell& c = b.cells[board_index(2, w.y)];
    EXPECT_EQ(c.kind, w.kind) << "row " << w.y;
    EXPECT_EQ(c.fall, w.fall) << "row " << w.y;
    EXPECT_EQ(c.frozen != 0, w.frozen) << "row " << w.y;
  }
  EXPECT_EQ(b.cells[board_index(2, 0)].special, NONE);
  // Other columns did not move.
  EXPECT_EQ(b.cells[board_index(1, 0)].fall, 0);
}

TEST(BoardGravity, NewGemsAreDrawnInColumnOrder) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A . A T A T . T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
  };
  Board b = picture(rows);
  Board peek = b;
  int first = board_draw_colour(peek);
  int second = board_draw_colour(peek);
  ASSERT_TRUE(board_gravity_step(b));
  EXPECT_EQ(b.cells[board_index(1, 0)].kind, first);
  EXPECT_EQ(b.cells[board_index(6, 0)].kind, second);
  EXPECT_EQ(b.random_state, peek.random_state);
}

TEST(BoardGravity, AFullBoardDoesNotMoveOrDraw) {
  Board b;
  board_seed(b, 7);
  ASSERT_TRUE(board_fill(b));
  Board before = b;
  EXPECT_FALSE(board_gravity_step(b));
  EXPECT_EQ(0, std::memcmp(&b, &before, sizeof b));
}

TEST(BoardGravity, AnEmptyColumnFillsInEightSteps) {
  Board b;
  board_seed(b, 11);
  ASSERT_TRUE(board_fill(b));
  for (int y = 0; y < 8; y++) b.cells[board_index(4, y)].kind = EMPTY;
  int steps = 0;
  while (board_gravity_step(b)) steps++;
  EXPECT_EQ(steps, 8);
  for (int y = 0; y < 8; y++) EXPECT_TRUE(board_is_colour(b.cells[board_index(4, y)].kind));
}

}  // namespace
