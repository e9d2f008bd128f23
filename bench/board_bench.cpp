// Speed of the gem board engine, headless: resolved moves per second (the
// whole move: swap, steps, cascades, gravity, reshuffle when needed), and
// the pieces the game calls most (the move scan, a fresh fill).
#include <benchmark/benchmark.h>

#include "board.h"

namespace {

void BM_ResolvedMove(benchmark::State& state) {
  Board b;
  board_seed(b, 20261216);
  board_fill(b);
  long n = 0, rounds = 0;
  for (auto _ : state) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    board_find_move(b, &x1, &y1, &x2, &y2);
    BoardMove move;
    board_move_init(move, b);
    rounds += board_play_swap(move, x1, y1, x2, y2);
    n++;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rounds_per_move"] =
      benchmark::Counter(static_cast<double>(rounds) / static_cast<double>(n));
  state.SetLabel("items/s = resolved moves per second");
}
BENCHMARK(BM_ResolvedMove);

// The same with a board full of hazards, as late battles and daily twists
// have: gloom and frost are topped up every 30 moves, and the board settled
// as a mode does after changing it.
void BM_ResolvedMoveWithHazards(benchmark::State& state) {
  Board b;
  board_seed(b, 777);
  board_fill(b);
  long n = 0, rounds = 0;
  for (auto _ : state) {
    BoardMove move;
    board_move_init(move, b);
    if (n++ % 30 == 0) {
      board_add_gloom(b, 6);
      board_add_frost(b, 8);
      board_settle(move);
    }
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    board_find_move(b, &x1, &y1, &x2, &y2);
    rounds += board_play_swap(move, x1, y1, x2, y2);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rounds_per_move"] =
      benchmark::Counter(static_cast<double>(rounds) / static_cast<double>(n));
}
BENCHMARK(BM_ResolvedMoveWithHazards);

void BM_FindMove(benchmark::State& state) {
  Board b;
  board_seed(b, 99);
  board_fill(b);
  for (auto _ : state) {
    int x1, y1, x2, y2;
    benchmark::DoNotOptimize(board_find_move(b, &x1, &y1, &x2, &y2));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMove);

void BM_SeedAndFill(benchmark::State& state) {
  uint32_t seed = 1;
  Board b;
  for (auto _ : state) {
    board_seed(b, seed++);
    benchmark::DoNotOptimize(board_fill(b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeedAndFill);

}  // namespace

BENCHMARK_MAIN();
