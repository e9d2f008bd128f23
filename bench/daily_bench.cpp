// Speed of the Daily Glint's rules, headless: building a day's starting board
// (seed, weights, fill, the twist), and replaying a whole 30-move run on it
// with every step scored, as the simulator and a checker of runs do. Days
// rotate through two weeks so every twist is measured.
#include <benchmark/benchmark.h>

#include <cstring>

#include "daily.h"

namespace {

constexpr int32_t DAYS[14] = {20261214, 20261215, 20261216, 20261217, 20261218, 20261219, 20261220,
                              20261221, 20261222, 20261223, 20261224, 20261225, 20261226, 20261227};

void BM_DailyBuildBoard(benchmark::State& state) {
  Board b;
  int i = 0;
  for (auto _ : state) {
    daily_build_day(b, DAYS[i++ % 14]);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items/s = day boards built per second");
}
BENCHMARK(BM_DailyBuildBoard);

// One whole run: the day's board, then 30 moves, each the first valid move in
// scan order, played through the rules (scoring, messages, move count).
void BM_DailyReplay30Moves(benchmark::State& state) {
  static DailyRun run;
  int i = 0;
  long score = 0;
  for (auto _ : state) {
    std::memset(&run, 0, sizeof run);
    run.day = DAYS[i++ % 14];
    run.twist = daily_twist(run.day);
    run.moves_left = DAILY_MOVES;
    daily_build_board(run);
    while (run.moves_left > 0) {
      int x1, y1, x2, y2;
      if (!board_find_move(run.view.board, &x1, &y1, &x2, &y2)) break;
      daily_swap(run, x1, y1, x2, y2);
    }
    score += run.score;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["mean_score"] = benchmark::Counter(static_cast<double>(score) / static_cast<double>(i));
  state.SetLabel("items/s = whole 30-move runs replayed per second");
}
BENCHMARK(BM_DailyReplay30Moves);

}  // namespace

BENCHMARK_MAIN();
