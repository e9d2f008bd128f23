// The title screen: a beam of white light entering a crystal and leaving it
// as a rainbow under twinkling stars, the shaded "GLINT" logo with a white
// glint sweeping down its letters, the player's progress, and the main menu
// whose items start every mode. It is the door's main loop.
//
// DESIGN
// Each 110 ms step redraws the whole picture into the cell grid; the flush
// sends only what changed (a few stars, the beam's pulse, the glint's rows),
// so an idle title costs little on the wire and almost nothing on the CPU,
// which sleeps in the timed read between steps. The menu is a table: a key
// finds its row, and the row says which selection it takes (before or after
// the mode), whether it clicks, and which mode hook it calls. Every mode and
// every key the menu does not know ends in a full repaint, since a mode
// leaves the terminal in a state this screen did not draw.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dialog.h"
#include "draw.h"
#include "input.h"
#include "screen.h"
#include "story.h"
#include "ui_local.h"

const TitleMenuItem title_menu[TITLE_ITEM_COUNT] = {
    {'S', "Story", "Win back the world's color"},               // TITLE_STORY
    {'D', "Daily Glint", "Today's puzzle, the same for everyone"},  // TITLE_DAILY
    {'G', "Gauntlet", "Endless waves; how far can you go?"},      // TITLE_GAUNTLET
    {'L', "Lobby", "Chat with players on every Kerlu board"},     // TITLE_LOBBY
    {'H', "Hall of Fame", "Scores here and across the network"},  // TITLE_HALL_OF_FAME
    {'I', "How to play", "Gems, specials, spells"},               // TITLE_HELP
    {'O', "Options", "Mouse, sound, music"},                      // TITLE_OPTIONS
    {'Q', "Quit", "Back to the BBS"},                             // TITLE_QUIT
};

namespace {

// What a menu key does besides opening its mode. Columns: select the item
// before the mode, select it after the mode (the help is highlighted only on
// its return), play the pick effect first, leave the title screen.
struct TitleKeyRule {
  bool select_before;
  bool select_after;
  bool pick_effect;
  bool leaves;
};
constexpr TitleKeyRule title_rules[TITLE_ITEM_COUNT] = {
    {true, false, true, false},    // TITLE_STORY
    {false, true, true, false},    // TITLE_DAILY
    {true, false, true, false},    // TITLE_GAUNTLET
    {true, false, false, false},   // TITLE_LOBBY
    {true, false, false, false},   // TITLE_HALL_OF_FAME
    {false, true, false, false},   // TITLE_HELP
    {true, false, false, false},   // TITLE_OPTIONS
    {false, false, false, true},   // TITLE_QUIT
};

// The built-in modes.
void run_story(void*, PlayerRecord& record) { story_run(record); }
void run_hall(void*, PlayerRecord&) { hall_of_fame(); }
void run_help(void*, PlayerRecord&) { help_pages(); }
void run_options(void*, PlayerRecord& record) { options_screen(record); }

struct ModeHook {
  TitleModeRun run;
  void* context;
};
constexpr ModeHook builtin_modes[TITLE_ITEM_COUNT] = {
    {run_story, nullptr},    // TITLE_STORY
    {nullptr, nullptr},      // TITLE_DAILY: installed by the program
    {nullptr, nullptr},      // TITLE_GAUNTLET: installed by the program
    {nullptr, nullptr},      // TITLE_LOBBY: installed by the program
    {run_hall, nullptr},     // TITLE_HALL_OF_FAME
    {run_help, nullptr},     // TITLE_HELP
    {run_options, nullptr},  // TITLE_OPTIONS
    {nullptr, nullptr},      // TITLE_QUIT
};
ModeHook g_modes[TITLE_ITEM_COUNT] = {
    builtin_modes[0], builtin_modes[1], builtin_modes[2], builtin_modes[3],
    builtin_modes[4], builtin_modes[5], builtin_modes[6], builtin_modes[7],
};

TitleObserver g_observer = nullptr;
void* g_observer_context = nullptr;

// The picture's colours.
constexpr uint8_t LOGO_BRIGHT[5] = {12, 14, 10, 11, 13};
constexpr uint8_t LOGO_DARK[5] = {4, 6, 2, 3, 5};
constexpr uint8_t RAINBOW[6] = {12, 14, 10, 11, 9, 13};
constexpr int LOGO_ROWS = 14;  // 7 glyph rows at vertical scale 2
constexpr int GLINT_PERIOD = 40;

// Menu layout: two columns of four items, each " %c  %-13s".
constexpr int MENU_TOP_ROW = 16;
constexpr int MENU_LEFT_TEXT = 2;   // the label itself starts 4 columns later
constexpr int MENU_RIGHT_TEXT = 40;
constexpr int MENU_ITEM_WIDTH = 17;

int item_for_key(int key) {
  if (key < 0 || key > 255) return -1;
  int upper = toupper(key);
  for (int i = 0; i < TITLE_ITEM_COUNT; i++)
    if (title_menu[i].key == upper) return i;
  return -1;
}

void draw_stars(int frame) {
  for (int k = 0; k < 30; k++) {
    if ((frame / 5 + k) % 11 == 0) continue;  // each star blinks out in turn
    int colour = 8;
    if (k % 4 == 0) colour = (k % 3 == 0) ? 7 : 1;
    canvas_plot((7 + 53 * k) % 80, (3 + 29 * k) % 28 + 4, colour);
  }
}

void draw_beam_and_crystal(int frame) {
  for (int k = 0; k < 32; k++) canvas_plot(k, 26 - k / 8, (k + frame) % 8 == 0 ? 14 : 15);
  canvas_triangle(31, 30, 37, 17, 43, 30, 3);
  canvas_triangle(33, 29, 37, 20, 41, 29, 1);
  canvas_line(31, 30, 37, 17, 11);
  canvas_line(37, 17, 43, 30, 15);
  canvas_hline(30, 31, 43, 11);
  canvas_plot(36, 21, 15);
  for (int i = 0; i < 6; i++)
    canvas_line(41, 22 + i / 2, 79, 18 + 2 * i + ((frame / 3 + i) % 6) / 3, RAINBOW[i]);
}

void draw_logo(int frame) {
  static const char letters[] = "GLINT";
  for (int i = 0; i < 5; i++) {
    uint8_t rows[LOGO_ROWS];
    for (int r = 0; r < LOGO_ROWS; r++) rows[r] = r < 2 ? 15 : (r <= 8 ? LOGO_BRIGHT[i] : LOGO_DARK[i]);
    int glint = frame % GLINT_PERIOD - 3 * i;
    if (glint >= 0 && glint < LOGO_ROWS) rows[glint] = 15;
    char letter[2] = {letters[i], 0};
    big_text_shaded(11 + 12 * i, 2, letter, 2, 2, rows, 8);
  }
}

void draw_menu(int selection) {
  for (int i = 0; i < TITLE_ITEM_COUNT; i++) {
    int x = i < 4 ? MENU_LEFT_TEXT : MENU_RIGHT_TEXT;
    int y = MENU_TOP_ROW + i % 4;
    bool selected = i == selection;
    put_textf(x, y, selected ? 0x1F : 0x0F, " %c  %-13s", title_menu[i].key, title_menu[i].label);
    put_cell(x + 1, y, title_menu[i].key, selected ? 0x1E : 0x0E);
    click_add(x, y, MENU_ITEM_WIDTH, title_menu[i].key);
  }
  put_text_centered(21, title_menu[selection].description, 11);
}

void draw_story_line(const PlayerRecord& record) {
  if (record.tier > 0)
    put_textf(2, 1, 7, "%s \xfa Glint+%d \xfa battle %d/%d", record.name, (int)record.tier,
              (int)record.stage + 1, STORY_BATTLES);
  else if (record.stage >= STORY_BATTLES)
    put_textf(2, 1, 7, "%s \xfa the world is restored", record.name);
  else
    put_textf(2, 1, 7, "%s \xfa %s \xfa battle %d/%d", record.name, ui_region_name(record.stage),
              (int)record.stage + 1, STORY_BATTLES);
}

void draw_daily_status(const PlayerRecord& record) {
  const UiServices& s = ui_services();
  char twist[64];
  if (!s.daily_twist_name || !s.daily_twist_name(s.context, twist, sizeof twist)) return;
  bool played = record.daily_date == store_today() && record.daily_done;
  char line[96];
  int n = snprintf(line, sizeof line, "Daily: %s%s", twist, played ? " (played)" : " (new!)");
  if (n >= (int)sizeof line) n = (int)sizeof line - 1;
  put_text(78 - n + 1, 1, line, played ? 8 : 14);
}

void draw_lobby_line() {
  const UiServices& s = ui_services();
  int players = 0, boards = 0, chatting = 0;
  if (!s.lobby_counts || !s.lobby_counts(s.context, &players, &boards, &chatting)) return;
  if (players == 0) return;
  char line[96];
  snprintf(line, sizeof line, "%d playing Kerlu doors on %d board%s \xfa %d in the lobby", players,
           boards, boards == 1 ? "" : "s", chatting);
  put_text_centered(22, line, 5);
}

// What the loop does after a key. An unknown key's repaint only tidies the
// caller's screen, so a stream of them is repainted at most once a second.
enum TitleStep : int { TITLE_STAY = 0, TITLE_REPAINT, TITLE_REPAINT_SOON, TITLE_LEAVE };
constexpr uint64_t UNKNOWN_KEY_REPAINT_GAP_MS = 1000;

// A menu key: its selection rules, its effect and its mode.
TitleStep choose_item(TitleState& state, PlayerRecord& record, int item) {
  const TitleKeyRule& rule = title_rules[item];
  if (rule.leaves) return TITLE_LEAVE;
  if (rule.select_before) state.selection = item;
  if (rule.pick_effect) ui_play_effect(UI_EFFECT_PICK);
  if (g_modes[item].run) g_modes[item].run(g_modes[item].context, record);
  if (rule.select_after) state.selection = item;
  // A mode may have taken minutes; the five idle minutes count from the
  // caller's last key in it, so a caller who left in the middle of a mode is
  // not kept another five minutes here.
  state.last_input = input_last_key_ms();
  return TITLE_REPAINT;
}

TitleStep handle_mouse(TitleState& state, PlayerRecord& record) {
  int item = item_for_key(click_find(mouse.x, mouse.y));
  if (item < 0) return TITLE_STAY;
  if (mouse.pressed) return choose_item(state, record, item);
  state.selection = item;  // motion, release or wheel: the highlight follows the pointer
  return TITLE_STAY;
}

TitleStep handle_key(TitleState& state, PlayerRecord& record, int key) {
  switch (key) {
    case KEY_HANGUP:
      return TITLE_LEAVE;
    case KEY_MOUSE:
      return handle_mouse(state, record);
    case KEY_UP:
      state.selection = (state.selection + TITLE_ITEM_COUNT - 1) % TITLE_ITEM_COUNT;
      return TITLE_STAY;
    case KEY_DOWN:
      state.selection = (state.selection + 1) % TITLE_ITEM_COUNT;
      return TITLE_STAY;
    case KEY_LEFT:
    case KEY_RIGHT:
      state.selection = (state.selection + 4) % TITLE_ITEM_COUNT;
      return TITLE_STAY;
    case KEY_ENTER:
    case ' ':
      return choose_item(state, record, state.selection);
    case KEY_ESCAPE:
      if (confirm("Leave KerluGLINT and go back to the BBS?")) return TITLE_LEAVE;
      if (!connection_alive()) return TITLE_LEAVE;
      screen_invalidate();
      return TITLE_STAY;
    default:
      break;
  }
  int item = item_for_key(key);
  if (item >= 0) return choose_item(state, record, item);
  return TITLE_REPAINT_SOON;  // a key the menu does not know
}

}  // namespace

void title_set_mode(int item, TitleModeRun run, void* context) {
  if (item < 0 || item >= TITLE_ITEM_COUNT || item == TITLE_QUIT) return;
  g_modes[item] = run ? ModeHook{run, context} : builtin_modes[item];
}

void title_set_observer(TitleObserver observer, void* context) {
  g_observer = observer;
  g_observer_context = context;
}

void title_draw(const TitleState& state, const PlayerRecord& record) {
  screen_clear(ATTR_DEFAULT);
  click_clear();
  canvas_fill(0);
  draw_stars(state.frame);
  draw_beam_and_crystal(state.frame);
  draw_logo(state.frame);
  canvas_show_all();
  draw_menu(state.selection);
  draw_story_line(record);
  put_text(72, 9, "KERLU", 8);
  draw_daily_status(record);
  draw_lobby_line();
  ticker_line(23);
}

bool title_run(PlayerRecord& record) {
  TitleState state;
  state.last_input = input_last_key_ms();
  ui_play_song(UI_SONG_TITLE);
  bool answer = true;  // the first screen and every screen after a key go out whole
  int shown = 0;       // the animation step the caller last got
  bool repaint_wanted = false;
  uint64_t last_unknown_repaint = 0;
  for (bool first = true;; first = false) {
    // Keys already waiting are handled before the next frame is drawn, so a
    // burst of input costs one frame, not one per key (and no clock reads:
    // the animation catches up once the burst is over).
    const bool waiting = !first && input_pending();
    // Time spent in a mode or a dialog counts before the screen is drawn, so
    // no catching-up step replaces it a moment later.
    if (!waiting && state.step_deadline) state.frame += tick_count(state.step_deadline, TITLE_STEP_MS);
    if (!waiting) {
      if (repaint_wanted &&
          (last_unknown_repaint == 0 || now_ms() - last_unknown_repaint >= UNKNOWN_KEY_REPAINT_GAP_MS)) {
        screen_invalidate();
        repaint_wanted = false;
        last_unknown_repaint = now_ms();
      }
      TitleState picture = state;
      picture.frame = screen_step_to_draw(state.frame, shown, answer);
      title_draw(picture, record);
      if (answer) {
        screen_flush();
        shown = picture.frame;
      } else if (screen_flush_frame(SCREEN_FRAME_IDLE)) {
        shown = picture.frame;
      }
      if (g_observer) g_observer(g_observer_context, state);
    }

    int key = read_key(waiting ? 0 : tick_wait(state.step_deadline, TITLE_STEP_MS));
    ui_music_service();
    int steps = waiting ? 0 : tick_count(state.step_deadline, TITLE_STEP_MS);
    answer = key != KEY_NONE;
    if (key == KEY_NONE) {
      state.last_input = input_last_key_ms();
      if (now_ms() - state.last_input > TITLE_IDLE_MS) return true;  // the caller is gone
      state.frame += steps;
      continue;
    }
    TitleStep step = handle_key(state, record, key);
    if (step == TITLE_LEAVE) return false;
    if (step == TITLE_REPAINT || step == TITLE_REPAINT_SOON) {
      if (!connection_alive()) return false;
      ui_play_song(UI_SONG_TITLE);
      if (step == TITLE_REPAINT)
        screen_invalidate();
      else
        repaint_wanted = true;
    }
    state.frame += steps;
  }
}
