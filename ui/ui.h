// The menus and boards: the title screen with its animated scene and the
// eight-item main menu (the door's main loop), the help pages, the options
// screen and the Hall of Fame.
//
// DESIGN
// The title menu is a table of items (key, label, description, what the key
// does); each item that opens a mode calls a replaceable mode hook, so modes
// that live in other layers (the Daily Glint, the gauntlet, the lobby) plug
// in through title_set_mode without this layer including them, and a mode
// that is not installed simply does nothing. Sound, music, the terminal
// extras' preferences, the lobby's head counts and the daily twist's name
// reach this layer through UiServices, which the program installs once;
// every service may be missing and is then skipped. Every screen draws into
// the cell grid, flushes, and waits through the timed reads of input.h, so a
// lost connection (KEY_HANGUP) unwinds every loop. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store.h"

// ---------------------------------------------------------------------------
// Services from the layers that start and own them

struct UiServices {
  void* context = nullptr;
  // Sound effect 0-12 (10 is "pick or confirm").
  void (*play_effect)(void* context, int effect) = nullptr;
  // Song 1-3; 0 stops the music. Playing the song already playing does nothing.
  void (*play_song)(void* context, int song) = nullptr;
  // The music step run after every input wait (the title screen's own timed
  // reads do not run wait_key's idle hook).
  void (*music_service)(void* context) = nullptr;
  // The record's mouse, sound and music switches were changed: copy them into
  // the terminal extras and apply the mouse preference (which also stops the
  // music when it is switched off).
  void (*apply_preferences)(void* context, const PlayerRecord& record) = nullptr;
  // The terminal's description for the options screen into `out`; false
  // leaves the built-in one ("ANSI terminal (keyboard)" or "ANSI terminal
  // with mouse reporting", from what the terminal answered).
  bool (*term_description)(void* context, char* out, size_t cap) = nullptr;
  // The lobby's head counts: false when the lobby is not available.
  bool (*lobby_counts)(void* context, int* players, int* boards, int* chatting) = nullptr;
  // Today's daily twist name into `out`; false (or no service) leaves the
  // daily status line out.
  bool (*daily_twist_name)(void* context, char* out, size_t cap) = nullptr;
};
// Installed once by the program; a default-constructed record removes them.
void ui_set_services(const UiServices& services);

// ---------------------------------------------------------------------------
// Title screen and main menu

// The menu items, in menu order (the selection index).
enum TitleItem : int {
  TITLE_STORY = 0,
  TITLE_DAILY,
  TITLE_GAUNTLET,
  TITLE_LOBBY,
  TITLE_HALL_OF_FAME,
  TITLE_HELP,
  TITLE_OPTIONS,
  TITLE_QUIT,
  TITLE_ITEM_COUNT
};

struct TitleMenuItem {
  char key;                 // upper-case hot key
  const char* label;
  const char* description;  // centred under the menu while selected
};
extern const TitleMenuItem title_menu[TITLE_ITEM_COUNT];

// A mode the menu opens; it returns to the title when the player leaves it.
using TitleModeRun = void (*)(void* context, PlayerRecord& record);
// Replaces the mode behind a menu item (Quit has none). A null `run`
// restores the built-in one: the story (story_run), the Hall of Fame, the
// help pages, the options screen; the Daily Glint, the gauntlet and the lobby
// have none built in and do nothing until the program installs them.
void title_set_mode(int item, TitleModeRun run, void* context);

// The title loop's state; the animation advances one frame per 110 ms step.
struct TitleState {
  int selection = 0;           // TitleItem
  int frame = 0;               // animation step counter
  uint64_t step_deadline = 0;  // for tick_count
  uint64_t last_input = 0;     // now_ms() of the caller's last key
};

// How long the title screen waits without a key before it gives up on the
// caller, and the animation step.
constexpr uint64_t TITLE_IDLE_MS = 300000;
constexpr int TITLE_STEP_MS = 110;

// The door's main loop: the animated title and its menu until the player
// quits, stays idle for five minutes (counted from the caller's last key,
// wherever it was typed) or the connection is lost. Starts the title music.
// The record is the session's one record; modes save it. True when it ended
// because the caller was idle.
bool title_run(PlayerRecord& record);

// One title frame for the record into the cell grid (not flushed), with its
// click regions.
void title_draw(const TitleState& state, const PlayerRecord& record);

// Called after every title frame is flushed (tests and measurements); null
// removes it.
using TitleObserver = void (*)(void* context, const TitleState& state);
void title_set_observer(TitleObserver observer, void* context);

// ---------------------------------------------------------------------------
// Help and options

// The three pages of "How to play", until the player leaves.
void help_pages();
// The four switches (mouse, sound effects, music, lobby chat ticker); the
// record is saved when the player leaves.
void options_screen(PlayerRecord& record);

// ---------------------------------------------------------------------------
// Hall of Fame

// The score boards (career, today's Daily Glint, gauntlet) of this BBS, or
// the network's from the leaderboard caches when the hub is configured.
// Reads only local files.
void hall_of_fame();

// This BBS's boards as the screen draws them, shared with the score
// bulletins so that a bulletin shows exactly the screen's rows.
enum HallBoard : int { HALL_CAREER = 0, HALL_DAILY, HALL_GAUNTLET, HALL_BOARD_COUNT };
constexpr int HALL_ROWS = 15;      // rows read and shown
constexpr int HALL_COLUMN = 4;     // where the tabs, the column header and the rows start
constexpr int HALL_TAB_ROW = 3;
constexpr int HALL_TAB_STEP = 26;  // tab i starts at HALL_COLUMN + HALL_TAB_STEP * i
constexpr int HALL_HEADER_ROW = 5;
constexpr int HALL_FIRST_ROW = 6;  // row r (from 0) of the board is on screen row 6 + r
constexpr int HALL_EMPTY_ROW = 10; // the empty board's text, centred
constexpr char HALL_LOCAL_HEADER[] =
    "  #  Player                                   Progress           Score";
constexpr char HALL_LOCAL_EMPTY[] = "Nobody yet - be the first!";
// The row text of a local board is at most this long (71 characters).
constexpr size_t HALL_ROW_SIZE = 80;

// The tab label: "Career", "Today's Daily Glint", "Gauntlet".
const char* hall_board_label(int board);
// The score-table mode the board ranks by (ScoreMode).
int hall_board_score_mode(int board);
// First place in yellow, second and third in white, the rest grey.
int hall_row_colour(int index);
// Row `index` (from 0) of this BBS's board: rank, name cut to 38, progress
// and the board's score with thousands separators.
void hall_local_row(const ScoreEntry& entry, int index, int board, char* out, size_t cap);
// The title bar's text ("Hall of Fame \xfa this BBS" or "... InterBBS").
void hall_title(bool interbbs, char* out, size_t cap);
// This BBS's board for these entries (title bar, tabs, column header, the
// rows or the empty text) on a cleared grid; no key bar, no click regions.
// Draws wherever drawing goes (screen_draw_to).
void hall_draw_local_page(int board, const ScoreEntry* entries, int count);

// The name of the region of story battle `stage` (clamped to the eleven
// battles), as the story line and the local board's progress show it.
const char* ui_region_name(int32_t stage);
