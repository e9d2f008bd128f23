// The world map's picture and screen: twinkling stars, the dotted paths
// between the six sites with a spark travelling into the current region, the
// six little region scenes, grey until their boss falls, and the labels.
// Everything is drawn from the player record and a frame counter alone; the
// frame counter only moves cosmetics and never touches a rule.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dialog.h"
#include "draw.h"
#include "screen.h"
#include "story.h"
#include "story_local.h"

namespace {

// Where each region stands on the canvas (pixels).
struct Site {
  int x, y;
};
constexpr Site SITES[REGION_COUNT] = {
    {10, 31},  // Ember Wastes
    {24, 18},  // Tidemere
    {39, 31},  // Verdant Hollow
    {53, 17},  // Sunspire
    {66, 31},  // Violet Reach
    {74, 10},  // Pale Citadel
};

// A grey region's colours: new colour by old colour 0-15. Dark colours sink
// to black or dark grey, bright ones to light grey; white stays white.
constexpr uint8_t GREY_OF[16] = {0, 0, 8, 8, 8, 8, 8, 7, 8, 8, 7, 7, 7, 7, 7, 15};

constexpr int STAR_COUNT = 40;
constexpr int PATH_STEPS = 24;  // dots every second step: 13 per path

void draw_stars(const PlayerRecord& record, int f) {
  // Every fifth star turns blue once the last region is in sight.
  const bool late = record.stage >= 10 || record.tier > 0;
  for (int i = 0; i < STAR_COUNT; i++) {
    if ((f / 6 + i) % 9 == 0) continue;  // twinkle
    const int colour = (i % 5 == 0 && late) ? 1 : 8;
    canvas_plot((11 + 37 * i) % 80, (23 * i) % 30 + 4, colour);
  }
}

void draw_paths(const PlayerRecord& record, int f, int current) {
  for (int j = 0; j + 1 < REGION_COUNT; j++) {
    const Site a = SITES[j], b = SITES[j + 1];
    const bool walked = record.tier > 0 || record.stage >= 2 * (j + 1);
    for (int l = 0; l <= PATH_STEPS; l += 2) {
      int colour = walked ? 6 : 8;
      if (walked && j + 1 == current && (f + l / 2) % 6 == 0) colour = 15;
      canvas_plot(a.x + l * (b.x - a.x) / PATH_STEPS, a.y + 4 + l * (b.y - a.y) / PATH_STEPS, colour);
    }
  }
}

void scene_ember_wastes(int f) {  // a volcano with a flickering ember
  canvas_triangle(3, 34, 10, 26, 17, 34, 6);
  canvas_triangle(7, 34, 10, 26, 11, 34, 4);
  canvas_hline(27, 9, 11, 12);
  canvas_plot(10, 25 - ((f / 3) & 1), (f & 2) ? 14 : 12);
  canvas_hline(34, 2, 18, 4);
}

void scene_tidemere(int f) {  // the sea and a lighthouse
  for (int x = 16; x <= 32; x++)
    canvas_plot(x, ((x + f / 2) & 3) == 0 ? 21 : 20, (f + x - 24) % 3 == 0 ? 9 : 1);
  canvas_hline(21, 16, 32, 1);
  canvas_rect(23, 14, 3, 6, 15);
  canvas_hline(16, 23, 25, 12);
  canvas_rect(23, 12, 3, 2, (f & 4) ? 14 : 6);
}

void scene_verdant_hollow(int) {  // three pines
  canvas_triangle(31, 32, 34, 26, 37, 32, 2);
  canvas_plot(34, 33, 6);
  canvas_triangle(36, 30, 39, 24, 42, 30, 10);
  canvas_plot(39, 31, 6);
  canvas_triangle(41, 32, 44, 26, 47, 32, 2);
  canvas_plot(44, 33, 6);
  canvas_hline(34, 31, 47, 2);
}

void scene_sunspire(int f) {  // a tower and a glinting sun
  canvas_rect(51, 14, 5, 6, 6);
  canvas_triangle(51, 14, 53, 9, 55, 14, 14);
  canvas_plot(53, 17, 0);
  canvas_rect(58, 10, 2, 2, 14);
  if ((f / 3) & 1) {
    canvas_plot(57, 9, 14);
    canvas_plot(60, 13, 14);
  }
  canvas_hline(20, 46, 60, 6);
}

void scene_violet_reach(int f) {  // hills with a blinking eye
  canvas_triangle(61, 34, 63, 28, 65, 34, 5);
  canvas_triangle(65, 34, 67, 25, 69, 34, 13);
  canvas_triangle(69, 34, 71, 29, 72, 34, 5);
  canvas_plot(67, 27, (f / 2) % 3 == 0 ? 13 : 15);
  canvas_hline(34, 59, 73, 5);
}

void scene_pale_citadel(int) {  // the Hueless King's castle
  canvas_rect(70, 8, 9, 6, 7);
  canvas_rect(69, 5, 3, 9, 15);
  canvas_rect(77, 5, 3, 9, 15);
  canvas_triangle(69, 5, 70, 3, 71, 5, 7);
  canvas_triangle(77, 5, 78, 3, 79, 5, 7);
  canvas_rect(73, 11, 3, 3, 0);
}

using SceneFn = void (*)(int frame);
constexpr SceneFn SCENES[REGION_COUNT] = {
    scene_ember_wastes, scene_tidemere,     scene_verdant_hollow,
    scene_sunspire,     scene_violet_reach, scene_pale_citadel,
};

// Recolours the 19x14 box around a site through the grey table.
void grey_out(const Site& s) {
  for (int y = std::max(0, s.y - 9); y <= std::min(CANVAS_HEIGHT - 1, s.y + 4); y++)
    for (int x = std::max(0, s.x - 9); x <= std::min(CANVAS_WIDTH - 1, s.x + 9); x++)
      canvas_plot(x, y, GREY_OF[canvas_pixel(x, y) & 15]);
}

void draw_labels(const PlayerRecord& record) {
  const int current = story_current_region(record);
  for (int r = 0; r < REGION_COUNT; r++) {
    const RegionDef& region = regions[r];
    const int len = (int)std::strlen(region.name);
    const int col = std::clamp(SITES[r].x - len / 2 + 1, 1, 81 - len);
    put_text(col, SITES[r].y / 2 + 4, region.name, story_label_colour(record, r, current));
  }
}

}  // namespace

int story_label_colour(const PlayerRecord& record, int region, int current) {
  const int own = regions[region].colour;
  if (record.tier >= 1) return own;
  if (region == REGION_PALE_CITADEL) return record.stage > 10 ? own : region == current ? 15 : 8;
  if (!story_region_restored(record, region)) return region == current ? 15 : 8;
  return own;
}

void world_draw(const PlayerRecord& record, int f) {
  const int current = story_current_region(record);
  canvas_fill(0);
  draw_stars(record, f);
  draw_paths(record, f, current);
  for (int r = 0; r < REGION_COUNT; r++) {
    SCENES[r](f);
    if (!story_region_restored(record, r)) grey_out(SITES[r]);
    if (r == current && (f & 4)) {
      const Site s = SITES[r];
      canvas_plot(s.x - 9, s.y + 3, 14);
      canvas_plot(s.x + 9, s.y + 3, 14);
      canvas_plot(s.x, s.y - 10, 14);
    }
  }
  canvas_show(0, 4, 80, 34, 1, 3);
  draw_labels(record);
}

void story_draw_map(const PlayerRecord& record, int frame) {
  screen_clear(ATTR_DEFAULT);
  click_clear();
  char right[64];
  if (record.tier > 0)
    std::snprintf(right, sizeof right, "Glint+%d  \xfa  %ld shards", (int)record.tier, (long)record.shards);
  else
    std::snprintf(right, sizeof right, "%ld shards", (long)record.shards);
  title_bar("The World Map", right, 11);
  world_draw(record, frame);

  const int n = story_next_battle(record);
  const EnemyDef& enemy = enemies[n];
  const RegionDef& region = regions[enemy.region];
  put_textf(3, 20, 15, "Next: %s", enemy.name);
  put_textf(3, 21, region.colour, "%s \xfa %s \xfa battle %d of %d", enemy.title, region.name, n + 1,
            STORY_BATTLES);
  put_text(58, 20, " [F] Fight ", 79);
  click_add(58, 20, 11, 'F');
  put_text(70, 20, " [C] Camp ", 48);
  click_add(70, 20, 10, 'C');
  ticker_line(23);
  key_bar("~F fight  ~C camp  ~L lobby  ~Q back to the title");
}
