// The Daily Glint: one scoring puzzle per UTC day, the same on every board of
// the network. Each day has a twist (a rule change from a table of seven), a
// seeded starting board and 30 moves; only a player's first run of the day
// counts, later runs that day are practice. A counted run goes into the
// player's record, the local score table, the career points and the score
// hub's daily board.
//
// DESIGN
// Identity across the network. The board is built from the day alone: the
// seed is a fixed function of the YYYYMMDD number, the twist is the day count
// since 1970-01-01 modulo 7, and daily_build_board advances the board's own
// generator in one fixed order (seed, weights, fill, the twist's hazards or
// Glint gems). Moves then run through the board engine's one resolution path,
// so two doors fed the same swaps on the same day see the same gems and the
// same scores. The wall clock enters only through the day number; the screen's
// animations never touch the generator. A day's board that happens to start
// without any valid move (the twist's stones or frost leave none) is
// reshuffled from its own generator, the engine's usual answer to a stuck
// board, so it stays identical everywhere; every board that has a move is
// left exactly as built.
//
// The counted run cannot be repeated by hanging up: it is marked as used and
// saved before the board is even built, and every end of a run (all moves
// used, stopped, idle, connection lost) records the score reached through
// daily_finish. Practice runs change nothing on disk.
//
// The rules (daily_*) draw nothing except the score popups; the screen and
// its loop (run_daily, daily_draw, daily_results) are the other half. A run
// whose view has no redraw handler is headless: its swaps go straight to the
// board engine (the simulator and the tests play days that way).
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_view.h"
#include "store.h"

// ---------------------------------------------------------------------------
// The twists, indexed by the day's twist number

enum DailyTwist : int {
  TWIST_RUBY_RUSH = 0,         // Rubies score 30
  TWIST_GLOOMFALL = 1,         // 10 gloom stones, 150 each
  TWIST_FROST_MORNING = 2,     // 14 frozen gems, 80 each thawed
  TWIST_GLINT_DAY = 3,         // two Glint gems on the board
  TWIST_DIAMOND_VEIN = 4,      // Diamond weight 20, 60 each
  TWIST_CASCADE_CARNIVAL = 5,  // cascade multiplier 1 + depth
  TWIST_SAPPHIRE_SEA = 6,      // Sapphire weight 22, 20 each
  TWIST_COUNT
};

// Name and description, shown to the player as written.
struct TwistDef {
  const char* name;
  const char* description;
};
extern const TwistDef daily_twists[TWIST_COUNT];

// ---------------------------------------------------------------------------
// One run

constexpr int DAILY_MOVES = 30;
constexpr int DAILY_MESSAGE_SIZE = 80;  // terminating zero included

struct DailyRun {
  BoardView view;  // always the first member: the run is the view's context
  PlayerRecord* player;
  int twist;         // DailyTwist of the run's day
  int moves_left;    // starts at 30
  int practice;      // the day's counted run was already played
  int score;
  int best_cascade;  // most resolution rounds of any one move so far
  int move_cascade;  // rounds of the move in progress
  char message[DAILY_MESSAGE_SIZE];  // the line under the board
  int score_flash;   // frames left in which the score blinks
  int32_t day;       // the UTC day (YYYYMMDD) whose puzzle this run plays
};

// The current UTC day as YYYYMMDD (20260101 when the clock cannot be read).
int32_t daily_today();
// Days since 1970-01-01 of a YYYYMMDD day (proleptic Gregorian calendar).
int64_t daily_day_count(int32_t day);
// The twist of a day, 0-6; 1970-01-01 has twist 0.
int daily_twist(int32_t day);
// The board seed of a day: (day x 0x9E3779B1) XOR 0x5EED1E55, 32-bit unsigned.
uint32_t daily_seed(int32_t day);

// Zeroes the run for today: clears the record's daily fields when they refer
// to another day (and saves), decides practice, 30 moves, no score.
void daily_prepare(DailyRun& run, PlayerRecord& player);
// Marks the day's counted run as used (daily_done 1, daily_score 0, saved)
// unless the run is practice. Called before the board is built.
void daily_start_counted(DailyRun& run);
// Seeds and fills the run's board for its day and applies the twist, in the
// fixed order of generator steps; a board left without a move is reshuffled.
void daily_build_board(DailyRun& run);
// The same board for any day, without a run (the sysop's picture, tests).
void daily_build_day(Board& board, int32_t day);
// Glint Day's placement: two Glint gems on random gem cells (x drawn before
// y, a cell already holding a Glint gem drawn again). A board with fewer gem
// cells gets as many as it has, and the draws are bounded, so it always ends.
// Returns the number placed.
int daily_place_glints(Board& board);

// The run's StepHandler: scores one resolution step.
int daily_score_step(void* context, const StepResult* result, int depth);
// After a swap returned `rounds` (0: refused or fruitless): counts the move
// and sets the message. `score_before` is the score noted before the swap.
void daily_after_move(DailyRun& run, int rounds, int score_before);
// One player's swap through the rules: clears the message and move_cascade,
// notes the score, plays the swap with daily_score_step (animated when the
// view has a redraw handler) and counts it. Returns the rounds.
int daily_swap(DailyRun& run, int x1, int y1, int x2, int y2);

// What a finished run reports to the results box.
struct DailyRank {
  int rank;   // 1-based place on this board's list for the day; 0 for none
  int count;  // rows on that list (at most 200)
};
// Records a counted run (record, outbox, career points, rank from the local
// score table, the jingle when all moves were used); a practice run records
// nothing and ranks 0 of 0.
DailyRank daily_finish(DailyRun& run);

// ---------------------------------------------------------------------------
// Screen and loop

// The whole mode: introduction, board loop, finale, results. Returns at once
// when the introduction is declined.
void run_daily(PlayerRecord& player);
// The run's RedrawHandler: the whole screen, flushed.
void daily_draw(void* context);
// Ends the run: records it and shows the results box (completed: all 30
// moves were used).
void daily_results(DailyRun& run, bool completed);

// The run's result as one lobby message (1-160 printable ASCII characters,
// no backquote): the day, its twist, the score, the moves used, the best
// cascade and the rank on this board. False when `capacity` is 0.
bool daily_share_text(const DailyRun& run, const DailyRank& rank, char* out, size_t capacity);

// The loop's tick and the idle limit that ends a run left alone.
constexpr int DAILY_TICK_MS = 90;
constexpr uint64_t DAILY_IDLE_LIMIT_MS = 300000;

// ---------------------------------------------------------------------------
// For the title screen and the sysop

// Today's twist name into `out` (the title's daily status line).
bool daily_twist_name_today(char* out, size_t cap);

// `kerluglint --daily-board [YYYYMMDD]`: prints the day's twist, seed and
// starting board and returns the exit code; a negative value when the
// arguments are not this tool's.
int daily_board_dispatch(int argc, char** argv);
// The picture itself, one line per board row, into `out`; false when it does
// not fit.
bool daily_board_text(int32_t day, char* out, size_t cap);
