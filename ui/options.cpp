// The options screen: what the game found out about the caller's terminal,
// and the four switches of the player's record (mouse, sound effects, music,
// lobby chat ticker), toggled by number, Enter, Space or a click.
#include <cstdio>

#include "draw.h"
#include "input.h"
#include "screen.h"
#include "ui_local.h"

namespace {

enum OptionSwitch : int {
  OPTION_MOUSE = 0,
  OPTION_SOUND,
  OPTION_MUSIC,
  OPTION_TICKER,
  OPTION_COUNT
};

// Columns: label, the record's preference field.
struct OptionDef {
  const char* label;
  int32_t PlayerRecord::*pref;
};
constexpr OptionDef option_table[OPTION_COUNT] = {
    {"Mouse", &PlayerRecord::pref_mouse},               // OPTION_MOUSE
    {"Sound effects", &PlayerRecord::pref_sound},       // OPTION_SOUND
    {"Music", &PlayerRecord::pref_music},               // OPTION_MUSIC
    {"Lobby chat ticker", &PlayerRecord::pref_ticker},  // OPTION_TICKER
};

constexpr int OPTION_FIRST_ROW = 6;
constexpr int OPTION_COLUMN = 10;
constexpr int OPTION_VALUE_COLUMN = 35;
constexpr int OPTION_LINE_WIDTH = 29;  // " %d  %-20s %s "

// The terminal as the probe found it. Until the terminal extras describe it
// themselves, the device-attributes answer is all there is to go by.
void describe_terminal(char* out, size_t cap) {
  const UiServices& s = ui_services();
  if (s.term_description && s.term_description(s.context, out, cap)) return;
  snprintf(out, cap, "%s",
           term_replies().da_seen ? "ANSI terminal with mouse reporting" : "ANSI terminal (keyboard)");
}

void options_draw(const PlayerRecord& record, int current) {
  screen_clear(ATTR_DEFAULT);
  click_clear();
  title_bar("Options", nullptr, 11);
  char description[96];
  describe_terminal(description, sizeof description);
  put_text(6, 3, "Your terminal:", 8);
  put_text(21, 3, description, 11);
  for (int i = 0; i < OPTION_COUNT; i++) {
    int y = OPTION_FIRST_ROW + 2 * i;
    bool on = record.*option_table[i].pref != 0;
    bool highlighted = i == current;
    const char* value = on ? "ON " : "OFF";
    put_textf(OPTION_COLUMN, y, highlighted ? 0x1F : 0x0F, " %d  %-20s %s ", i + 1,
              option_table[i].label, value);
    put_text(OPTION_VALUE_COLUMN, y, value, (on ? 10 : 12) | (highlighted ? 0x10 : 0));
    click_add(OPTION_COLUMN, y, OPTION_LINE_WIDTH, '1' + i);
  }
  put_text(10, 16, "Mouse, sound and music need SyncTERM (music: SyncTERM 2.0).", 8);
  put_text(10, 17, "Every part of the game also works with the keyboard alone.", 8);
  key_bar("~1-~4 or click: switch   ~Q back");
}

void toggle(PlayerRecord& record, int i) {
  int32_t& pref = record.*option_table[i].pref;
  pref = pref ? 0 : 1;
  ui_apply_preferences(record);
  if (i == OPTION_MUSIC && pref) ui_play_song(UI_SONG_TITLE);
  ui_play_effect(UI_EFFECT_PICK);
}

}  // namespace

void options_screen(PlayerRecord& record) {
  int current = 0;
  for (bool first = true;; first = false) {
    int key = first ? KEY_NONE : input_waiting_key();  // waiting keys first
    if (key == KEY_NONE) {  // then one frame, so every key handled is shown
      options_draw(record, current);
      screen_flush();
      key = wait_key(input_idle_left_ms());
      if (key == KEY_NONE) break;  // the caller has gone idle
    }
    key = click_key(key);
    if (key == KEY_MOUSE) key = mouse.pressed ? click_find(mouse.x, mouse.y) : CLICK_NONE;
    if (key == KEY_UP) {
      current = (current + OPTION_COUNT - 1) % OPTION_COUNT;
    } else if (key == KEY_DOWN) {
      current = (current + 1) % OPTION_COUNT;
    } else if (key == KEY_ENTER || key == ' ') {
      toggle(record, current);
    } else if (key >= '1' && key < '1' + OPTION_COUNT) {
      current = key - '1';
      toggle(record, current);
    } else if (key == 'q' || key == 'Q' || key == KEY_ESCAPE || key == KEY_HANGUP) {
      break;
    }
  }
  record_save(record);
}
