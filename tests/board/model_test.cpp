// The board model: the fill, the line and swap tests, the order of the move
// scan, and the hazard operations with their generator use.
#include <gtest/gtest.h>

#include <cstring>

#include "board.h"
#include "board_picture.h"
#include "board_test_util.h"

namespace {

// A checkerboard of two colours with no pair anywhere: a neutral background
// that the tests draw on.
const char* const CALM[8] = {
    "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
    "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
};

TEST(BoardFill, FreshBoardsArePlainLineFreeAndPlayable) {
  for (uint32_t seed = 1; seed <= 300; seed++) {
    Board b;
    board_seed(b, seed);
    if (seed % 3 == 0) b.weights[Diamond] = 20;
    if (seed % 3 == 1) b.weights[Sapphire] = 22;
    ASSERT_TRUE(board_fill(b)) << seed;
    for (const auto& c : b.cells) {
      ASSERT_TRUE(board_is_colour(c.kind)) << seed;
      ASSERT_EQ(c.special, NONE);
      ASSERT_EQ(c.frozen, 0);
      ASSERT_EQ(c.fall, 0);
    }
    EXPECT_EQ(lines_on(b), 0) << seed << "\n" << board_to_picture(b);
    EXPECT_TRUE(board_has_move(b)) << seed;
  }
}

TEST(BoardFill, TheFirstCellIsTheFirstDraw) {
  // The top-left cell has no neighbours written yet, so it is never redrawn.
  for (uint32_t seed : {3u, 4242u, 0xDEADBEEFu}) {
    Board b;
    board_seed(b, seed);
    Board peek = b;
    int first = board_draw_colour(peek);
    ASSERT_TRUE(board_fill(b));
    EXPECT_EQ(b.cells[0].kind, first) << seed;
  }
}

TEST(BoardFill, ARefillOverAnOldBoardAvoidsLinesWithTheOldCellsBelow) {
  // Rows 1 and 2 hold old Rubies while row 0 is written: a Ruby anywhere in
  // row 0 would complete a column, so the refill never puts one there. Stones
  // elsewhere never match anything that is drawn.
  const char* const rows[8] = {
      "# # # # # # # #", "R R R R R R R R", "R R R R R R R R", "# # # # # # # #",
      "# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
  };
  int refill_rubies = 0, fresh_rubies = 0;
  for (uint32_t seed = 1; seed <= 20; seed++) {
    Board old = picture(rows, seed), fresh;
    board_seed(fresh, seed);
    for (Board* b : {&old, &fresh}) {
      b->weights[Topaz] = b->weights[Amethyst] = b->weights[Diamond] = 0;
      ASSERT_TRUE(board_fill(*b));
    }
    for (int x = 0; x < 8; x++) {
      refill_rubies += old.cells[board_index(x, 0)].kind == Ruby;
      fresh_rubies += fresh.cells[board_index(x, 0)].kind == Ruby;
    }
  }
  EXPECT_GT(fresh_rubies, 0) << "a fresh board of three colours has Rubies on top";
  // Only a first attempt runs over the old cells; a rare second one would not.
  EXPECT_LT(refill_rubies, fresh_rubies / 4);
}

TEST(BoardQueries, LineThroughCountsExactKindsOnly) {
  const char* const rows[8] = {
      "R R R T A T A T",   // a row line at the left
      "A S * S T A T A",   // a Glint gem breaks the run
      "T S A T A T A T",   // S at (1,1) and (1,2): only two
      "A T # # # T E T",   // stones never form a line
      "T A T A T A E A",
      "A T A T A T E~ T",  // a frozen gem still counts by colour
      "T A T A T D- A T",
      "A T A T A D D T",   // an L of two pairs is no line
  };
  Board b = picture(rows);
  struct Case { int x, y; bool line; const char* why; };
  const Case cases[] = {
      {0, 0, true, "left end of a row of three"},
      {2, 0, true, "right end of a row of three"},
      {3, 0, false, "next to the line, other colour"},
      {1, 1, false, "Glint gem between two Sapphires"},
      {2, 1, false, "a Glint gem is never in a line"},
      {1, 2, false, "two Sapphires in a column"},
      {3, 3, false, "three stones"},
      {6, 4, true, "middle of a column of three"},
      {6, 5, true, "frozen gem at the bottom of a column"},
      {5, 6, false, "special Diamond: two in column, one in row"},
      {5, 7, false, "two Diamonds in a row and two in a column"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(board_line_through(b, c.x, c.y), c.line) << c.why;
}

TEST(BoardQueries, CanPickAndAdjacency) {
  const char* const rows[8] = {
      "R * # R~ . T A T", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A",  "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
  };
  Board b = picture(rows);
  EXPECT_TRUE(board_can_pick(b, 0, 0));
  EXPECT_TRUE(board_can_pick(b, 1, 0));   // Glint gem
  EXPECT_FALSE(board_can_pick(b, 2, 0));  // stone
  EXPECT_FALSE(board_can_pick(b, 3, 0));  // frozen
  EXPECT_FALSE(board_can_pick(b, 4, 0));  // empty
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {8, 0}, {0, 8}})
    EXPECT_FALSE(board_can_pick(b, x, y));
  EXPECT_TRUE(cells_adjacent(3, 3, 4, 3));
  EXPECT_TRUE(cells_adjacent(3, 3, 3, 2));
  EXPECT_FALSE(cells_adjacent(3, 3, 4, 4));
  EXPECT_FALSE(cells_adjacent(3, 3, 3, 3));
  EXPECT_FALSE(cells_adjacent(3, 3, 5, 3));
}

TEST(BoardQueries, SwapTestAcceptsOnlyMovesAndLeavesTheBoardAsItWas) {
  const char* const rows[8] = {
      "* * T A T A T A",   // two Glint gems side by side
      "# * A T A T A T",   // a Glint gem next to a stone
      "T * R~ A T A T A",  // ... next to a frozen gem
      "A * . T A T A T",   // ... next to an empty cell
      "T A S S E A T A",   // identical Sapphires; S from below makes S S S
      "A T A T S T A T",
      "T A T A R E R A",   // R from below makes R R R
      "A T A T A R A T",
  };
  Board b = picture(rows);
  struct Case { int x1, y1, x2, y2; bool ok; const char* why; };
  const Case cases[] = {
      {0, 0, 1, 0, true, "two Glint gems"},
      {1, 1, 0, 1, false, "Glint gem and a stone"},
      {1, 2, 2, 2, false, "Glint gem and a frozen gem"},
      {1, 3, 2, 3, false, "Glint gem and an empty cell"},
      {1, 3, 1, 2, true, "two Glint gems in a column"},
      {2, 4, 3, 4, false, "two identical gems, no line"},
      {4, 5, 4, 4, true, "line forms only at the second position: S S S"},
      {5, 7, 5, 6, true, "R moves up between two Rubies"},
      {5, 6, 5, 7, true, "the same pair picked the other way"},
      {0, 4, 2, 4, false, "two cells apart"},
      {7, 7, 8, 7, false, "off the board"},
      {4, 6, 5, 5, false, "diagonal"},
  };
  for (const auto& c : cases) {
    Board before = b;
    EXPECT_EQ(board_swap_matches(b, c.x1, c.y1, c.x2, c.y2), c.ok) << c.why;
    EXPECT_TRUE(same(before, b)) << c.why;
  }
}

// Stones everywhere, a few Glint gems with one Ruby neighbour each: every
// move on the board is known, so the scan's order can be read off.
struct ScanCase {
  const char* why;
  const char* rows[8];
  bool found;
  int x1, y1, x2, y2;
};

const ScanCase SCAN_CASES[] = {
    {"the last column's vertical pair of a row comes before the next row",
     {"# # # # # # # *", "* R # # # # # R", "# # # # # # # #", "# # # # # # # #",
      "# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #"},
     true, 7, 0, 7, 1},
    {"at one cell the right neighbour comes before the lower one",
     {"# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # * R # # #",
      "# # # R # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #"},
     true, 3, 3, 4, 3},
    {"row 6's vertical pairs come before row 7's horizontal pairs",
     {"# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
      "# # # # # # # #", "# # # # # # # #", "# # # # # # * #", "* R # # # # R #"},
     true, 6, 6, 6, 7},
    {"the left cell is first even when the Glint gem is on the right",
     {"# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
      "# # # R * # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #"},
     true, 3, 4, 4, 4},
    {"the last row alone",
     {"# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
      "# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # R *"},
     true, 6, 7, 7, 7},
    {"a Glint gem beside a frozen gem only is no move",
     {"# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
      "# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # R~ *"},
     false, 0, 0, 0, 0},
};

TEST(BoardQueries, FindMoveReturnsTheFirstMoveInScanOrder) {
  for (const auto& c : SCAN_CASES) {
    Board b = picture(c.rows);
    int x1 = -9, y1 = -9, x2 = -9, y2 = -9;
    bool found = board_find_move(b, &x1, &y1, &x2, &y2);
    EXPECT_EQ(found, c.found) << c.why;
    EXPECT_EQ(board_has_move(b), c.found) << c.why;
    if (found && c.found) {
      EXPECT_EQ(x1, c.x1) << c.why;
      EXPECT_EQ(y1, c.y1) << c.why;
      EXPECT_EQ(x2, c.x2) << c.why;
      EXPECT_EQ(y2, c.y2) << c.why;
    }
  }
}

// Three plain gems (at indices 1, 6 and 9) among specials, frost, stones and
// Glint gems. After seed 1 the generator gives 0x77877125 (mod 3 = 2) and
// 0xADD02374 (mod 2 = 0): the shuffled list is 6, 1, 9.
const char* const FEW_PLAIN[8] = {
    "R- R # * R~ D| S A+", "# E # # # # # #", "# # # # # # # #", "# # # # # # # #",
    "# # # # # # # #",    "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
};

TEST(BoardHazards, PlainCellsAreShuffledWithOneStepPerExchange) {
  Board b = picture(FEW_PLAIN);
  int list[BOARD_CELLS];
  ASSERT_EQ(board_plain_cells(b, list), 3);
  EXPECT_EQ(list[0], 6);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 9);
  EXPECT_EQ(b.random_state, 0xADD02374u);
}

TEST(BoardHazards, GloomTakesOnlyPlainGemsAndAsManyAsThereAre) {
  Board b = picture(FEW_PLAIN);
  Board before = b;
  EXPECT_EQ(board_add_gloom(b, 5), 3);
  for (int i = 0; i < BOARD_CELLS; i++) {
    bool was_plain = i == 1 || i == 6 || i == 9;
    if (was_plain) {
      EXPECT_EQ(b.cells[i].kind, GLOOM_STONE) << i;
      EXPECT_EQ(b.cells[i].special, NONE);
      EXPECT_EQ(b.cells[i].frozen, 0);
    } else {
      EXPECT_EQ(0, std::memcmp(&b.cells[i], &before.cells[i], sizeof(BoardCell))) << i;
    }
  }
}

TEST(BoardHazards, FirstListedCellsAreChosen) {
  Board gloom = picture(FEW_PLAIN), frost = picture(FEW_PLAIN);
  EXPECT_EQ(board_add_gloom(gloom, 1), 1);
  EXPECT_EQ(gloom.cells[6].kind, GLOOM_STONE);
  EXPECT_EQ(gloom.cells[1].kind, Ruby);
  EXPECT_EQ(board_add_frost(frost, 2), 2);
  EXPECT_TRUE(frost.cells[6].frozen && frost.cells[1].frozen);
  EXPECT_FALSE(frost.cells[9].frozen);
  EXPECT_EQ(frost.cells[6].kind, Sapphire);
}

TEST(BoardHazards, TheListIsDrawnEvenWhenNothingChanges) {
  struct Case { const char* why; int (*op)(Board&); };
  const Case cases[] = {
      {"gloom 0", [](Board& b) { return board_add_gloom(b, 0); }},
      {"frost -3", [](Board& b) { return board_add_frost(b, -3); }},
      {"recolour n 0", [](Board& b) { return board_recolour(b, -1, Topaz, 0); }},
      {"recolour of a colour that is absent", [](Board& b) { return board_recolour(b, Amethyst, Topaz, 4); }},
  };
  for (const auto& c : cases) {
    Board b = picture(FEW_PLAIN);
    Board before = b;
    EXPECT_EQ(c.op(b), 0) << c.why;
    EXPECT_EQ(b.random_state, 0xADD02374u) << c.why;
    EXPECT_EQ(0, std::memcmp(b.cells, before.cells, sizeof b.cells)) << c.why;
  }
}

TEST(BoardHazards, RecolourFromRubyChangesExactlyThePlainRubies) {
  const char* const rows[8] = {
      "R S R~ E R- T A T", "A T A T A T A R", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A",   "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
  };
  Board b = picture(rows);
  EXPECT_EQ(board_recolour(b, Ruby, Emerald, 3), 2);
  EXPECT_EQ(b.cells[board_index(0, 0)].kind, Emerald);
  EXPECT_EQ(b.cells[board_index(7, 1)].kind, Emerald);
  EXPECT_EQ(b.cells[board_index(2, 0)].kind, Ruby);  // frozen: not plain
  EXPECT_EQ(b.cells[board_index(4, 0)].kind, Ruby);  // a Flare: not plain
  EXPECT_EQ(board_colour_counts(b).n[Ruby], 2);
}

TEST(BoardHazards, RecolourOfAnyColourTakesTheFirstListedCells) {
  Board b = picture(FEW_PLAIN);
  EXPECT_EQ(board_recolour(b, -1, Diamond, 2), 2);
  EXPECT_EQ(b.cells[6].kind, Diamond);
  EXPECT_EQ(b.cells[1].kind, Diamond);
  EXPECT_EQ(b.cells[9].kind, Emerald);
}

TEST(BoardHazards, ClearingHazardsRemovesStonesAndThawsWithoutAStep) {
  const char* const rows[8] = {
      "# R~ T A T A T A", "A T A T A T A T", "T A # A T A T A", "A T A T A T A T",
      "T A T A T A T A",  "A T A T A T A T", "T A T A T A T S~", "A T A T A T A T",
  };
  Board b = picture(rows);
  uint32_t state = b.random_state;
  HazardsCleared h = board_clear_hazards(b);
  EXPECT_EQ(h.stones_removed, 2);
  EXPECT_EQ(h.gems_thawed, 2);
  EXPECT_EQ(b.cells[0].kind, EMPTY);
  EXPECT_EQ(b.cells[board_index(2, 2)].kind, EMPTY);
  EXPECT_EQ(b.cells[1].kind, Ruby);
  EXPECT_EQ(b.cells[1].frozen, 0);
  EXPECT_EQ(b.random_state, state);
}

TEST(BoardHazards, CalmBackgroundHasNoLine) {
  // The tests' background must itself be neutral.
  Board b = picture(CALM);
  EXPECT_EQ(lines_on(b), 0);
}

}  // namespace
