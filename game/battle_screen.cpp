// The battle screen: the board on the left, the arena with the enemy and the
// panel of both sides' numbers on the right, the log, the ticker and the key
// bar. It only reads the battle state; every frame is drawn whole and the
// renderer sends the difference.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "battle_local.h"
#include "dialog.h"
#include "screen.h"

namespace {

constexpr int PANEL_X = 52;     // the right panel spans columns 52-79
constexpr int PANEL_WIDTH = 28;
constexpr int METER_WIDTH = 18;
constexpr int NUMBERS_X = 71;   // "health/maximum" texts

// Arena geometry on the pixel canvas.
constexpr int ARENA_PX = 51;
constexpr int ARENA_PY = 6;
constexpr int ARENA_TEXT_ROWS = 7;

constexpr uint8_t CP437_DIAMOND = 4;
constexpr uint8_t CP437_RIGHT_GUILLEMET = 175;
constexpr uint8_t CP437_SINGLE_HORIZONTAL = 196;
constexpr uint8_t CP437_SMALL_SQUARE = 254;

// Text that ends at column `end`.
void put_text_right(int end, int row, const char* text, int attr) {
  put_text(end - (int)std::strlen(text) + 1, row, text, attr);
}

void draw_title(const BattleState& state) {
  const BattleSetup& setup = *state.setup;
  const int battle = (int)(state.enemy - enemies) + 1;
  char title[64], right[32];
  if (setup.mode == BATTLE_GAUNTLET)
    snprintf(title, sizeof title, "Gauntlet - wave %d", setup.wave);
  else if (setup.tier > 0)
    snprintf(title, sizeof title, "Glint+%d - battle %d of %d", setup.tier, battle, ENEMY_COUNT);
  else
    snprintf(title, sizeof title, "Story - battle %d of %d", battle, ENEMY_COUNT);
  snprintf(right, sizeof right, "Turn %d", state.turns + 1);
  title_bar(title, right, 14);
}

void draw_enemy_panel(const BattleState& state) {
  const char* region_name =
      state.setup->mode == BATTLE_GAUNTLET ? "THE GAUNTLET" : regions[state.enemy->region].name;
  put_text(PANEL_X + (PANEL_WIDTH - (int)std::strlen(region_name)) / 2, 3, region_name, state.region_colour);

  put_text(PANEL_X, 11, state.enemy->name, 15);
  if (state.enemy->boss) put_cell(PANEL_X + (int)std::strlen(state.enemy->name), 11, CP437_DIAMOND, 14);
  if (state.ward > 0) {
    char ward[24];
    snprintf(ward, sizeof ward, "\xfe%d", state.ward);
    put_text_right(76, 11, ward, 9);
  }

  const int32_t shown = std::max(state.enemy_health, (int32_t)0);
  meter(PANEL_X, 12, METER_WIDTH, shown, state.enemy_max_health, 12, 4);
  put_textf(NUMBERS_X, 12, 12, "%d/%d", shown, state.enemy_max_health);

  // The intent turns red when the next valid swap sets it off.
  const int intent_attr = state.countdown >= 2 ? 14 : 12;
  char panel[64];
  intent_panel_text(state, state.intent, panel, sizeof panel);
  put_cell(PANEL_X, 13, CP437_RIGHT_GUILLEMET, intent_attr);
  put_cell(PANEL_X + 1, 13, ' ', intent_attr);
  put_text(PANEL_X + 2, 13, panel, intent_attr);
  if (state.countdown >= 2) {
    char in[16];
    snprintf(in, sizeof in, "in %d", state.countdown);
    put_text_right(79, 13, in, 7);
  } else {
    put_text_right(79, 13, "NEXT!", 79);
  }

  for (int x = 52; x <= 79; x++) {
    const bool thin = x <= 54 || x >= 77;
    put_cell(x, 14, thin ? CP437_SINGLE_HORIZONTAL : BOX_HORIZONTAL, 8);
  }
}

void draw_player_panel(const BattleState& state) {
  put_text(PANEL_X, 15, state.player->name, 11);
  meter(PANEL_X, 16, METER_WIDTH, state.health, state.max_health, state.flash < 0 ? 15 : 10, 2);
  put_textf(NUMBERS_X, 16, 10, "%d/%d", state.health, state.max_health);

  put_textf(PANEL_X, 17, 7, "\xfe Shield %-3d  * Spark %d", state.shield, state.spark);
  put_cell(PANEL_X, 17, CP437_SMALL_SQUARE, 9);
  put_cell(66, 17, '*', 14);

  put_text(PANEL_X, 18, "Glint", 13);
  meter(58, 18, 12, state.glint_meter, GLINT_MAX, 13, 5);
  if (state.glint_meter >= GLINT_MAX) {
    put_text(71, 18, "[P]BURST", (state.view.frame / 3) % 2 == 1 ? 0x5F : 0x5D);
    click_add(PANEL_X, 18, PANEL_WIDTH, 110);
  }
}

void draw_spells(const BattleState& state) {
  for (int k = 0; k < 4; k++) {
    const int row = 19 + k;
    if (k >= state.spells_known) {
      put_textf(PANEL_X, row, 8, "%d  ???", k + 1);
      continue;
    }
    const SpellDef& spell = spells[k];
    const bool affordable = state.spark >= spell.cost;
    put_textf(PANEL_X, row, affordable ? spell.colour : 8, "%d %-10s", k + 1, spell.name);
    put_textf(65, row, affordable ? 14 : 8, "%d*", spell.cost);
    if (affordable) click_add(PANEL_X, row, 16, 100 + k);
  }
  if (state.spells_known >= SPELL_COUNT) {
    const SpellDef& still = spells[SPELL_STILLNESS];
    const bool affordable = state.spark >= still.cost;
    put_textf(69, 19, affordable ? 13 : 8, "5 Still %d*", still.cost);
    if (affordable) click_add(69, 19, 11, 100 + SPELL_STILLNESS);
  }
}

void draw_log(const BattleState& state) {
  char line[BATTLE_LOG_SHOWN + 1];
  snprintf(line, sizeof line, "%s", state.log_old);
  put_text(2, 21, line, 7);
  snprintf(line, sizeof line, "%s", state.log_new);
  put_text(2, 22, line, 15);
}

}  // namespace

void battle_draw_arena(const BattleState& state) {
  canvas_rect(ARENA_PX, ARENA_PY, ENEMY_SPRITE_W, ENEMY_SPRITE_H, 0);
  // The ground: solid at the bottom, thinning into scattered grains above.
  for (int y = 15; y <= 19; y++) {
    const int i = y - ARENA_PY;
    for (int x = ARENA_PX; x < ARENA_PX + ENEMY_SPRITE_W; x++) {
      if (i > 11 || (3 * i + 7 * (x - ARENA_PX)) % (15 - i) == 0) canvas_plot(x, y, state.ground_colour);
    }
  }
  canvas_plot(54, 7, 8);
  canvas_plot(74, 8, 8);
  canvas_plot(63, 6, 8);

  int x0 = ARENA_PX;
  if (state.shake > 0) x0 = state.shake % 2 == 1 ? ARENA_PX + 1 : ARENA_PX - 1;
  x0 -= state.lunge;
  if (state.flash > 0 && state.flash % 2 == 1)
    canvas_silhouette(state.enemy->sprite, x0, ARENA_PY, 15);
  else if (state.enemy_health <= 0)
    canvas_silhouette(state.enemy->sprite, ARENA_PX, ARENA_PY, 8);
  else
    canvas_sprite(state.enemy->sprite, x0, ARENA_PY, false);
  canvas_show(ARENA_PX, ARENA_PY, ENEMY_SPRITE_W, ARENA_TEXT_ROWS, PANEL_X, 4);
}

void battle_draw(void* context) {
  BattleState& state = *static_cast<BattleState*>(context);
  screen_clear(ATTR_DEFAULT);
  click_clear();
  draw_title(state);
  battle_draw_arena(state);
  draw_enemy_panel(state);
  draw_player_panel(state);
  draw_spells(state);
  draw_log(state);
  ticker_line(23);
  key_bar("~1-~5 spells  ~P burst  ~H hint  ~C chat  ~? help  ~Q quit   mouse: click two gems");
  // The frame blinks red while the player is hurt.
  state.view.frame_colour =
      (state.flash < 0 && state.view.frame % 2 == 1) ? 12 : state.region_colour;
  view_draw(state.view);
  popups_draw();
  screen_flush();
}
