// kerlu-sim: plays gem board games headlessly from given seeds and prints
// what every game did, for comparing the engine with another model of the
// same rules and for watching the rules at scale. Tool conventions: output on
// stdout, one line per error on stderr, exit 0 done, 1 failed, 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board.h"
#include "daily.h"

namespace {

const char USAGE[] =
    "usage: kerlu-sim [options]\n"
    "\n"
    "Plays N games of the gem board with no screen. Each game seeds a board,\n"
    "applies the weights, fills it, adds the hazards, then plays up to M moves,\n"
    "each the first valid move in scan order (board_find_move: row by row, at\n"
    "each cell the right neighbour before the lower one, the last column's\n"
    "vertical pairs, then the last row), played with (x1,y1) picked first.\n"
    "\n"
    "options:\n"
    "  --seed S        seed of the first game (decimal or 0x hex; default 1)\n"
    "  --games N       number of games, seeds S, S+1, ... (default 10)\n"
    "  --moves M       moves per game (default 30)\n"
    "  --weights LIST  six colour weights, comma-separated (default 10,...,10)\n"
    "  --gloom N       gloom stones added after the fill (default 0)\n"
    "  --frost N       frozen gems added after the gloom (default 0)\n"
    "  --verbose       also print a line per move\n"
    "  --boards        also print the board after the fill and after each move\n"
    "  --daily DAY     play the Daily Glint of DAY (YYYYMMDD) instead: one game\n"
    "                  on the day's board (seed, twist, weights and hazards as\n"
    "                  the door builds them), scored by the day's rules; the\n"
    "                  other board options are ignored\n"
    "  --swaps LIST    with --daily: play these swaps instead of the first move\n"
    "                  in scan order, as X1,Y1-X2,Y2 separated by spaces or\n"
    "                  semicolons; a swap that forms nothing costs no move\n"
    "  --help          print this text\n"
    "\n"
    "output (all on stdout, one record per line, fields separated by spaces):\n"
    "  board B                 with --boards: 64 cells row by row, separated by\n"
    "                          spaces; a cell is R S E T A D (the colours), #\n"
    "                          (gloom stone), * (Glint gem) or . (empty), then -\n"
    "                          (row Flare), | (column Flare) or + (Nova), then ~\n"
    "                          if frozen\n"
    "  move K X1,Y1-X2,Y2 rounds=R steps=N deepest=D gravity=G reshuffled=0|1\n"
    "       cleared=R,S,E,T,A,D stones=N thawed=N made=N fired=N glints=N\n"
    "       longest=N state=0xHHHHHHHH\n"
    "                          with --verbose, one line per move K (1-based):\n"
    "                          the swap, the rounds it returned (1 + cascades),\n"
    "                          the resolution steps, the deepest step's depth,\n"
    "                          the gravity steps, whether it ended in a\n"
    "                          reshuffle, the step counters summed over its\n"
    "                          steps (longest: the longest line of any step),\n"
    "                          and the generator state after the move\n"
    "  settle K rounds=R reshuffled=0|1 state=0xHHHHHHHH\n"
    "                          with --verbose: no move was left before move K\n"
    "                          (hazards are placed without a check), so the\n"
    "                          board was settled first (board_settle: gravity,\n"
    "                          cascades, reshuffle), as a mode would\n"
    "  game I seed=S fill=ok|failed moves=N rounds=N steps=N deepest=D\n"
    "       gravity=G reshuffles=N refills=N stuck=N cleared=R,S,E,T,A,D\n"
    "       stones=N thawed=N made=N fired=N glints=N longest=N state=0xHHHHHHHH\n"
    "                          one line per game I (0-based): the moves played,\n"
    "                          the fields above summed over them (deepest and\n"
    "                          longest: the maximum; refills: reshuffles that\n"
    "                          fell back to a fresh fill; stuck: settles before\n"
    "                          a move, not counted elsewhere), and the final state\n"
    "  total games=N moves=N rounds=N steps=N deepest=D reshuffles=N\n"
    "                          the sums over all games, last\n"
    "  with --daily instead:\n"
    "  daily DAY twist=T seed=0xHHHHHHHH\n"
    "  move K X1,Y1-X2,Y2 rounds=R points=P score=S moves_left=N\n"
    "       best_cascade=C message=\"...\" state=0xHHHHHHHH\n"
    "                          with --verbose, one line per swap K (1-based)\n"
    "  result day=DAY twist=T score=S moves=N best_cascade=C state=0xHHHHHHHH\n"
    "\n"
    "A game ends early only if its fill failed or no move is found even after\n"
    "settling (neither should happen; both are reported on stderr, and the exit\n"
    "status is then 1).\n";

struct Options {
  uint32_t seed = 1;
  long games = 10;
  long moves = 30;
  uint16_t weights[BOARD_COLOURS] = {10, 10, 10, 10, 10, 10};
  long gloom = 0;
  long frost = 0;
  bool verbose = false;
  bool boards = false;
  int32_t daily = 0;            // a day to play instead of seeded games
  const char* swaps = nullptr;  // the daily run's swaps, or null for scan order
};

bool parse_number(const char* text, unsigned long max, unsigned long* out) {
  if (!text || !*text || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

bool parse_weights(const char* text, uint16_t weights[BOARD_COLOURS]) {
  if (!text) return false;
  char buf[128];
  if (std::strlen(text) >= sizeof buf) return false;
  std::strcpy(buf, text);
  char* save = nullptr;
  int n = 0;
  for (char* tok = strtok_r(buf, ",", &save); tok; tok = strtok_r(nullptr, ",", &save)) {
    unsigned long v;
    if (n >= BOARD_COLOURS || !parse_number(tok, 65535, &v)) return false;
    weights[n++] = static_cast<uint16_t>(v);
  }
  return n == BOARD_COLOURS;
}

// Returns 0 when the options are good, 2 for bad usage, -1 for --help.
int parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long v = 0;
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) return -1;
    if (!std::strcmp(a, "--verbose")) { o.verbose = true; continue; }
    if (!std::strcmp(a, "--boards")) { o.boards = true; continue; }
    bool ok = true;
    if (!std::strcmp(a, "--seed")) {
      ok = parse_number(value, 0xFFFFFFFFul, &v);
      o.seed = static_cast<uint32_t>(v);
    } else if (!std::strcmp(a, "--games")) {
      ok = parse_number(value, 10000000ul, &v);
      o.games = static_cast<long>(v);
    } else if (!std::strcmp(a, "--moves")) {
      ok = parse_number(value, 10000000ul, &v);
      o.moves = static_cast<long>(v);
    } else if (!std::strcmp(a, "--gloom")) {
      ok = parse_number(value, BOARD_CELLS, &v);
      o.gloom = static_cast<long>(v);
    } else if (!std::strcmp(a, "--frost")) {
      ok = parse_number(value, BOARD_CELLS, &v);
      o.frost = static_cast<long>(v);
    } else if (!std::strcmp(a, "--weights")) {
      ok = parse_weights(value, o.weights);
    } else if (!std::strcmp(a, "--daily")) {
      ok = parse_number(value, 99991231ul, &v) && v >= 10000101ul;
      o.daily = static_cast<int32_t>(v);
    } else if (!std::strcmp(a, "--swaps")) {
      ok = value != nullptr;
      o.swaps = value;
    } else {
      std::fprintf(stderr, "kerlu-sim: unknown option %s (try --help)\n", a);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "kerlu-sim: bad or missing value for %s (try --help)\n", a);
      return 2;
    }
    i++;
  }
  return 0;
}

void print_board(const Board& b) {
  std::fputs("board", stdout);
  for (const auto& c : b.cells) {
    char cell[4];
    board_cell_text(c, cell);
    std::printf(" %s", cell);
  }
  std::fputc('\n', stdout);
}

void print_counters(const StepResult& t) {
  std::printf("cleared=%d,%d,%d,%d,%d,%d stones=%d thawed=%d made=%d fired=%d glints=%d "
              "longest=%d",
              t.cleared[0], t.cleared[1], t.cleared[2], t.cleared[3], t.cleared[4],
              t.cleared[5], t.stones_broken, t.thawed, t.specials_made, t.specials_fired,
              t.glints_fired, t.longest_line);
}

struct Totals {
  long games = 0, moves = 0, rounds = 0, steps = 0, reshuffles = 0;
  int deepest = -1;
};

// Plays one game; false if it could not be played to the end.
bool play_game(const Options& o, long index, Totals& all) {
  uint32_t seed = o.seed + static_cast<uint32_t>(index);
  Board b;
  board_seed(b, seed);
  std::memcpy(b.weights, o.weights, sizeof b.weights);
  bool filled = board_fill(b);
  if (filled) {
    board_add_gloom(b, static_cast<int>(o.gloom));
    board_add_frost(b, static_cast<int>(o.frost));
  }
  if (o.boards) print_board(b);

  long moves = 0, rounds = 0, steps = 0, gravity = 0, reshuffles = 0, refills = 0;
  int deepest = -1;
  StepResult sum{};
  bool complete = filled;
  long stuck = 0;
  for (long k = 1; filled && k <= o.moves; k++) {
    int x1, y1, x2, y2;
    if (!board_find_move(b, &x1, &y1, &x2, &y2)) {
      // Hazards are placed without a check, so a board can start without a
      // move; settle it as a mode would after changing the board.
      BoardMove settle;
      board_move_init(settle, b);
      int r = board_settle(settle);
      stuck++;
      if (o.verbose)
        std::printf("settle %ld rounds=%d reshuffled=%d state=0x%08X\n", k, r,
                    settle.reshuffled, static_cast<unsigned>(b.random_state));
      if (o.boards) print_board(b);
      if (!board_find_move(b, &x1, &y1, &x2, &y2)) {
        complete = false;
        break;
      }
    }
    BoardMove move;
    board_move_init(move, b);
    int r = board_play_swap(move, x1, y1, x2, y2);
    moves++;
    rounds += r;
    steps += move.steps;
    gravity += move.gravity_steps;
    reshuffles += move.reshuffled;
    refills += move.reshuffle_attempts == BOARD_RESHUFFLE_REFILLED;
    if (move.deepest > deepest) deepest = move.deepest;
    board_add_step(sum, move.total);
    if (o.verbose) {
      std::printf("move %ld %d,%d-%d,%d rounds=%d steps=%d deepest=%d gravity=%d reshuffled=%d ",
                  k, x1, y1, x2, y2, r, move.steps, move.deepest, move.gravity_steps,
                  move.reshuffled);
      print_counters(move.total);
      std::printf(" state=0x%08X\n", static_cast<unsigned>(b.random_state));
    }
    if (o.boards) print_board(b);
  }
  std::printf("game %ld seed=%u fill=%s moves=%ld rounds=%ld steps=%ld deepest=%d gravity=%ld "
              "reshuffles=%ld refills=%ld stuck=%ld ",
              index, static_cast<unsigned>(seed), filled ? "ok" : "failed", moves, rounds, steps,
              deepest, gravity, reshuffles, refills, stuck);
  print_counters(sum);
  std::printf(" state=0x%08X\n", static_cast<unsigned>(b.random_state));
  if (filled && !complete)
    std::fprintf(stderr, "kerlu-sim: game %ld found no move after %ld moves\n", index, moves);
  if (!filled) std::fprintf(stderr, "kerlu-sim: game %ld: the fill failed\n", index);

  all.games++;
  all.moves += moves;
  all.rounds += rounds;
  all.steps += steps;
  all.reshuffles += reshuffles;
  if (deepest > all.deepest) all.deepest = deepest;
  return complete;
}

// The next swap of a --swaps list; false at its end or on bad text.
bool next_swap(const char*& p, int* x1, int* y1, int* x2, int* y2, bool* bad) {
  while (*p == ' ' || *p == ';') p++;
  if (!*p) return false;
  int used = 0;
  if (std::sscanf(p, "%d,%d-%d,%d%n", x1, y1, x2, y2, &used) != 4) {
    *bad = true;
    return false;
  }
  p += used;
  return true;
}

// One Daily Glint run on the day's board, headless, scored by its rules.
int play_daily(const Options& o) {
  static DailyRun run;
  std::memset(&run, 0, sizeof run);
  run.day = o.daily;
  run.twist = daily_twist(o.daily);
  run.moves_left = DAILY_MOVES;
  daily_build_board(run);
  Board& b = run.view.board;
  std::printf("daily %08ld twist=%d seed=0x%08X\n", static_cast<long>(o.daily), run.twist,
              static_cast<unsigned>(daily_seed(o.daily)));
  if (o.boards) print_board(b);
  const char* p = o.swaps;
  bool bad = false;
  long k = 0, moves = 0;
  while (run.moves_left > 0) {
    int x1, y1, x2, y2;
    if (p ? !next_swap(p, &x1, &y1, &x2, &y2, &bad) : !board_find_move(b, &x1, &y1, &x2, &y2)) break;
    const int before = run.score;
    const int rounds = daily_swap(run, x1, y1, x2, y2);
    k++;
    moves += rounds > 0;
    if (o.verbose)
      std::printf("move %ld %d,%d-%d,%d rounds=%d points=%d score=%d moves_left=%d best_cascade=%d "
                  "message=\"%s\" state=0x%08X\n",
                  k, x1, y1, x2, y2, rounds, run.score - before, run.score, run.moves_left,
                  run.best_cascade, run.message, static_cast<unsigned>(b.random_state));
    if (o.boards) print_board(b);
  }
  std::printf("result day=%08ld twist=%d score=%d moves=%ld best_cascade=%d state=0x%08X\n",
              static_cast<long>(o.daily), run.twist, run.score, moves, run.best_cascade,
              static_cast<unsigned>(b.random_state));
  if (bad) {
    std::fprintf(stderr, "kerlu-sim: bad swap in --swaps near \"%s\"\n", p);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int parsed = parse_options(argc, argv, o);
  if (parsed < 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (parsed) return parsed;
  if (o.daily) return play_daily(o);
  bool all_ok = true;
  Totals all;
  for (long i = 0; i < o.games; i++) all_ok &= play_game(o, i, all);
  std::printf("total games=%ld moves=%ld rounds=%ld steps=%ld deepest=%d reshuffles=%ld\n",
              all.games, all.moves, all.rounds, all.steps, all.deepest, all.reshuffles);
  return all_ok ? 0 : 1;
}
