// Moves from swap to settled board: refusals, the steps and what the step
// handler and the frame hook are told, the Glint swap, the cascade bound,
// the reshuffle, and that a hook never changes what a move does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "board_picture.h"
#include "board_test_util.h"

namespace {

// Records every step handed to the handler and every hook event, in one
// sequence of letters: R refused, U fruitless, W swapping, F fired, C cleared,
// H handler, P scored, V fell, N no move, X reshuffled.
struct Recorder {
  std::string events;
  std::vector<StepResult> steps;
  std::vector<int> depths;
  std::vector<Board> cleared_boards;  // the board at each STEP_CLEARED
  bool falls_ok = true;               // every FELL shows its moved gems
};

int record_step(void* context, const StepResult* result, int depth) {
  auto* r = static_cast<Recorder*>(context);
  r->events += 'H';
  r->steps.push_back(*result);
  r->depths.push_back(depth);
  return 0;
}

void record_frame(void* context, MoveEvent event, const BoardMove* move) {
  auto* r = static_cast<Recorder*>(context);
  static const char LETTERS[MOVE_EVENT_COUNT + 1] = "RUWFCPVNX";
  r->events += LETTERS[event];
  if (event == MOVE_EVENT_STEP_CLEARED) r->cleared_boards.push_back(*move->board);
  if (event == MOVE_EVENT_FELL) {
    // One row per gravity step: falls are 0 or 1, and a column that moved has
    // a new gem on top.
    bool any = false;
    for (int x = 0; x < BOARD_SIZE; x++) {
      bool column_moved = false;
      for (int y = 0; y < BOARD_SIZE; y++) {
        int fall = move->board->cells[board_index(x, y)].fall;
        if (fall > 1) r->falls_ok = false;
        column_moved |= fall == 1;
      }
      if (column_moved && move->board->cells[board_index(x, 0)].fall != 1)
        r->falls_ok = false;
      any |= column_moved;
    }
    if (!any) r->falls_ok = false;
  }
}

void watch(BoardMove& move, Recorder& r) {
  move.step_handler = record_step;
  move.step_context = &r;
  move.frame_hook = record_frame;
  move.frame_context = &r;
}

// ---------------------------------------------------------------------------

const char* const REFUSALS[8] = {
    "T A T A T A T A", "A T A T A T A T", "T A R~ A T A T A", "A T A T A T A T",
    "T A # A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
};

TEST(BoardMove, RefusedSwapsChangeNothingAndShowNoSlide) {
  struct Case { int x1, y1, x2, y2; int outcome; const char* events; const char* why; };
  const Case cases[] = {
      {1, 2, 2, 2, MOVE_REFUSED, "R", "a frozen gem"},
      {2, 3, 2, 4, MOVE_REFUSED, "R", "a gloom stone"},
      {0, 0, 2, 0, MOVE_REFUSED, "R", "two places away"},
      {7, 7, 8, 7, MOVE_REFUSED, "R", "off the board"},
      {0, 0, 1, 0, MOVE_FRUITLESS, "U", "legal, forms nothing: out and back"},
  };
  for (const auto& c : cases) {
    Board b = picture(REFUSALS);
    Board before = b;
    BoardMove move;
    board_move_init(move, b);
    Recorder r;
    watch(move, r);
    EXPECT_EQ(board_play_swap(move, c.x1, c.y1, c.x2, c.y2), 0) << c.why;
    EXPECT_EQ(move.outcome, c.outcome) << c.why;
    EXPECT_EQ(move.rounds, 0) << c.why;
    EXPECT_EQ(r.events, c.events) << c.why;
    EXPECT_TRUE(same(b, before)) << c.why;
  }
}

// A swap with a plain line: events and steps line up for many boards.
TEST(BoardMove, EveryStepIsScoredOnceInDepthOrderBetweenItsFrames) {
  int moves = 0, cascaded = 0;
  for (uint32_t seed = 1; seed <= 200; seed++) {
    Board b;
    board_seed(b, seed);
    ASSERT_TRUE(board_fill(b));
    int x1, y1, x2, y2;
    ASSERT_TRUE(board_find_move(b, &x1, &y1, &x2, &y2));
    BoardMove move;
    board_move_init(move, b);
    Recorder r;
    watch(move, r);
    int rounds = board_play_swap(move, x1, y1, x2, y2);
    moves++;
    ASSERT_GE(rounds, 1);
    EXPECT_EQ(move.outcome, MOVE_RESOLVED);
    EXPECT_EQ(rounds, move.rounds);
    ASSERT_EQ(static_cast<int>(r.depths.size()), rounds) << seed;
    for (int i = 0; i < rounds; i++) EXPECT_EQ(r.depths[i], i) << seed;
    EXPECT_EQ(move.steps, rounds);
    EXPECT_EQ(move.deepest, rounds - 1);
    if (rounds > 1) cascaded++;
    // W, then per step F C H P and its falls, then maybe N X.
    std::string e = r.events;
    ASSERT_EQ(e[0], 'W') << e;
    size_t at = 1;
    for (int i = 0; i < rounds; i++) {
      ASSERT_EQ(e.substr(at, 4), "FCHP") << seed << " " << e;
      at += 4;
      while (at < e.size() && e[at] == 'V') at++;
    }
    EXPECT_TRUE(e.substr(at).empty() || e.substr(at) == "NX") << e;
    EXPECT_TRUE(r.falls_ok) << seed;
    for (const auto& c : b.cells) {
      EXPECT_NE(c.kind, EMPTY);
      EXPECT_EQ(c.fall, 0) << "falls are reset before each gravity step";
    }
  }
  EXPECT_GT(cascaded, 0) << "some of 200 first moves cascade";
  EXPECT_LT(cascaded, moves);
}

// Glint gems everywhere else: they never match and only fire when caught,
// so what the swap clears is plain to see and the refill cannot cascade.
TEST(BoardMove, AGlintSwappedWithADiamondTakesEveryDiamondAndIsNotCounted) {
  const char* const rows[8] = {
      "* D * * * * * *", "* * * * * * * *", "* * * D * * * *", "* * * * * * * *",
      "* * * * * D~ * *", "* * * * * * * *", "* * * * * * * *", "* * * * * * * *",
  };
  Board b = picture(rows);
  // Only Sapphires fall in, one per column, never three side by side.
  for (int c = 0; c < 6; c++) b.weights[c] = c == Sapphire ? 10 : 0;
  BoardMove move;
  board_move_init(move, b);
  Recorder r;
  watch(move, r);
  EXPECT_EQ(board_play_swap(move, 0, 0, 1, 0), 1);
  ASSERT_EQ(r.steps.size(), 1u);
  const StepResult& s = r.steps[0];
  EXPECT_EQ(s.cleared[Diamond], 3);  // the frozen one too
  EXPECT_EQ(s.thawed, 1);
  EXPECT_EQ(s.glints_fired, 0);
  EXPECT_EQ(s.specials_fired, 0);
  EXPECT_EQ(s.stones_broken, 0);
  EXPECT_EQ(s.specials_made, 0);
  EXPECT_EQ(s.longest_line, 0);
  int glints = 0;
  for (const auto& c : b.cells) glints += c.kind == GLINT_GEM;
  EXPECT_EQ(glints, 60) << "the swapped Glint gem is used up";
  EXPECT_EQ(board_colour_counts(b).n[Sapphire], 4);
  EXPECT_EQ(board_colour_counts(b).n[Diamond], 0);
}

TEST(BoardMove, TwoGlintGemsTakeTheWholeBoardAndTheOtherOneFires) {
  const char* const rows[8] = {
      "R S E T A D # R", "# A T A T A T A", "T A T A T A T A", "A T A * * A T A",
      "T A T A T A T A", "A T A T A T A T", "T A T A T E+ T A", "A T . T A T A T",
  };
  Board b = picture(rows);
  ColourCounts before = board_colour_counts(b);
  BoardMove move;
  board_move_init(move, b);
  Recorder r;
  watch(move, r);
  ASSERT_GE(board_play_swap(move, 3, 3, 4, 3), 1);
  const StepResult& s = r.steps[0];
  for (int c = 0; c < 6; c++) EXPECT_EQ(s.cleared[c], before.n[c]) << c;
  EXPECT_EQ(s.stones_broken, 2);
  EXPECT_EQ(s.glints_fired, 1);
  EXPECT_EQ(s.specials_fired, 2);  // the other Glint gem and the Nova
  EXPECT_EQ(r.depths[0], 0);
  for (const auto& c : r.cleared_boards[0].cells) EXPECT_EQ(c.kind, EMPTY);
}

TEST(BoardMove, ASpecialSwappedIntoALineFiresAndTheNewFlareLandsOnTheSwappedCell) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A R A T A T A", "S R T R- R T S T",
  };
  // Picked both ways: the Flare goes on the swapped cell that lies on the line.
  for (bool from_above : {true, false}) {
    Board b = picture(rows);
    BoardMove move;
    board_move_init(move, b);
    Recorder r;
    watch(move, r);
    int rounds = from_above ? board_play_swap(move, 2, 6, 2, 7)
                            : board_play_swap(move, 2, 7, 2, 6);
    ASSERT_GE(rounds, 1);
    const StepResult& s = r.steps[0];
    EXPECT_EQ(s.specials_fired, 1);
    EXPECT_EQ(s.specials_made, 1);
    EXPECT_EQ(s.longest_line, 4);
    EXPECT_EQ(s.cleared[Ruby], 4);
    EXPECT_EQ(s.cleared[Sapphire], 2);  // the Flare took the whole row
    EXPECT_EQ(s.cleared[Topaz], 2);
    const Board& after = r.cleared_boards[0];
    for (int x = 0; x < 8; x++) {
      const BoardCell& c = after.cells[board_index(x, 7)];
      if (x == 2) {
        EXPECT_EQ(c.kind, Ruby);
        EXPECT_EQ(c.special, FLARE_ROW);
      } else {
        EXPECT_EQ(c.kind, EMPTY) << x;
      }
    }
  }
}

TEST(BoardMove, AMaskFromTheModeMakesNoSpecials) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A D D D D D A T",
  };
  Board b = picture(rows);
  ClearMask m;
  ASSERT_EQ(board_find_lines(b, m, nullptr, nullptr, -1, -1, -1, -1, nullptr), 5);
  BoardMove move;
  board_move_init(move, b);
  Recorder r;
  watch(move, r);
  int rounds = board_resolve_mask(move, m);
  EXPECT_GE(rounds, 1);
  EXPECT_EQ(r.depths[0], 0);
  EXPECT_EQ(r.steps[0].cleared[Diamond], 5);
  EXPECT_EQ(r.steps[0].longest_line, 5);
  EXPECT_EQ(r.steps[0].specials_made, 0);
  EXPECT_EQ(r.cleared_boards[0].cells[board_index(3, 7)].kind, EMPTY);
}

TEST(BoardMove, SettlingAfterHazardsAreClearedFillsEveryHole) {
  Board b;
  board_seed(b, 31);
  ASSERT_TRUE(board_fill(b));
  board_add_gloom(b, 10);
  board_add_frost(b, 5);
  board_clear_hazards(b);
  BoardMove move;
  board_move_init(move, b);
  EXPECT_GE(board_settle(move), 1);
  EXPECT_GE(move.gravity_steps, 2);
  for (const auto& c : b.cells) {
    EXPECT_TRUE(board_is_colour(c.kind) || c.kind == GLINT_GEM);
    EXPECT_EQ(c.frozen, 0);
  }
  EXPECT_TRUE(board_has_move(b));
}

TEST(BoardMove, CascadesStopAfterThirtyOneStepsAndLeaveTheirLines) {
  Board b;
  board_seed(b, 5);
  ASSERT_TRUE(board_fill(b));
  // Only Diamonds fall from now on: every refill makes another line.
  for (int c = 0; c < 6; c++) b.weights[c] = c == Diamond ? 10 : 0;
  int x1, y1, x2, y2;
  ASSERT_TRUE(board_find_move(b, &x1, &y1, &x2, &y2));
  BoardMove move;
  board_move_init(move, b);
  Recorder r;
  watch(move, r);
  EXPECT_EQ(board_play_swap(move, x1, y1, x2, y2), BOARD_MAX_CASCADE + 1);
  EXPECT_EQ(move.deepest, BOARD_MAX_CASCADE);
  EXPECT_EQ(r.depths.back(), BOARD_MAX_CASCADE);
  EXPECT_LE(move.gravity_longest, BOARD_MAX_GRAVITY_STEPS);
  EXPECT_GT(lines_on(b), 0) << "the lines wait for the next move";
  // The next move's cascade loop finds them (and is bounded again).
  BoardMove next;
  board_move_init(next, b);
  ASSERT_TRUE(board_find_move(b, &x1, &y1, &x2, &y2));
  EXPECT_EQ(board_play_swap(next, x1, y1, x2, y2), BOARD_MAX_CASCADE + 1);
}

// ---------------------------------------------------------------------------
// Reshuffle

// Six colours on diagonals: no line and no move. Specials, frost, a stone
// and a walled-in Glint gem sit among them.
const char* const STUCK[8] = {
    "R- S E T A D R S", "S E T A D R~ S E", "E T A D R S E T", "T A D # S E T A",
    "A D R S E+ T A D", "D R S~ E T A D R", "R S E T A D # S", "S E T A D R~ * #",
};

TEST(BoardReshuffle, KeepsEverythingButPlainColoursInPlaceAndFindsAMove) {
  Board b = picture(STUCK);
  ASSERT_EQ(lines_on(b), 0);
  ASSERT_FALSE(board_has_move(b)) << board_to_picture(b);
  Board before = b;
  int attempts = 0;
  ASSERT_TRUE(board_reshuffle(b, &attempts));
  EXPECT_GE(attempts, 1);
  EXPECT_LE(attempts, BOARD_RESHUFFLE_ATTEMPTS);
  EXPECT_EQ(lines_on(b), 0) << board_to_picture(b);
  EXPECT_TRUE(board_has_move(b));
  EXPECT_TRUE(board_colour_counts(b) == board_colour_counts(before));
  int moved = 0;
  for (int i = 0; i < BOARD_CELLS; i++) {
    const BoardCell &now = b.cells[i], &was = before.cells[i];
    bool plain = board_is_colour(was.kind) && was.special == NONE && !was.frozen;
    if (plain) {
      EXPECT_TRUE(board_is_colour(now.kind));
      moved += now.kind != was.kind;
    } else {
      EXPECT_EQ(0, std::memcmp(&now, &was, sizeof now)) << i;
    }
  }
  EXPECT_GT(moved, 0);
}

TEST(BoardReshuffle, ASettledBoardWithoutAMoveIsReshuffledAtTheEndOfTheMove) {
  Board b = picture(STUCK);
  BoardMove move;
  board_move_init(move, b);
  Recorder r;
  watch(move, r);
  EXPECT_EQ(board_settle(move), 1);
  EXPECT_EQ(r.events, "NX");
  EXPECT_EQ(move.reshuffled, 1);
  EXPECT_EQ(move.steps, 0);
  EXPECT_EQ(move.gravity_steps, 1);
  EXPECT_TRUE(board_has_move(b));
}

TEST(BoardReshuffle, WhenNoArrangementWorksTheBoardIsRefilled) {
  // Every gem is walled in by stones: no arrangement of colours makes a move.
  const char* const rows[8] = {
      "R # S # E # R- #", "# T # A # D # S", "R # S # E # R #", "# T # A # D # S~",
      "R # S # E # R #",  "# T # A # D # S", "R # S # E # R #", "# T # A # D # S",
  };
  Board b = picture(rows);
  int attempts = 0;
  EXPECT_TRUE(board_reshuffle(b, &attempts));
  EXPECT_EQ(attempts, BOARD_RESHUFFLE_REFILLED);
  for (const auto& c : b.cells) {
    EXPECT_TRUE(board_is_colour(c.kind));
    EXPECT_EQ(c.special, NONE);
    EXPECT_EQ(c.frozen, 0);
  }
  EXPECT_TRUE(board_has_move(b));
}

TEST(BoardReshuffle, OneOrNoPlainGemTakesNoGeneratorStepUntilTheRefill) {
  const char* const rows[8] = {
      "# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # R # # # #",
      "# # # # # # # #", "# # # # # # # #", "# # # # # # # #", "# # # # # # # #",
  };
  Board b = picture(rows);
  Board fill_only = b;
  board_reshuffle(b);
  board_fill(fill_only);
  EXPECT_TRUE(same(b, fill_only));
}

// ---------------------------------------------------------------------------

TEST(BoardMove, AHookAndHandlerNeverChangeWhatAMoveDoes) {
  for (uint32_t seed = 100; seed < 120; seed++) {
    Board plain, watched;
    board_seed(plain, seed);
    ASSERT_TRUE(board_fill(plain));
    board_add_gloom(plain, 4);
    board_add_frost(plain, 4);
    watched = plain;
    for (int m = 0; m < 25; m++) {
      int x1, y1, x2, y2;
      ASSERT_TRUE(board_find_move(plain, &x1, &y1, &x2, &y2));
      BoardMove a, w;
      board_move_init(a, plain);
      board_move_init(w, watched);
      Recorder r;
      watch(w, r);
      int ra = board_play_swap(a, x1, y1, x2, y2);
      int rw = board_play_swap(w, x1, y1, x2, y2);
      ASSERT_EQ(ra, rw);
      ASSERT_TRUE(same(plain, watched)) << seed << " move " << m;
      ASSERT_EQ(0, std::memcmp(&a.total, &w.total, sizeof a.total));
      ASSERT_EQ(a.gravity_steps, w.gravity_steps);
    }
  }
}

}  // namespace
