// How fast the screen flush is and how many bytes it sends, for a full
// repaint, a frame with 1% of its cells changed and a frame whose 48x16 play
// area changes. Each case also reports what a naive renderer would send for
// the same frame ("\e[H", then a full SGR and the character for every cell),
// so the saving is visible next to the cost. Reported, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "counting_kit.h"
#include "kit.h"
#include "screen.h"

namespace {


uint32_t g_seed = 2463534242u;
uint32_t next_random(uint32_t n) {
  g_seed ^= g_seed << 13;
  g_seed ^= g_seed >> 17;
  g_seed ^= g_seed << 5;
  return g_seed % n;
}

// Gem colours as the board shows them: bright foreground on black.
constexpr uint8_t GEM_ATTRS[] = {0x0C, 0x09, 0x0A, 0x0E, 0x0D, 0x0F};

// A game-like screen: title bar, framed 48x16 board of half-block gems,
// a side panel of text and meters, a key bar.
void draw_game_frame(int variant) {
  screen_clear(0x07);
  fill_rect(1, 1, 80, 1, ' ', 0x1F);
  put_text_centered(1, "KerluGLINT - Ember Wastes - Battle 3", 0x1F);
  draw_double_box(2, 3, 50, 18, 0x08, "Board");
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 48; x++) {
      int gem = ((x / 6) * 3 + (y / 2) * 5 + variant) % 6;
      put_cell(3 + x, 4 + y, (x % 6 == 5) ? ' ' : 223, GEM_ATTRS[gem]);
    }
  draw_double_box(54, 3, 26, 18, 0x03, "Enemy");
  put_textf(56, 5, 0x0E, "HP  %3d / 120", 87 - variant % 3);
  for (int i = 0; i < 20; i++) put_cell(56 + i, 6, 219, i < 14 ? 0x0C : 0x08);
  put_text(56, 8, "Intent: Strike in 2", 0x0F);
  put_text(56, 10, "Shield  12", 0x0B);
  put_text(56, 11, "Spark    7", 0x0E);
  fill_rect(1, 24, 79, 1, ' ', 0x70);
  put_text(2, 24, "Arrows move  Enter swap  S spells  Q flee", 0x70);
}

// What a renderer that repaints every cell with a full colour sets would send.
int64_t naive_repaint_bytes() {
  int64_t bytes = 3;  // "\e[H"
  char seq[SCREEN_COLOUR_SEQ_MAX];
  for (int y = 1; y <= SCREEN_ROWS; y++)
    for (int x = 1; x <= SCREEN_COLS; x++) {
      if (x == SCREEN_COLS && y == SCREEN_ROWS) continue;
      bytes += screen_colour_sequence(-1, screen_cell(x, y).attr, screen_ice(), seq, sizeof seq) + 1;
    }
  return bytes;
}

void report(benchmark::State& state, const CountingKit& kit, int64_t naive) {
  state.counters["bytes"] =
      benchmark::Counter((double)kit.bytes, benchmark::Counter::kAvgIterations);
  state.counters["naive_bytes"] = benchmark::Counter((double)naive);
}

void BM_FullRepaint(benchmark::State& state) {
  CountingKit kit;
  screen_take_over();
  draw_game_frame(0);
  int64_t naive = naive_repaint_bytes();
  kit.bytes = 0;
  for (auto _ : state) {
    screen_invalidate();
    screen_flush();
  }
  report(state, kit, naive);
}
BENCHMARK(BM_FullRepaint);

void BM_OnePercentChanged(benchmark::State& state) {
  CountingKit kit;
  screen_take_over();
  draw_game_frame(0);
  screen_flush();
  int64_t naive = naive_repaint_bytes();
  constexpr int CHANGED = SCREEN_COLS * SCREEN_ROWS / 100;  // 19 cells
  int xs[CHANGED], ys[CHANGED];
  for (int i = 0; i < CHANGED; i++) {
    xs[i] = (int)next_random(SCREEN_COLS - 1) + 1;
    ys[i] = (int)next_random(SCREEN_ROWS - 1) + 1;
  }
  kit.bytes = 0;
  int frame = 0;
  for (auto _ : state) {
    frame++;
    for (int i = 0; i < CHANGED; i++)
      put_cell(xs[i], ys[i], (frame & 1) ? '*' : 250, GEM_ATTRS[(i + frame) % 6]);
    screen_flush();
  }
  report(state, kit, naive);
}
BENCHMARK(BM_OnePercentChanged);

void BM_BoardAreaChanged(benchmark::State& state) {
  CountingKit kit;
  screen_take_over();
  draw_game_frame(0);
  screen_flush();
  int64_t naive = naive_repaint_bytes();
  kit.bytes = 0;
  int frame = 0;
  for (auto _ : state) {
    frame++;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 48; x++) {
        int gem = ((x / 6) * 3 + (y / 2) * 5 + frame) % 6;
        put_cell(3 + x, 4 + y, (x % 6 == 5) ? ' ' : 223, GEM_ATTRS[gem]);
      }
    screen_flush();
  }
  report(state, kit, naive);
}
BENCHMARK(BM_BoardAreaChanged);

}  // namespace

BENCHMARK_MAIN();
