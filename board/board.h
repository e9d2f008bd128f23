// The gem board: the 8x8 grid with its own random source, matching, special
// gems, hazards, gravity, cascades, hints and reshuffles. Everything here is
// pure rules: no terminal, no clock, no file, no allocation.
//
// DESIGN
// Determinism. The board's xorshift generator is the only randomness the rules
// see, and the order in which operations advance it is part of the interface:
// the Daily Glint builds the same board from the same seed on every board of
// the network and replays the same moves to the same gems. Every scan below
// runs row by row (row 0 first, left to right) unless it says otherwise; a
// function that advances the generator says how often, the others never do.
//
// One resolution path. The rules of a move (the swap and its refusal, the
// Glint swap, line finding with the swap's preferred cells, firing specials,
// the longest line, clearing and placing specials, gravity until it stops, the
// cascade loop, and the reshuffle when no move is left) are written once, in
// board_play_swap / board_resolve_mask / board_settle below. They work on a
// BoardMove record, shaped like a pure step of a game engine: the board is
// in-out, the request is in, the counters are out, and the outside world is
// reached only through two callbacks, each a function plus a context pointer:
//   - the step handler scores each resolution step (a battle deals damage, the
//     Daily Glint adds points);
//   - the frame hook is told at each point where the player would see
//     something (the swap slides, the cleared gems flash, a row falls, the
//     board reshuffles) and may draw frames, play sounds and wait there.
// The animated board view passes a frame hook that draws; headless callers
// (tests, the simulator, the Daily Glint's replay) pass none. The hook is
// only ever told what happened: it cannot change a rule, so an animated move
// and a headless move leave the same board and the same generator state.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Board model

constexpr int BOARD_SIZE = 8;
constexpr int BOARD_CELLS = BOARD_SIZE * BOARD_SIZE;
constexpr int BOARD_COLOURS = 6;

// What a cell holds; stored in one byte.
enum CellKind : uint8_t {
  Ruby = 0,
  Sapphire = 1,
  Emerald = 2,
  Topaz = 3,
  Amethyst = 4,
  Diamond = 5,
  GLOOM_STONE = 6,   // never matches, cannot be picked, falls like a gem
  GLINT_GEM = 7,     // colourless, never in a line, swaps with any pickable neighbour
  EMPTY = 255,       // nothing (after a clear, before gravity)
};

// What a special gem does when it is cleared; stored in one byte. The Glint
// gem is a kind of its own, not a value here.
enum Special : uint8_t {
  NONE = 0,
  FLARE_ROW = 1,     // from a horizontal four: fires along its row
  FLARE_COLUMN = 2,  // from a vertical four: fires along its column
  NOVA = 3,          // from an L or T: fires on its 3x3 block
};

struct BoardCell {
  uint8_t kind;     // CellKind
  uint8_t special;  // Special; NONE for anything that is not a special gem
  uint8_t frozen;   // non-zero: cannot be picked or swapped, still matches
  uint8_t fall;     // rows moved in the last gravity step (1 for a new gem)
};

struct Board {
  BoardCell cells[BOARD_CELLS];     // row-major: index y * 8 + x
  uint32_t random_state;            // the xorshift generator
  uint16_t weights[BOARD_COLOURS];  // relative chance of each colour for new gems
};

static_assert(sizeof(BoardCell) == 4, "a board cell is four bytes");

inline int board_index(int x, int y) { return y * BOARD_SIZE + x; }
inline bool board_is_colour(int kind) { return kind >= Ruby && kind <= Diamond; }

// ---------------------------------------------------------------------------
// Random source

// Zeroes the record, seeds the generator (a seed of 0 counts as 1) and runs it
// 8 steps, sets all weights to 10 and every cell EMPTY.
void board_seed(Board& board, uint32_t seed);
// One generator step; returns the new state.
uint32_t board_random(Board& board);
// One step modulo n; for n <= 0 returns 0 without a step.
int board_random_below(Board& board, int n);
// One step turned into a gem colour by the weights (r mod 6 if they sum to 0).
int board_draw_colour(Board& board);

// Overwrites every cell with a fresh plain gem so that no line stands and a
// move exists; one step per colour draw. False (and every cell EMPTY) after
// 100 failed attempts.
bool board_fill(Board& board);

// ---------------------------------------------------------------------------
// Queries

// The cell holds a gem colour and lies in a run of 3+ of exactly that kind.
bool board_line_through(const Board& board, int x, int y);
// On the board, not frozen, and a gem colour or a Glint gem.
bool board_can_pick(const Board& board, int x, int y);
bool cells_adjacent(int x1, int y1, int x2, int y2);
// Exchanges the two whole cells.
void board_swap_cells(Board& board, int x1, int y1, int x2, int y2);
// The swap is a valid move; the board is unchanged afterwards.
bool board_swap_matches(Board& board, int x1, int y1, int x2, int y2);
// Some adjacent pair is a valid move.
bool board_has_move(Board& board);
// The first valid move in scan order, (x1, y1) the left or upper cell.
bool board_find_move(Board& board, int* x1, int* y1, int* x2, int* y2);

// ---------------------------------------------------------------------------
// Hazards (enemy actions, spells, daily twists). Gloom, frost and recolour
// each draw one shuffled list of the plain gems (count - 1 generator steps)
// even when they change nothing, and take the cells in the list's order.

// The indices of the plain gems (colour, no special, not frozen), shuffled;
// returns their count.
int board_plain_cells(Board& board, int list[BOARD_CELLS]);
// Up to n plain gems become gloom stones; returns how many.
int board_add_gloom(Board& board, int n);
// Up to n plain gems freeze; returns how many.
int board_add_frost(Board& board, int n);
// Up to n plain gems take kind `to`: with from < 0 any plain gem, otherwise
// only those of kind `from`. Returns how many changed.
int board_recolour(Board& board, int from, int to, int n);

struct HazardsCleared {
  int stones_removed;  // gloom stones made EMPTY (the caller settles the board)
  int gems_thawed;
};
// Removes every stone and thaws every gem; no generator step.
HazardsCleared board_clear_hazards(Board& board);

// ---------------------------------------------------------------------------
// Matching, specials, clearing and gravity: the pieces of one resolution step

constexpr int BOARD_MAX_LINES = 64;
constexpr int BOARD_MAX_PLANS = 16;

// One flag per cell, row-major; set means cleared in this step.
struct ClearMask {
  uint8_t cell[BOARD_CELLS];
};

// A special gem (or Glint gem) the current step leaves behind.
struct SpecialPlan {
  int x;
  int y;
  uint8_t kind;     // the colour, or GLINT_GEM
  uint8_t special;  // NONE for a Glint gem
};

// The counters of one resolution step, what the game modes score from.
struct StepResult {
  int32_t cleared[BOARD_COLOURS];  // gems of each colour cleared, specials included
  int32_t stones_broken;
  int32_t thawed;          // frozen gems cleared
  int32_t specials_made;   // specials and Glint gems placed from plans
  int32_t specials_fired;  // specials and Glint gems that fired
  int32_t glints_fired;    // Glint gems among those
  int32_t longest_line;    // longest line standing when the step began
};

// Adds one step's counters to a running total (longest_line keeps the maximum).
void board_add_step(StepResult& total, const StepResult& step);

// One cell in the tools' text notation (the sysop's picture of a day's board,
// the simulator): a colour letter "RSETAD", '#' a stone, '*' a Glint gem, '.'
// empty, then '-' or '|' for a row or column Flare, '+' for a Nova and '~'
// when frozen. `out` holds at most three characters and the zero.
void board_cell_text(const BoardCell& cell, char out[4]);

// Finds every line into `mask` (cleared first) and returns the number of cells
// set. With `plans`, plans the step's specials (at most 16) and stores their
// number in *plan_count; the preferred cells are the swap's two cells, or -1
// when there is no swap. `longest` receives the longest line (0 if none).
int board_find_lines(const Board& board, ClearMask& mask, SpecialPlan* plans,
                     int* plan_count, int pref_x1, int pref_y1, int pref_x2,
                     int pref_y2, int* longest);
// The mask of a swap with a Glint gem (mask cleared first).
void board_glint_mask(const Board& board, int glint_x, int glint_y,
                      int partner_x, int partner_y, ClearMask& mask);
// Fires every special caught by the mask, extending it until nothing more
// fires; returns how many fired and stores the Glint gems among them.
int board_fire_specials(const Board& board, ClearMask& mask, int* glints_fired);
// Breaks stones beside cleared gems, clears and counts the masked cells, then
// places the plans. Adds to `result`.
void board_clear(Board& board, const ClearMask& mask, const SpecialPlan* plans,
                 int plan_count, StepResult& result);
// One row of falling in every column with a hole, one new gem (one generator
// step) per such column in column order; true if any column had a hole.
bool board_gravity_step(Board& board);

// Rearranges the plain gems (one generator step per exchanged element) until
// no line stands and a move exists; after 200 failed attempts refills the
// board. `attempts`, if given, receives the attempts used, or
// BOARD_RESHUFFLE_REFILLED when it fell back to the refill.
constexpr int BOARD_RESHUFFLE_ATTEMPTS = 200;
constexpr int BOARD_RESHUFFLE_REFILLED = BOARD_RESHUFFLE_ATTEMPTS + 1;
bool board_reshuffle(Board& board, int* attempts = nullptr);

// ---------------------------------------------------------------------------
// Resolving a move: the one place where the rules of a move live

constexpr int BOARD_MAX_CASCADE = 31;       // cascade steps after the first
constexpr int BOARD_MAX_GRAVITY_STEPS = 42; // gravity steps per settle

// Scores one step: called with its counters and depth (0 for the step of the
// swap or mask itself, 1..31 for the cascades). The return value is ignored.
using StepHandler = int (*)(void* context, const StepResult* result, int depth);

// The points at which an animated driver shows something. The hook reads the
// move record; it must not change the board or the generator. What the board
// view shows at each point is noted beside it.
enum MoveEvent : int {
  MOVE_EVENT_REFUSED = 0,    // swap refused at once (frozen, stone, too far): refused sound
  MOVE_EVENT_FRUITLESS,      // legal swap that forms nothing: slide out, refused sound, back
  MOVE_EVENT_SWAPPING,       // valid swap, cells not yet exchanged: swap sound, slide over
  MOVE_EVENT_STEP_FIRED,     // step mask final (`mask`, `depth`, `step.specials_fired`):
                             // match or fired sound, the masked gems flash
  MOVE_EVENT_STEP_CLEARED,   // cleared, plans placed (`step` complete), handler not yet
                             // called: special-formed sound, sparkles on `mask`
  MOVE_EVENT_STEP_SCORED,    // after the step handler: the sparkle frame, sparkles off
  MOVE_EVENT_FELL,           // a gravity step moved gems (fall bytes set): the two
                             // half-row frames of the fall
  MOVE_EVENT_NO_MOVE,        // settled without a move; the reshuffle comes next
  MOVE_EVENT_RESHUFFLED,     // the reshuffle is done: its pause frame
  MOVE_EVENT_COUNT
};

struct BoardMove;
using FrameHook = void (*)(void* context, MoveEvent event, const BoardMove* move);

// How a swap ended.
enum MoveOutcome : int {
  MOVE_REFUSED = 0,    // not adjacent, or a cell cannot be picked
  MOVE_FRUITLESS = 1,  // legal but forms nothing; the board is unchanged
  MOVE_RESOLVED = 2,   // the board changed and settled
};

struct BoardMove {
  // in-out
  Board* board;

  // in: the swap, (x1, y1) picked first; board_play_swap stores its
  // arguments here so the frame hook can see them
  int x1, y1, x2, y2;

  // in: callbacks, each may be null
  StepHandler step_handler;
  void* step_context;
  FrameHook frame_hook;
  void* frame_context;

  // out: the whole move
  int outcome;          // MoveOutcome (board_play_swap only)
  int rounds;           // 0 for no move, else 1 + cascade steps (at most 32)
  int steps;            // resolution steps run
  int deepest;          // highest depth of a step run (-1 if none)
  int gravity_steps;    // board_gravity_step calls, all settles together
  int gravity_longest;  // most board_gravity_step calls in one settle
  int reshuffled;       // 1 if the board had to be reshuffled
  int reshuffle_attempts;  // as board_reshuffle reports; 0 if none
  StepResult total;     // sum of every step's counters (longest_line: maximum)

  // out: the step in progress, for the frame hook
  int depth;
  ClearMask mask;       // the step's mask once specials have fired
  StepResult step;      // the step's counters once cleared
};

// Sets up a move record on a board with no callbacks and zeroed counters.
void board_move_init(BoardMove& move, Board& board);

// The entries below are what the board view's move driver wraps: it fills a
// BoardMove with the view's board, the mode's step handler and context, and a
// frame hook of its own, and calls
//   view_play_swap       -> board_play_swap
//   view_resolve_mask    -> board_resolve_mask
//   view_settle          -> board_settle
//   view_resolve_step    -> board_resolve_step
//   view_cascade         -> board_cascade
//   view_animate_gravity -> board_fall
// Each top-level entry (play_swap, resolve_mask, settle) starts the record's
// out fields afresh, so one record can serve move after move.

// The player's swap of (x1, y1), picked first, with (x2, y2). Returns the
// rounds: 0 when refused or fruitless (board unchanged), else 1 + cascades.
int board_play_swap(BoardMove& move, int x1, int y1, int x2, int y2);
// Resolves a mask supplied by the mode (a spell) at depth 0 without planning
// specials, then cascades. Returns the rounds.
int board_resolve_mask(BoardMove& move, const ClearMask& mask);
// Lets the board fall (after the mode emptied cells) and cascades.
int board_settle(BoardMove& move);

// The pieces the entries above are built from, for drivers that need them;
// they add to the record's counters. One step on a mask with plans at a depth
// (fire, longest line, clear, score, fall); the cascade loop with its
// reshuffle (returns the rounds); gravity until it stops or reaches its bound
// (returns the last step's result).
void board_resolve_step(BoardMove& move, const ClearMask& mask,
                        const SpecialPlan* plans, int plan_count, int depth);
int board_cascade(BoardMove& move);
bool board_fall(BoardMove& move);
