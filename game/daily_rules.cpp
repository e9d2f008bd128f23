// The Daily Glint's rules: the day, its twist and seed, preparing a run,
// building the day's board, scoring every resolution step, counting moves,
// and recording a finished run.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "battle_local.h"
#include "daily.h"
#include "draw.h"
#include "hub_tools.h"
#include "story.h"

static_assert(std::is_trivially_copyable_v<DailyRun>, "a run starts from all zeroes");

const TwistDef daily_twists[TWIST_COUNT] = {
    {"Ruby Rush", "Rubies score triple."},                                          // TWIST_RUBY_RUSH
    {"Gloomfall", "Ten gloom stones to break, 150 each."},                          // TWIST_GLOOMFALL
    {"Frost Morning", "Fourteen frozen gems; thaw them for 80 each."},              // TWIST_FROST_MORNING
    {"Glint Day", "Start with two Glints on the board."},                           // TWIST_GLINT_DAY
    {"Diamond Vein", "Diamonds fall twice as often, 60 each."},                     // TWIST_DIAMOND_VEIN
    {"Cascade Carnival", "Cascades multiply twice as fast."},                       // TWIST_CASCADE_CARNIVAL
    {"Sapphire Sea", "A sea of blue: Sapphires everywhere, worth double."},         // TWIST_SAPPHIRE_SEA
};

namespace {

// What the twists change on the board.
constexpr uint16_t DIAMOND_VEIN_WEIGHT = 20;
constexpr uint16_t SAPPHIRE_SEA_WEIGHT = 22;
constexpr int GLOOMFALL_STONES = 10;
constexpr int FROST_MORNING_GEMS = 14;
constexpr int GLINT_DAY_GLINTS = 2;
// Draws of a Glint cell before giving up. A filled board takes two or three;
// the bound only keeps a board without gem cells (a failed fill) from
// looping for ever.
constexpr int GLINT_DAY_MAX_DRAWS = 4096;

// Points per thing cleared, and what the twists raise them to.
constexpr int POINTS_GEM = 10;
constexpr int POINTS_RUBY_RUSH = 30;
constexpr int POINTS_SAPPHIRE_SEA = 20;
constexpr int POINTS_DIAMOND_VEIN = 60;
constexpr int POINTS_STONE = 25;
constexpr int POINTS_STONE_GLOOMFALL = 150;
constexpr int POINTS_THAW = 15;
constexpr int POINTS_THAW_FROST_MORNING = 80;
constexpr int POINTS_SPECIAL_FIRED = 60;
constexpr int POINTS_SPECIAL_MADE = 40;
constexpr int POINTS_GLINT_FIRED = 150;
constexpr int POINTS_LINE_OF_FIVE = 200;

// Where a step's points rise from: further right and higher with depth.
constexpr int POPUP_X = 18;
constexpr int POPUP_Y = 10;
constexpr int SCORE_FLASH_FRAMES = 4;
constexpr int FIVE_MOVES_LEFT = 5;
constexpr int DAILY_RANK_ROWS = 200;

void set_message(DailyRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_message(DailyRun& run, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(run.message, sizeof run.message, format, args);
  va_end(args);
}

}  // namespace

int daily_place_glints(Board& board) {
  int gem_cells = 0;
  for (const BoardCell& c : board.cells) gem_cells += board_is_colour(c.kind);
  const int wanted = gem_cells < GLINT_DAY_GLINTS ? gem_cells : GLINT_DAY_GLINTS;
  int placed = 0;
  for (int draws = 0; placed < wanted && draws < GLINT_DAY_MAX_DRAWS; draws++) {
    const int x = board_random_below(board, BOARD_SIZE);
    const int y = board_random_below(board, BOARD_SIZE);
    BoardCell& cell = board.cells[board_index(x, y)];
    if (!board_is_colour(cell.kind)) continue;
    cell.kind = GLINT_GEM;
    cell.special = NONE;
    placed++;
  }
  return placed;
}

namespace {

int gem_points(int twist, int colour) {
  if (colour == Ruby && twist == TWIST_RUBY_RUSH) return POINTS_RUBY_RUSH;
  if (colour == Sapphire && twist == TWIST_SAPPHIRE_SEA) return POINTS_SAPPHIRE_SEA;
  if (colour == Diamond && twist == TWIST_DIAMOND_VEIN) return POINTS_DIAMOND_VEIN;
  return POINTS_GEM;
}

const char* cascade_praise(int depth) {
  if (depth == 2) return "Nice!";
  if (depth == 3) return "Brilliant!";
  return "INCREDIBLE!";
}

}  // namespace

// --- the day -----------------------------------------------------------------

int32_t daily_today() { return store_today(); }

int64_t daily_day_count(int32_t day) {
  const int64_t Y = day / 10000, M = day / 100 % 100, D = day % 100;
  const int64_t y = M <= 2 ? Y - 1 : Y;
  const int64_t m = M <= 2 ? M + 9 : M - 3;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;  // rounded towards minus infinity
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * m + 2) / 5 + D - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

int daily_twist(int32_t day) {
  const int64_t r = daily_day_count(day) % TWIST_COUNT;
  return (int)(r < 0 ? r + TWIST_COUNT : r);  // days before 1970 wrap the same way
}

uint32_t daily_seed(int32_t day) { return ((uint32_t)day * 0x9E3779B1u) ^ 0x5EED1E55u; }

bool daily_twist_name_today(char* out, size_t cap) {
  return std::snprintf(out, cap, "%s", daily_twists[daily_twist(daily_today())].name) < (int)cap;
}

// --- a run ---------------------------------------------------------------------

void daily_prepare(DailyRun& run, PlayerRecord& player) {
  std::memset(&run, 0, sizeof run);
  run.player = &player;
  run.day = daily_today();
  run.twist = daily_twist(run.day);
  if (player.daily_date != run.day) {
    player.daily_date = run.day;
    player.daily_done = 0;
    player.daily_score = 0;
    record_save(player);
  }
  run.practice = player.daily_done ? 1 : 0;
  run.moves_left = DAILY_MOVES;
}

void daily_start_counted(DailyRun& run) {
  if (run.practice) return;
  run.player->daily_done = 1;
  run.player->daily_score = 0;
  record_save(*run.player);
}

void daily_build_day(Board& board, int32_t day) {
  const int twist = daily_twist(day);
  board_seed(board, daily_seed(day));
  if (twist == TWIST_DIAMOND_VEIN) board.weights[Diamond] = DIAMOND_VEIN_WEIGHT;
  if (twist == TWIST_SAPPHIRE_SEA) board.weights[Sapphire] = SAPPHIRE_SEA_WEIGHT;
  board_fill(board);
  if (twist == TWIST_GLOOMFALL) board_add_gloom(board, GLOOMFALL_STONES);
  if (twist == TWIST_FROST_MORNING) board_add_frost(board, FROST_MORNING_GEMS);
  if (twist == TWIST_GLINT_DAY) daily_place_glints(board);
  // The hazards above are placed without a check. A board they leave without
  // any move would allow nothing but giving up, so it is reshuffled from its
  // own generator, as the engine does after a move that leaves none; boards
  // with a move (nearly all) stay as built.
  if (!board_has_move(board)) board_reshuffle(board);
}

void daily_build_board(DailyRun& run) { daily_build_day(run.view.board, run.day); }

// --- scoring -------------------------------------------------------------------

int daily_score_step(void* context, const StepResult* result, int depth) {
  DailyRun& run = *static_cast<DailyRun*>(context);
  const double m = run.twist == TWIST_CASCADE_CARNIVAL ? 1.0 + depth : 1.0 + depth * 0.5;

  int base = 0;
  for (int c = 0; c < BOARD_COLOURS; c++) base += result->cleared[c] * gem_points(run.twist, c);
  base += result->stones_broken * (run.twist == TWIST_GLOOMFALL ? POINTS_STONE_GLOOMFALL : POINTS_STONE);
  base += result->thawed * (run.twist == TWIST_FROST_MORNING ? POINTS_THAW_FROST_MORNING : POINTS_THAW);
  base += result->specials_fired * POINTS_SPECIAL_FIRED;
  base += result->specials_made * POINTS_SPECIAL_MADE;
  base += result->glints_fired * POINTS_GLINT_FIRED;
  if (result->longest_line >= 5) base += POINTS_LINE_OF_FIVE;

  const int points = (int)(base * m + 0.5);
  run.score += points;

  if (run.move_cascade <= depth) run.move_cascade = depth + 1;
  if (run.best_cascade < run.move_cascade) run.best_cascade = run.move_cascade;

  if (points != 0) {
    popup(POPUP_X + (7 * depth) % 20, POPUP_Y - depth % 5, depth == 0 ? 15 : 14, "+%ld%s", (long)points,
          depth > 0 ? "!" : "");
    run.score_flash = SCORE_FLASH_FRAMES;
  }
  if (depth >= 2) set_message(run, "Cascade x%d!  %s", depth + 1, cascade_praise(depth));
  if (result->glints_fired > 0) set_message(run, "A Glint splits the light!");
  return 0;
}

void daily_after_move(DailyRun& run, int rounds, int score_before) {
  if (rounds == 0) {
    set_message(run, "No match there - that swap was free.");
    return;
  }
  run.moves_left--;
  if (run.message[0] == 0) set_message(run, "+%ld points.", (long)(run.score - score_before));
  if (run.moves_left == FIVE_MOVES_LEFT) set_message(run, "Five moves left!");
}

int daily_swap(DailyRun& run, int x1, int y1, int x2, int y2) {
  run.message[0] = 0;
  run.move_cascade = 0;
  const int before = run.score;
  int rounds;
  if (run.view.redraw) {
    rounds = view_play_swap(run.view, x1, y1, x2, y2, daily_score_step);
  } else {
    BoardMove move;
    board_move_init(move, run.view.board);
    move.step_handler = daily_score_step;
    move.step_context = &run;
    rounds = board_play_swap(move, x1, y1, x2, y2);
  }
  daily_after_move(run, rounds, before);
  return rounds;
}

// --- the end of a run ------------------------------------------------------------

DailyRank daily_finish(DailyRun& run) {
  DailyRank rank{0, 0};
  if (run.practice) return rank;
  PlayerRecord& player = *run.player;

  player.daily_done = 1;
  player.daily_date = run.day;
  player.daily_score = run.score;
  if (run.score > player.daily_best) player.daily_best = run.score;
  record_save(player);  // also refreshes the player's line in the score table

  // A run belongs wholly to the day it started on, also when it ends after
  // midnight UTC: its outbox line carries that day and its rank is on that
  // day's board; the new day's counted run is still to come.
  outbox_append_dated(player.name, run.score, "daily", run.day);
  sync_request_throttled();
  add_career_points(player, run.score / 20);

  static ScoreEntry entries[DAILY_RANK_ROWS];
  rank.count = score_table_read_day(entries, DAILY_RANK_ROWS, SCORE_DAILY, run.day);
  for (int i = 0; i < rank.count; i++) {
    if (std::strcmp(entries[i].name, player.name) == 0) {
      rank.rank = i + 1;
      break;
    }
  }
  if (run.moves_left == 0) battle_jingle(true);
  return rank;
}
