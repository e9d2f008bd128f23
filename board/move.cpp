// The rules of a move, written once: the player's swap, a resolution step,
// gravity until it stops, the cascade loop and the reshuffle when no move is
// left. An animated driver watches through the frame hook; headless callers
// pass no hook and get the very same board.
#include "board.h"

#include <cstring>

namespace {

void notify(BoardMove& move, MoveEvent event) {
  if (move.frame_hook) move.frame_hook(move.frame_context, event, &move);
}

struct PlainGem {
  int index;
  uint8_t kind;
};

}  // namespace

void board_add_step(StepResult& total, const StepResult& step) {
  for (int c = 0; c < BOARD_COLOURS; c++) total.cleared[c] += step.cleared[c];
  total.stones_broken += step.stones_broken;
  total.thawed += step.thawed;
  total.specials_made += step.specials_made;
  total.specials_fired += step.specials_fired;
  total.glints_fired += step.glints_fired;
  if (step.longest_line > total.longest_line) total.longest_line = step.longest_line;
}

// ---------------------------------------------------------------------------
// Reshuffle

bool board_reshuffle(Board& board, int* attempts) {
  for (int attempt = 1; attempt <= BOARD_RESHUFFLE_ATTEMPTS; attempt++) {
    // Only the colours of plain gems move, among their own positions: specials,
    // frost, stones and Glint gems stay where the player saw them, and every
    // colour keeps its count.
    PlainGem gems[BOARD_CELLS];
    int count = 0;
    for (int i = 0; i < BOARD_CELLS; i++) {
      const BoardCell& c = board.cells[i];
      if (board_is_colour(c.kind) && c.special == NONE && c.frozen == 0)
        gems[count++] = PlainGem{i, c.kind};
    }
    if (count >= 2) {
      for (int n = count; n >= 2; n--) {
        int k = static_cast<int>(board_random(board) % static_cast<uint32_t>(n));
        uint8_t t = gems[n - 1].kind;
        gems[n - 1].kind = gems[k].kind;
        gems[k].kind = t;
      }
      for (int i = 0; i < count; i++) board.cells[gems[i].index].kind = gems[i].kind;
    }
    ClearMask scratch;
    if (board_find_lines(board, scratch, nullptr, nullptr, -1, -1, -1, -1, nullptr) > 0)
      continue;
    if (board_has_move(board)) {
      if (attempts) *attempts = attempt;
      return true;
    }
  }
  if (attempts) *attempts = BOARD_RESHUFFLE_REFILLED;
  return board_fill(board);
}

// ---------------------------------------------------------------------------
// Resolution

void board_move_init(BoardMove& move, Board& board) {
  std::memset(&move, 0, sizeof move);
  move.board = &board;
  move.deepest = -1;
}

namespace {

// A record is reused move after move; each entry starts its counters afresh.
void reset_outputs(BoardMove& move) {
  move.outcome = MOVE_RESOLVED;
  move.rounds = 0;
  move.steps = 0;
  move.deepest = -1;
  move.gravity_steps = 0;
  move.gravity_longest = 0;
  move.reshuffled = 0;
  move.reshuffle_attempts = 0;
  std::memset(&move.total, 0, sizeof move.total);
  move.depth = 0;
  std::memset(&move.mask, 0, sizeof move.mask);
  std::memset(&move.step, 0, sizeof move.step);
}

}  // namespace

bool board_fall(BoardMove& move) {
  Board& board = *move.board;
  bool moved = false;
  int steps = 0;
  // Bounded so a move always ends; a board needs at most nine steps.
  while (steps < BOARD_MAX_GRAVITY_STEPS) {
    for (auto& c : board.cells) c.fall = 0;
    moved = board_gravity_step(board);
    steps++;
    if (!moved) break;
    if (steps < BOARD_MAX_GRAVITY_STEPS) notify(move, MOVE_EVENT_FELL);
  }
  move.gravity_steps += steps;
  if (steps > move.gravity_longest) move.gravity_longest = steps;
  return moved;
}

void board_resolve_step(BoardMove& move, const ClearMask& mask,
                        const SpecialPlan* plans, int plan_count, int depth) {
  Board& board = *move.board;
  move.depth = depth;
  move.mask = mask;
  std::memset(&move.step, 0, sizeof move.step);
  int glints = 0;
  move.step.specials_fired = board_fire_specials(board, move.mask, &glints);
  move.step.glints_fired = glints;
  notify(move, MOVE_EVENT_STEP_FIRED);

  ClearMask scratch;
  int longest = 0;
  board_find_lines(board, scratch, nullptr, nullptr, -1, -1, -1, -1, &longest);
  move.step.longest_line = longest;

  board_clear(board, move.mask, plans, plan_count, move.step);
  notify(move, MOVE_EVENT_STEP_CLEARED);
  if (move.step_handler) move.step_handler(move.step_context, &move.step, depth);
  notify(move, MOVE_EVENT_STEP_SCORED);

  move.steps++;
  if (depth > move.deepest) move.deepest = depth;
  board_add_step(move.total, move.step);
  board_fall(move);
}

int board_cascade(BoardMove& move) {
  Board& board = *move.board;
  int i = 1;
  for (;;) {
    ClearMask mask;
    SpecialPlan plans[BOARD_MAX_PLANS];
    int plan_count = 0;
    int cells = board_find_lines(board, mask, plans, &plan_count, -1, -1, -1, -1, nullptr);
    // Lines still standing after the last allowed step wait for the next move.
    if (cells == 0 || i == BOARD_MAX_CASCADE + 1) break;
    board_resolve_step(move, mask, plans, plan_count, i);
    i++;
  }
  if (!board_has_move(board)) {
    notify(move, MOVE_EVENT_NO_MOVE);
    int attempts = 0;
    board_reshuffle(board, &attempts);
    move.reshuffled = 1;
    move.reshuffle_attempts = attempts;
    notify(move, MOVE_EVENT_RESHUFFLED);
  }
  move.rounds = i;
  return i;
}

int board_play_swap(BoardMove& move, int x1, int y1, int x2, int y2) {
  Board& board = *move.board;
  move.x1 = x1;
  move.y1 = y1;
  move.x2 = x2;
  move.y2 = y2;
  reset_outputs(move);
  if (!board_swap_matches(board, x1, y1, x2, y2)) {
    bool legal = cells_adjacent(x1, y1, x2, y2) && board_can_pick(board, x1, y1) &&
                 board_can_pick(board, x2, y2);
    move.outcome = legal ? MOVE_FRUITLESS : MOVE_REFUSED;
    notify(move, legal ? MOVE_EVENT_FRUITLESS : MOVE_EVENT_REFUSED);
    return 0;
  }
  move.outcome = MOVE_RESOLVED;
  notify(move, MOVE_EVENT_SWAPPING);
  board_swap_cells(board, x1, y1, x2, y2);

  ClearMask mask;
  int b = board_index(x2, y2), a = board_index(x1, y1);
  if (board.cells[a].kind == GLINT_GEM || board.cells[b].kind == GLINT_GEM) {
    // The swapped Glint gem takes the partner's colour; it is used up without
    // being counted or fired itself.
    bool second = board.cells[b].kind == GLINT_GEM;
    int gx = second ? x2 : x1, gy = second ? y2 : y1;
    int px = second ? x1 : x2, py = second ? y1 : y2;
    board_glint_mask(board, gx, gy, px, py, mask);
    BoardCell& glint = board.cells[board_index(gx, gy)];
    glint.kind = EMPTY;
    glint.special = NONE;
    board_resolve_step(move, mask, nullptr, 0, 0);
  } else {
    // The Flare of a four lands where the player moved a gem.
    SpecialPlan plans[BOARD_MAX_PLANS];
    int plan_count = 0;
    board_find_lines(board, mask, plans, &plan_count, x2, y2, x1, y1, nullptr);
    board_resolve_step(move, mask, plans, plan_count, 0);
  }
  return board_cascade(move);
}

int board_resolve_mask(BoardMove& move, const ClearMask& mask) {
  reset_outputs(move);
  board_resolve_step(move, mask, nullptr, 0, 0);
  return board_cascade(move);
}

int board_settle(BoardMove& move) {
  reset_outputs(move);
  board_fall(move);
  return board_cascade(move);
}
