// run_battle: the 90 ms tick loop that turns keys and clicks into swaps,
// spells, the Burst, hints, help, the lobby and quitting, plus the short
// animation frames the rules ask for.
#include <cctype>

#include "battle_local.h"
#include "dialog.h"
#include "input.h"
#include "screen.h"

namespace {

// Click region ids on the battle screen.
constexpr int CLICK_SPELL_FIRST = 100;  // 100-104: spells 0-4
constexpr int CLICK_BURST = 110;

// CP437 signs of the gems, as the board shows their shapes.
const char* const help_lines[] = {
    "Swap two neighbouring gems to line up 3 or more of a color.",
    "Mouse: click a gem, then its neighbour (or drag). Keys: arrows",
    "move, Space picks a gem, then an arrow swaps it that way.",
    "",
    "\x1e Ruby  attacks      \xfe Sapphire  shields   \x03 Emerald heals",
    "\x04 Topaz  sparks spells \xe9 Amethyst  charges the Glint",
    "\x1f Diamond  shards to spend at camp (and a little damage)",
    "",
    "4 in a line: a Flare (clears a row or column). L or T: a Nova",
    "(3x3). 5 in a line: a Glint - swap it to clear one color.",
    "Gloom stones break when a gem beside them clears. Frozen gems",
    "can't be moved, but still match. Cascades multiply everything.",
};
constexpr int HELP_LINE_COUNT = (int)(sizeof help_lines / sizeof help_lines[0]);

// The box leaves the grid as it drew it; the loop's redraw puts the battle
// back and the renderer sends only what the box covered.
void show_help() { message_box("How to fight", help_lines, HELP_LINE_COUNT, 11, false, -1); }

void ask_quit(BattleState& state) {
  const char* question = state.setup->mode == BATTLE_GAUNTLET ? "End this Gauntlet run here?"
                                                               : "Flee this battle? (It counts as a loss.)";
  if (confirm(question)) {
    battle_flee(state);
  } else {
    screen_invalidate();
  }
}

void show_hint(BattleState& state) {
  BoardView& view = state.view;
  int x1, y1, x2, y2;
  if (board_find_move(view.board, &x1, &y1, &x2, &y2)) {
    view.hint_x1 = x1;
    view.hint_y1 = y1;
    view.hint_x2 = x2;
    view.hint_y2 = y2;
    view.hint_shown = 1;
  }
}

void handle_click(BattleState& state, int col, int row) {
  const int id = click_find(col, row);
  if (id >= CLICK_SPELL_FIRST && id < CLICK_SPELL_FIRST + SPELL_COUNT)
    cast_spell(state, id - CLICK_SPELL_FIRST);
  else if (id == CLICK_BURST)
    fire_glint_burst(state);
  else if (id >= CLICK_KEY_BASE)  // a key of the key bar: flee, hint, help...
    battle_handle_key(state, id - CLICK_KEY_BASE);
}

// The idle animation: shake and the enemy's flash run down with the ticks.
void advance(BattleState& state, int ticks) {
  if (ticks <= 0) return;
  view_idle_hint(state.view);
  state.view.frame += ticks;
  state.shake = state.shake > ticks ? state.shake - ticks : 0;
  state.flash = state.flash > ticks ? state.flash - ticks : 0;
}

}  // namespace

void battle_frames(BattleState& state, int n, int ms) {
  if (battle_headless(state)) return;
  for (int i = 0; i < n; i++) {
    state.view.frame++;
    {
      // Dropped on a slow line; the battle draws its outcome afterwards.
      ScreenFrameScope frame;
      state.view.redraw(state.view.context);
    }
    battle_music();
    sleep_ms(ms);
  }
}

void battle_handle_key(BattleState& state, int key) {
  if (key <= 0) return;
  if (key < 256) key = std::toupper(key);
  if (key >= '1' && key <= '5') {
    cast_spell(state, key - '1');
  } else if (key == 'P') {
    fire_glint_burst(state);
  } else if (key == 'H') {
    show_hint(state);
  } else if (key == 'C') {
    // Until the lobby is installed the key opens nothing.
    if (battle_lobby_open()) screen_invalidate();
  } else if (key == '?' || key == KEY_F1) {
    show_help();
  } else if (key == 'Q' || key == KEY_ESCAPE) {
    ask_quit(state);
  }
}

int run_battle(PlayerRecord& player, BattleSetup& setup) {
  BattleState state;
  battle_start(state, player, setup, (uint32_t)now_ms(), battle_draw);
  battle_song(state.enemy->boss ? SONG_BOSS : SONG_BATTLE);
  battle_lobby_chatting(false);
  battle_draw(&state);

  uint64_t deadline = 0;
  uint64_t last_input = now_ms();
  while (state.result == RESULT_RUNNING) {
    const int key = read_key(tick_wait(deadline, BATTLE_TICK_MS));
    battle_music();
    if (key == KEY_HANGUP) {
      battle_flee(state);
      break;
    }
    const int ticks = tick_count(deadline, BATTLE_TICK_MS);
    advance(state, ticks);
    if (key == KEY_NONE) {
      if (ticks > 0) {
        // An idle frame: dropped while the caller's line is still busy.
        ScreenFrameScope frame(SCREEN_FRAME_IDLE);
        battle_draw(&state);
      }
      if (now_ms() - last_input > BATTLE_IDLE_LIMIT_MS) battle_flee(state);
      continue;
    }
    last_input = now_ms();
    // A key's screen comes next and shows the ticks' changes with its own.

    BoardAction action;
    view_handle_input(state.view, key, &action);
    if (action.kind == ACTION_SWAP) {
      battle_swap(state, action.x1, action.y1, action.x2, action.y2);
    } else if (action.kind == ACTION_CLICK) {
      handle_click(state, action.mouse_x, action.mouse_y);
    } else if (action.kind == ACTION_KEY) {
      battle_handle_key(state, action.key);
    }
    if (state.result != RESULT_RUNNING) break;
    battle_check_victory(state);
    // The ticks that passed while a move or a spell played count before its
    // screen is drawn, so no catching-up tick replaces that screen a moment
    // later. Keys already waiting are handled before the screen is drawn.
    advance(state, tick_count(deadline, BATTLE_TICK_MS));
    if (state.result == RESULT_RUNNING && !input_pending()) battle_draw(&state);
  }

  if (connection_alive()) battle_draw(&state);
  battle_write_back(state);
  if (state.result == RESULT_WON) return BATTLE_WON;
  if (state.result == RESULT_LOST) return BATTLE_LOST;
  return BATTLE_FLED;
}
