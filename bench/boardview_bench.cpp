// What an animated move costs: the time to draw and flush one board frame,
// and the bytes a whole move sends the caller, frame by frame, against a
// repaint of the board area for every frame. Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "board_view.h"
#include "draw.h"
#include "counting_kit.h"
#include "kit.h"
#include "screen.h"

namespace {


struct BenchScreen {
  BoardView view;
  int frames = 0;
};

void redraw(void* context) {
  auto* s = static_cast<BenchScreen*>(context);
  s->frames++;
  screen_clear(ATTR_DEFAULT);
  view_draw(s->view);
  screen_flush();
}

void setup(BenchScreen& s, uint32_t seed) {
  board_seed(s.view.board, seed);
  board_fill(s.view.board);
  view_init(s.view, 2, 4, redraw, &s);
}

// One frame of a board at rest with a blinking hint: draw, compose, flush.
void BM_BoardFrame(benchmark::State& state) {
  CountingKit kit;
  screen_take_over();
  BenchScreen s;
  setup(s, 7);
  board_find_move(s.view.board, &s.view.hint_x1, &s.view.hint_y1, &s.view.hint_x2,
                  &s.view.hint_y2);
  s.view.hint_shown = 1;
  redraw(&s);
  kit.bytes = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    s.view.frame++;
    redraw(&s);
    frames++;
  }
  state.counters["bytes_per_frame"] = benchmark::Counter((double)kit.bytes / (double)frames);
}
BENCHMARK(BM_BoardFrame);

// Whole first moves of many boards, every frame drawn and flushed: bytes per
// move and per frame, and what repainting the 48x16 board (about 8 bytes a
// cell with colour changes) every frame would send instead.
void BM_AnimatedMove(benchmark::State& state) {
  CountingKit kit;
  screen_take_over();
  uint64_t frames = 0, moves = 0, move_bytes = 0;
  uint32_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    BenchScreen s;
    setup(s, seed++);
    int x1, y1, x2, y2;
    board_find_move(s.view.board, &x1, &y1, &x2, &y2);
    redraw(&s);  // the board before the move, not counted
    uint64_t before = kit.bytes;
    s.frames = 0;
    state.ResumeTiming();
    view_play_swap(s.view, x1, y1, x2, y2, nullptr);
    state.PauseTiming();
    frames += (uint64_t)s.frames;
    moves++;
    move_bytes += kit.bytes - before;
    state.ResumeTiming();
  }
  state.counters["frames_per_move"] = benchmark::Counter((double)frames / (double)moves);
  state.counters["bytes_per_move"] = benchmark::Counter((double)move_bytes / (double)moves);
  state.counters["bytes_per_frame"] = benchmark::Counter((double)move_bytes / (double)frames);
  state.counters["repaint_bytes_per_frame"] = benchmark::Counter(48.0 * 16.0 * 8.0);
}
BENCHMARK(BM_AnimatedMove);

}  // namespace

BENCHMARK_MAIN();
