// The animated move driver: the frames, waits and sounds of each kind of
// move on the virtual clock, what each frame shows, the step handler's calls,
// and that an animated move leaves exactly what a headless one does.
#include <cstring>

#include "view_fixture.h"

namespace {

bool same_board(const Board& a, const Board& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What a headless run of the same move reports, and the frames and waits the
// driver must add for it: a valid swap slides in 4 frames of 22 ms; each step
// flashes 3 frames of 40 ms and sparkles 1 of 50 ms; each gravity step that
// moves something shows 2 frames of 16 ms (every settle ends with one that
// moves nothing); a reshuffle pauses one frame of 200 ms.
struct Expected {
  int rounds;
  Board board;
  std::vector<StepResult> steps;
  std::vector<int> depths;
  int frames;
  uint64_t wait_ms;
};

struct HeadlessSteps {
  std::vector<StepResult> steps;
  std::vector<int> depths;
};

int headless_step(void* context, const StepResult* result, int depth) {
  auto* h = static_cast<HeadlessSteps*>(context);
  h->steps.push_back(*result);
  h->depths.push_back(depth);
  return 0;
}

enum class Op { Swap, Mask, Settle };

Expected headless(const Board& start, Op op, int x1, int y1, int x2, int y2,
                  const ClearMask* mask) {
  Expected e{};
  e.board = start;
  HeadlessSteps h;
  BoardMove move;
  board_move_init(move, e.board);
  move.step_handler = headless_step;
  move.step_context = &h;
  int settles = 0;
  bool slid = false;
  switch (op) {
    case Op::Swap:
      e.rounds = board_play_swap(move, x1, y1, x2, y2);
      slid = move.outcome == MOVE_RESOLVED;
      break;
    case Op::Mask: e.rounds = board_resolve_mask(move, *mask); break;
    case Op::Settle:
      e.rounds = board_settle(move);
      settles = 1;
      break;
  }
  settles += move.steps;
  int falls = move.gravity_steps - settles;
  e.steps = h.steps;
  e.depths = h.depths;
  e.frames = (slid ? 4 : 0) + 4 * move.steps + 2 * falls + move.reshuffled;
  e.wait_ms = (slid ? 88 : 0) + 170u * move.steps + 32u * falls + 200u * move.reshuffled;
  if (move.outcome == MOVE_FRUITLESS && op == Op::Swap) {
    e.frames = 8;
    e.wait_ms = 176;
  }
  return e;
}

class DriverTest : public ViewTest {
 protected:
  // Runs the op through the view and checks it against the headless run.
  void run_and_compare(Op op, int x1, int y1, int x2, int y2, const ClearMask* mask,
                       const char* what) {
    Expected e = headless(view.board, op, x1, y1, x2, y2, mask);
    mode.redraws = 0;
    mode.steps.clear();
    mode.depths.clear();
    int frame_before = view.frame;
    uint64_t start = kit.now;
    int rounds = 0;
    switch (op) {
      case Op::Swap: rounds = view_play_swap(view, x1, y1, x2, y2, test_mode_step); break;
      case Op::Mask: rounds = view_resolve_mask(view, *mask, test_mode_step); break;
      case Op::Settle: rounds = view_settle(view, test_mode_step); break;
    }
    EXPECT_EQ(rounds, e.rounds) << what;
    EXPECT_TRUE(same_board(view.board, e.board)) << what << "\n"
                                                 << board_to_picture(view.board) << "\n"
                                                 << board_to_picture(e.board);
    ASSERT_EQ(mode.steps.size(), e.steps.size()) << what;
    for (size_t i = 0; i < e.steps.size(); i++)
      EXPECT_EQ(0, std::memcmp(&mode.steps[i], &e.steps[i], sizeof(StepResult))) << what << i;
    EXPECT_EQ(mode.depths, e.depths) << what;
    EXPECT_EQ(mode.redraws, e.frames) << what;
    EXPECT_EQ(view.frame - frame_before, e.frames) << what;
    EXPECT_EQ(kit.now - start, e.wait_ms) << what;
    expect_animation_off(what);
  }

  void expect_animation_off(const char* what) {
    EXPECT_EQ(view.anim_steps, 0) << what;
    EXPECT_EQ(view.flash_on, 0) << what;
    EXPECT_EQ(view.sparkle_on, 0) << what;
    for (int i = 0; i < BOARD_CELLS; i++) EXPECT_EQ(view.fall_mask[i], 0) << what << i;
  }

  // The wait after each frame, from the clock at each redraw.
  std::vector<uint64_t> frame_waits() const {
    std::vector<uint64_t> w;
    for (size_t i = 0; i < mode.frame_times.size(); i++) {
      uint64_t next = i + 1 < mode.frame_times.size() ? mode.frame_times[i + 1] : kit.now;
      w.push_back(next - mode.frame_times[i]);
    }
    return w;
  }

  // The first seed whose first move is one step with one row of falling and
  // no cascade or reshuffle.
  void fill_with_simple_first_move(int* x1, int* y1, int* x2, int* y2) {
    for (uint32_t seed = 1; seed < 500; seed++) {
      fill(seed);
      ASSERT_TRUE(board_find_move(view.board, x1, y1, x2, y2));
      Board copy = view.board;
      BoardMove move;
      board_move_init(move, copy);
      board_play_swap(move, *x1, *y1, *x2, *y2);
      if (move.steps == 1 && move.gravity_steps == 2 && !move.reshuffled &&
          move.step.specials_made == 0)
        return;
    }
    FAIL() << "no simple first move among 500 seeds";
  }
};

// Refusals: a frozen gem, a stone, two cells apart; legal but fruitless.
const char* const REFUSALS[8] = {
    "T A T A T A T A", "A T A T A T A T", "T A R~ A T A T A", "A T A T A T A T",
    "T A # A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
};

TEST_F(DriverTest, RefusedSwapsShowNothingAndPlayTheRefusedSound) {
  struct Case { int x1, y1, x2, y2; const char* what; };
  const Case cases[] = {
      {1, 2, 2, 2, "a frozen gem"}, {2, 3, 2, 4, "a gloom stone"}, {0, 0, 2, 0, "two apart"}};
  for (const auto& c : cases) {
    load(REFUSALS);
    Board before = view.board;
    effects.clear();
    mode.redraws = 0;
    uint64_t start = kit.now;
    view.selected = 1;
    view.hint_shown = 1;
    EXPECT_EQ(view_play_swap(view, c.x1, c.y1, c.x2, c.y2, test_mode_step), 0) << c.what;
    EXPECT_EQ(mode.redraws, 0) << c.what;
    EXPECT_EQ(kit.now, start) << c.what;
    EXPECT_EQ(effects, (std::vector<PlayedEffect>{{VIEW_EFFECT_REFUSED, 0}})) << c.what;
    EXPECT_TRUE(same_board(view.board, before)) << c.what;
    EXPECT_FALSE(view.selected) << c.what;
    EXPECT_FALSE(view.hint_shown) << c.what;
    EXPECT_TRUE(mode.steps.empty());
  }
}

TEST_F(DriverTest, AFruitlessSwapSlidesOutAndBackInEightFrames) {
  load(REFUSALS);
  Board before = view.board;
  EXPECT_EQ(view_play_swap(view, 0, 0, 1, 0, test_mode_step), 0);
  EXPECT_TRUE(same_board(view.board, before));
  EXPECT_EQ(effects, (std::vector<PlayedEffect>{{VIEW_EFFECT_SWAP, 0}, {VIEW_EFFECT_REFUSED, 0}}));
  ASSERT_EQ(mode.frames.size(), 8u);
  const int steps[8] = {1, 2, 3, 4, 3, 2, 1, 0};
  for (int i = 0; i < 8; i++) {
    const BoardView& f = mode.frames[i];
    EXPECT_EQ(f.anim_steps, 4) << i;
    EXPECT_EQ(f.anim_step, steps[i]) << i;
    EXPECT_EQ(f.anim_x1, 0);
    EXPECT_EQ(f.anim_x2, 1);
    EXPECT_EQ(f.anim_y1, 0);
    EXPECT_EQ(f.anim_y2, 0);
  }
  EXPECT_EQ(frame_waits(), std::vector<uint64_t>(8, 22));
  EXPECT_TRUE(mode.steps.empty());
  expect_animation_off("fruitless");
}

TEST_F(DriverTest, AOneStepMoveSlidesFlashesSparklesAndFallsInThatOrder) {
  int x1, y1, x2, y2;
  fill_with_simple_first_move(&x1, &y1, &x2, &y2);
  ASSERT_FALSE(HasFatalFailure());
  Board before = view.board;
  EXPECT_EQ(view_play_swap(view, x1, y1, x2, y2, test_mode_step), 1);
  EXPECT_EQ(frame_waits(),
            (std::vector<uint64_t>{22, 22, 22, 22, 40, 40, 40, 50, 16, 16}));
  ASSERT_EQ(mode.frames.size(), 10u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(mode.frames[i].anim_steps, 4);
    EXPECT_EQ(mode.frames[i].anim_step, i + 1);
  }
  // The three cleared cells blink; nothing else does.
  for (int i = 4; i < 7; i++) {
    const BoardView& f = mode.frames[i];
    EXPECT_EQ(f.anim_steps, 0);
    EXPECT_TRUE(f.flash_on);
    int flashing = 0;
    for (int c = 0; c < BOARD_CELLS; c++) flashing += f.flash_mask[c] != 0;
    EXPECT_EQ(flashing, 3);
    EXPECT_FALSE(f.sparkle_on);
  }
  // The sparkle frame comes after the step was scored, on the cleared cells.
  ASSERT_EQ(mode.frames_at_step, std::vector<int>{7});
  EXPECT_EQ(mode.depths, std::vector<int>{0}) << "one step, scored once at depth 0";
  EXPECT_TRUE(mode.frames[7].sparkle_on);
  EXPECT_FALSE(mode.frames[7].flash_on);
  EXPECT_EQ(0, std::memcmp(mode.frames[7].sparkle_mask, mode.frames[4].flash_mask,
                           sizeof view.sparkle_mask));
  // Half a cell higher, then in place: the three cells above each hole fell,
  // and so did everything above them.
  int lifted = 0, expected_lifted = 0;
  for (int c = 0; c < BOARD_CELLS; c++) {
    // One hole per column (a single row of falling): the gems above it and
    // the new one at the top.
    if (mode.frames[4].flash_mask[c]) expected_lifted += c / BOARD_SIZE + 1;
    EXPECT_TRUE(mode.frames[8].fall_mask[c] == 0 || mode.frames[8].fall_mask[c] == 2);
    lifted += mode.frames[8].fall_mask[c] != 0;
    EXPECT_EQ(mode.frames[9].fall_mask[c], 0);
  }
  EXPECT_EQ(lifted, expected_lifted);
  EXPECT_FALSE(mode.frames[8].sparkle_on);
  // What the board held at each frame: the slide over the unswapped cells,
  // the blink over the gems of the line, the sparkle over their empty cells,
  // the fall over a full board.
  for (int i = 0; i < 4; i++) EXPECT_TRUE(same_board(mode.frames[i].board, before)) << i;
  for (int c = 0; c < BOARD_CELLS; c++) {
    if (!mode.frames[4].flash_mask[c]) continue;
    EXPECT_NE(mode.frames[6].board.cells[c].kind, EMPTY) << c;
    EXPECT_EQ(mode.frames[7].board.cells[c].kind, EMPTY) << c;
  }
  for (const auto& cell : mode.frames[8].board.cells) EXPECT_NE(cell.kind, EMPTY);
  EXPECT_EQ(effects, (std::vector<PlayedEffect>{{VIEW_EFFECT_SWAP, 0}, {VIEW_EFFECT_MATCH, 0}}));
  expect_animation_off("one step");
}

TEST_F(DriverTest, CascadesScoreEachStepWithItsDepthAndPitch) {
  // Find a first move that cascades.
  for (uint32_t seed = 1; seed < 500; seed++) {
    fill(seed);
    int x1, y1, x2, y2;
    ASSERT_TRUE(board_find_move(view.board, &x1, &y1, &x2, &y2));
    Board copy = view.board;
    BoardMove move;
    board_move_init(move, copy);
    if (board_play_swap(move, x1, y1, x2, y2) < 3) continue;
    effects.clear();
    run_and_compare(Op::Swap, x1, y1, x2, y2, nullptr, "cascade");
    ASSERT_GE(mode.depths.size(), 3u);
    for (size_t d = 0; d < mode.depths.size(); d++) EXPECT_EQ(mode.depths[d], (int)d);
    // One match or fired sound per step, pitched by its depth.
    std::vector<int> pitches;
    for (const auto& e : effects)
      if (e.effect == VIEW_EFFECT_MATCH || e.effect == VIEW_EFFECT_SPECIAL_FIRED)
        pitches.push_back(e.pitch);
    EXPECT_EQ(pitches, mode.depths) << describe_effects(effects);
    return;
  }
  FAIL() << "no first move with two cascades among 500 seeds";
}

TEST_F(DriverTest, AGlintSwapClearsItsColourAndPlaysTheFiredSoundForCaughtSpecials) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A * D T A T A", "A T A T A T A T",
      "T A T A D- A T A", "A T A T A T A T", "T D T A T A T A", "A T A T A T A T",
  };
  load(rows, 3);
  run_and_compare(Op::Swap, 2, 2, 3, 2, nullptr, "glint with a diamond");
  ASSERT_FALSE(mode.steps.empty());
  EXPECT_EQ(mode.steps[0].cleared[Diamond], 3);
  EXPECT_EQ(mode.steps[0].specials_fired, 1) << "the Flare among the Diamonds fires";
  ASSERT_GE(effects.size(), 2u);
  EXPECT_EQ(effects[1], (PlayedEffect{VIEW_EFFECT_SPECIAL_FIRED, 0}));
}

TEST_F(DriverTest, ALineOfFourPlaysTheSpecialFormedSound) {
  const char* const rows[8] = {
      "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
      "T A T A T A T A", "A T A T A T A T", "R R S R T A T A", "A T R T A T A T",
  };
  load(rows, 5);
  // (2, 7) up into row 6 makes R R R R.
  run_and_compare(Op::Swap, 2, 7, 2, 6, nullptr, "four");
  ASSERT_FALSE(mode.steps.empty());
  EXPECT_EQ(mode.steps[0].specials_made, 1);
  bool formed = false;
  for (const auto& e : effects) formed |= e.effect == VIEW_EFFECT_SPECIAL_MADE;
  EXPECT_TRUE(formed) << describe_effects(effects);
}

TEST_F(DriverTest, ASettledBoardWithoutAMoveIsReshuffledWithOnePause) {
  const char* const STUCK[8] = {
      "R- S E T A D R S", "S E T A D R~ S E", "E T A D R S E T", "T A D # S E T A",
      "A D R S E+ T A D", "D R S~ E T A D R", "R S E T A D # S", "S E T A D R~ * #",
  };
  load(STUCK);
  ASSERT_FALSE(board_has_move(view.board));
  run_and_compare(Op::Settle, 0, 0, 0, 0, nullptr, "stuck");
  EXPECT_EQ(frame_waits(), std::vector<uint64_t>{200});
  EXPECT_TRUE(board_has_move(view.board));
}

TEST_F(DriverTest, AModesMaskAndASettleAfterHazardsMatchTheHeadlessPath) {
  fill(11);
  ClearMask mask{};
  for (int x = 0; x < BOARD_SIZE; x++) mask.cell[board_index(x, 4)] = 1;  // a row spell
  run_and_compare(Op::Mask, 0, 0, 0, 0, &mask, "mask");
  EXPECT_GE(mode.steps.size(), 1u);
  EXPECT_EQ(mode.steps[0].specials_made, 0) << "a mode's mask plans no specials";

  board_add_gloom(view.board, 5);
  board_clear_hazards(view.board);
  run_and_compare(Op::Settle, 0, 0, 0, 0, nullptr, "settle after hazards");
  for (const auto& c : view.board.cells) EXPECT_NE(c.kind, EMPTY);
}

TEST_F(DriverTest, ThePiecesOfAMoveAnimateOnTheirOwn) {
  fill(21);
  // Gravity alone: empty a column's bottom three cells.
  for (int y = 5; y < 8; y++) view.board.cells[board_index(4, y)].kind = EMPTY;
  uint64_t start = kit.now;
  EXPECT_FALSE(view_animate_gravity(view));
  EXPECT_EQ(mode.redraws, 6) << "three rows of falling";
  EXPECT_EQ(kit.now - start, 96u);
  for (const auto& c : view.board.cells) EXPECT_NE(c.kind, EMPTY);

  // One step on a given mask at a depth: scored at that depth, then its fall.
  ClearMask mask{};
  mask.cell[board_index(0, 7)] = mask.cell[board_index(1, 7)] = 1;
  mode.redraws = 0;
  view_resolve_step(view, mask, nullptr, 0, test_mode_step, 5);
  EXPECT_EQ(mode.depths, std::vector<int>{5});
  EXPECT_EQ(mode.redraws, 4 + 2 * 1);
  expect_animation_off("step");

  // The cascade loop on a board without lines runs no step and returns 1.
  mode.depths.clear();
  mode.redraws = 0;
  int rounds = view_cascade(view, test_mode_step);
  EXPECT_EQ(rounds, 1 + (int)mode.depths.size());
}

TEST_F(DriverTest, AnimatedAndHeadlessMovesLeaveTheSameBoardsAndCounters) {
  // Many seeds, several moves each, mixing in hazards and spells, with the
  // redraw drawing the board for real.
  mode.draw = true;
  int moves = 0;
  for (uint32_t seed = 100; seed < 130; seed++) {
    fill(seed);
    for (int turn = 0; turn < 6; turn++) {
      int x1, y1, x2, y2;
      ASSERT_TRUE(board_find_move(view.board, &x1, &y1, &x2, &y2));
      // Alternate the direction so the second cell is sometimes picked first.
      if (turn % 2) run_and_compare(Op::Swap, x2, y2, x1, y1, nullptr, "swap back");
      else run_and_compare(Op::Swap, x1, y1, x2, y2, nullptr, "swap");
      moves++;
      if (turn == 2) {
        // Hazards may leave no move; the mode settles the board then.
        board_add_frost(view.board, 3);
        board_add_gloom(view.board, 2);
        run_and_compare(Op::Settle, 0, 0, 0, 0, nullptr, "settle after hazards");
      }
      if (turn == 4) {
        ClearMask mask{};
        for (int y = 0; y < BOARD_SIZE; y++) mask.cell[board_index(seed % 8, y)] = 1;
        run_and_compare(Op::Mask, 0, 0, 0, 0, &mask, "column spell");
        board_clear_hazards(view.board);
        run_and_compare(Op::Settle, 0, 0, 0, 0, nullptr, "settle");
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(moves, 180);
}

TEST_F(DriverTest, WithoutARedrawHandlerFramesStillCountAndWait) {
  view_init(view, 2, 4, nullptr, nullptr);
  load(REFUSALS);
  uint64_t start = kit.now;
  view_play_swap(view, 0, 0, 1, 0, nullptr);
  EXPECT_EQ(view.frame, 8);
  EXPECT_EQ(kit.now - start, 176u);
}

}  // namespace
