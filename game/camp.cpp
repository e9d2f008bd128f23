// The camp: the story's shop. Shards buy levels of four permanent upgrades
// beside a small animated campfire; the stats line shows what the next battle
// will start with. A purchase is saved at once.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "battle_local.h"
#include "dialog.h"
#include "draw.h"
#include "input.h"
#include "screen.h"
#include "story.h"
#include "story_local.h"

namespace {

constexpr int CAMP_TICK_MS = 150;
// A purchase rings with the chime a special gem makes on the board.
constexpr int EFFECT_BOUGHT = 3;
// Click ids of the upgrade rows: 100 + upgrade.
constexpr int CLICK_UPGRADE = 100;

// The record field that holds each upgrade's level, in table order.
int32_t& upgrade_level(PlayerRecord& record, int upgrade) {
  switch (upgrade) {
    case UPGRADE_VITALITY: return record.up_vitality;
    case UPGRADE_RUBY_EDGE: return record.up_edge;
    case UPGRADE_SAPPHIRE_SKIN: return record.up_ward;
    default: return record.up_well;
  }
}

struct Camp {
  PlayerRecord& record;
  int cursor = 0;
  int frame = 0;
};

void draw_campfire(int e) {
  canvas_fill(0);
  canvas_hline(30, 4, 22, 6);  // the ground
  canvas_line(8, 29, 18, 27, 6);  // two crossed logs
  canvas_line(8, 27, 18, 29, 6);
  for (int i = 0; i < 9; i++) {
    const int h = (7 * e + 13 * i) % 6 + 4;
    const int d = (e + i) % 3 == 0 ? 1 : 0;
    const int t = i % 4 == 0 ? 2 : 0;
    canvas_line(i + 9, 27, i + 9 + d, 27 - h + t, i % 3 == 0 ? 14 : 12);
    canvas_plot(i + 9, 29 - h, 14);
  }
  canvas_plot(13, 18 - e % 5, (e & 2) ? 14 : 8);  // a rising spark
  for (int k = 0; k < 25; k++)
    canvas_plot((13 * k) % 26, (7 * k) % 14 + 6, (e / 4 + k) % 7 == 0 ? 15 : 8);
  canvas_show(0, 4, 26, 30, 1, 3);
}

void draw_upgrade(const Camp& camp, int i) {
  const UpgradeDef& up = upgrades[i];
  const int h = 4 * i + 5;
  const bool selected = i == camp.cursor;
  const int bg = selected ? 0x10 : 0x00;
  const int row = selected ? 23 : 7;
  const int level = upgrade_level(camp.record, i);
  const int32_t price = upgrade_price(i, level);
  const bool maxed = price < 0;
  const bool affordable = !maxed && camp.record.shards >= price;

  fill_rect(30, h, 48, 3, ' ', row);
  put_textf(31, h, affordable ? (0x0F | bg) : row, "%d %s", i + 1, up.name);
  for (int p = 0; p < up.max_level; p++) {
    if (p < level)
      put_cell(52 + 2 * p, h, 254, 14 | bg);
    else
      put_cell(52 + 2 * p, h, 250, 8);
  }
  put_text(33, h + 1, up.description, row);
  if (maxed)
    put_text(68, h, "  MAXED", 10 | bg);
  else
    put_textf(70, h, (affordable ? 14 : 8) | bg, "%5d \x04", (int)price);
  click_add(30, h, 48, CLICK_UPGRADE + i);
  click_add(30, h + 1, 48, CLICK_UPGRADE + i);
}

void draw_camp(const Camp& camp) {
  const PlayerRecord& record = camp.record;
  screen_clear(ATTR_DEFAULT);
  click_clear();
  char right[32];
  std::snprintf(right, sizeof right, "%ld shards", (long)record.shards);
  title_bar("Camp", right, 11);
  draw_campfire(camp.frame);
  put_text(3, 19, "Rest a while.", 7);
  put_text(3, 20, "Spend the shards", 8);
  put_text(3, 21, "you carry.", 8);
  put_text(30, 3, "UPGRADES", 11);
  for (int i = 0; i < UPGRADE_COUNT; i++) draw_upgrade(camp, i);

  // What the next story battle starts with, as the battle computes it.
  const int health = 80 + 10 * record.up_vitality + 10 * std::min(record.tier, 3);
  const int known = record.tier >= 1 ? SPELL_COUNT : std::min(record.stage / 2 + 1, (int)SPELL_COUNT);
  put_textf(30, 21, 7, "Health %d   Ruby power %d   Spells known %d of %d", health, 4 + (int)record.up_edge,
            known, (int)SPELL_COUNT);
  ticker_line(23);
  key_bar("~1-~4 or click: buy   ~Up/~Down choose  ~Enter buy   ~Q back to the map");
}

void buy(Camp& camp, int v) {
  int32_t& level = upgrade_level(camp.record, v);
  const int32_t price = upgrade_price(v, level);
  camp.cursor = v;
  if (price < 0 || camp.record.shards < price) {
    battle_effect(EFFECT_REFUSED);
    return;
  }
  camp.record.shards -= price;
  level += 1;
  record_save(camp.record);
  battle_effect(EFFECT_BOUGHT);
}

}  // namespace

void camp_run(PlayerRecord& record) {
  Camp camp{record};
  uint64_t deadline = 0;
  bool answer = true;  // the camp after a key goes out whole; idle frames are paced
  int shown = 0;       // the campfire's step the caller last got
  for (bool first = true;; first = false) {
    if (deadline) camp.frame += tick_count(deadline, CAMP_TICK_MS);  // time spent in a dialog
    if (first || !input_pending()) {  // waiting keys first, then one frame
      Camp picture = camp;
      picture.frame = screen_step_to_draw(camp.frame, shown, answer);
      draw_camp(picture);
      if (answer) {
        screen_flush_answer();
        shown = picture.frame;
      } else if (screen_flush_frame(SCREEN_FRAME_IDLE)) {
        shown = picture.frame;
      }
    }
    int key = read_key(tick_wait(deadline, CAMP_TICK_MS));
    battle_music();
    camp.frame += tick_count(deadline, CAMP_TICK_MS);
    answer = key != KEY_NONE;

    if (key == KEY_NONE) {
      if (input_idle_left_ms() == 0) return;  // the caller has gone idle
      continue;
    }
    key = click_key(key);
    if (key == 'q' || key == 'Q' || key == KEY_ESCAPE || key == KEY_HANGUP) return;
    if (key == KEY_UP) {
      camp.cursor = (camp.cursor + 3) % UPGRADE_COUNT;
    } else if (key == KEY_DOWN) {
      camp.cursor = (camp.cursor + 1) % UPGRADE_COUNT;
    } else if (key >= '1' && key <= '4') {
      buy(camp, key - '1');
    } else if (key == ' ' || key == KEY_ENTER) {
      buy(camp, camp.cursor);
    } else if (key == KEY_MOUSE && mouse.pressed) {
      const int id = click_find(mouse.x, mouse.y);
      if (id >= CLICK_UPGRADE && id < CLICK_UPGRADE + UPGRADE_COUNT) {
        const int v = id - CLICK_UPGRADE;
        if (v == camp.cursor)
          buy(camp, v);
        else
          camp.cursor = v;
      }
    }
  }
}
