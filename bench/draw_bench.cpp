// How long the pixel canvas takes to paint and show: the half-block pass over
// all 3840 pixels alone, and an animated title-like scene (fill, crystal
// triangles, light rays, shaded big letters, show) per frame. Animated
// screens repaint every 90-110 ms, so both should be far below a
// millisecond. Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "draw.h"
#include "screen.h"

namespace {

void paint_scene(int frame) {
  static const int RAYS[6] = {12, 14, 10, 11, 9, 13};
  canvas_fill(0);
  for (int i = 0; i < 40; i++) canvas_plot((i * 37 + frame) % 80, (i * 11) % 48, i % 3 ? 8 : 15);
  canvas_line(0, 17, 34, 17, 15);
  canvas_triangle(34, 23, 40, 11, 46, 23, 7);
  canvas_triangle(36, 22, 40, 14, 44, 22, 11);
  const int u = 3 * frame < 34 ? 3 * frame : 34;
  for (int k = 0; k < 6; k++) canvas_line(43, 17, u + 44, u / 8 + 10 + 2 * k, RAYS[(frame / 2 + k) % 6]);
  uint8_t rows[14];
  for (int r = 0; r < 14; r++) rows[r] = (uint8_t)(r < 2 ? 15 : r < 9 ? 12 : 4);
  big_text_shaded(11, 30, "GLINT", 2, 2, rows, 8);
  canvas_show_all();
}

void BM_CanvasShowAll(benchmark::State& state) {
  screen_set_ice(state.range(0) != 0);
  paint_scene(7);
  for (auto _ : state) {
    canvas_show_all();
    benchmark::DoNotOptimize(screen_cell(40, 12));
  }
  screen_set_ice(false);
}
BENCHMARK(BM_CanvasShowAll)->Arg(0)->Arg(1)->ArgName("ice");

void BM_AnimatedSceneFrame(benchmark::State& state) {
  int frame = 0;
  for (auto _ : state) {
    paint_scene(frame++ % 40);
    benchmark::DoNotOptimize(screen_cell(40, 12));
  }
}
BENCHMARK(BM_AnimatedSceneFrame);

}  // namespace

BENCHMARK_MAIN();
