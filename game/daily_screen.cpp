// The Daily Glint as the player sees it: the introduction, the board screen
// with the day's twist, score, moves and message, the 90 ms input loop with
// hint, chat, help and quitting, the short finale after the last move, and the
// results box.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "battle_local.h"
#include "daily.h"
#include "dialog.h"
#include "draw.h"
#include "hub_config.h"
#include "input.h"
#include "lobby.h"
#include "modes_local.h"
#include "screen.h"

namespace {

constexpr int BOARD_X = 2;
constexpr int BOARD_Y = 4;
constexpr uint8_t FRAME_COLOUR = 14;
constexpr int PANEL_X = 52;  // the right panel spans columns 52-79
constexpr int PANEL_WIDTH = 28;
constexpr int SONG_DAILY = 2;
constexpr int FINALE_FRAMES = 12;
constexpr int FINALE_FRAME_MS = 60;
constexpr int MESSAGE_SHOWN = 49;  // characters of the message on the screen

constexpr uint8_t CP437_SINGLE_HORIZONTAL = 196;
constexpr uint8_t CP437_FULL_BLOCK = 219;
constexpr uint8_t CP437_LEFT_HALF_BLOCK = 221;
constexpr uint8_t CP437_MIDDLE_DOT = 250;

// The six gem signs, Ruby to Diamond, and their colours.
constexpr uint8_t GEM_SIGNS[BOARD_COLOURS] = {30, 254, 3, 4, 233, 31};
constexpr uint8_t GEM_SIGN_COLOURS[BOARD_COLOURS] = {12, 9, 10, 14, 13, 11};

const char KEY_BAR[] = "~H hint  ~C chat  ~? help  ~Q give up   mouse: click two gems, or drag";

const char* const HELP_LINES[] = {
    "Swap neighbouring gems to make lines of 3 or more.",
    "Every gem is worth points; today's twist changes some.",
    "4 in a line makes a Flare, an L or T a Nova, 5 a Glint.",
    "Cascades multiply: x1.5, x2, x2.5 ...",
    "You have 30 moves. A swap that doesn't match is free.",
};
constexpr int HELP_LINE_COUNT = (int)(sizeof HELP_LINES / sizeof HELP_LINES[0]);
// Added to the help only while the lobby can take the result.
const char HELP_SHARE[] = "After the run, S shares your result in the lobby.";

// The results box's keys when the result can be shared (drawn on row 24
// under the box).
const char RESULTS_KEY_BAR[] = "~S share in the lobby   any other key: back to the menu";
const char SHARE_OFFER[] = "Press S to share this result in the lobby.";
const char SHARE_DONE[] = "Shared in the lobby.";
const char SHARE_BUSY[] = "The lobby is busy: press S again in a moment.";

const char STOPPED_EARLY[] = "(You stopped early: this is today's scored run.)";

// Declining the introduction leaves the day's run unused.
bool declines(int key) {
  return key == KEY_HANGUP || key == KEY_ESCAPE || key == 'q' || key == 'Q' || key == KEY_NONE;
}

int show_intro(const DailyRun& run) {
  const TwistDef& twist = daily_twists[run.twist];
  char today[80], description[80];
  std::snprintf(today, sizeof today, "Today's twist: %s", twist.name);
  std::snprintf(description, sizeof description, "  %s", twist.description);
  const char* lines[] = {
      "Everyone on every Kerlu board gets this exact puzzle today.",
      "You have 30 moves. Big matches, specials and cascades score most.",
      "",
      today,
      description,
      "",
      run.practice ? "You've played today's scored run: this one is practice."
                   : "Only your first run today counts - even if you stop early!",
  };
  return message_box("The Daily Glint", lines, 7, 14, false, MODE_BOX_TIMEOUT_MS);
}

void put_thousands(int x, int y, long value, int attr) {
  char text[32];
  format_thousands(value, text, sizeof text);
  put_text(x, y, text, attr);
}

void draw_panel(DailyRun& run) {
  const TwistDef& twist = daily_twists[run.twist];
  put_text(PANEL_X, 3, "TODAY'S TWIST", 8);
  put_text(PANEL_X, 4, twist.name, 14);
  wrap_text(PANEL_X, 5, PANEL_WIDTH, twist.description, 7, 2);

  put_text(PANEL_X, 8, "SCORE", 8);
  char score[32];
  format_thousands(run.score, score, sizeof score);
  put_text(PANEL_X + (PANEL_WIDTH - (int)std::strlen(score)) / 2, 10, score, 14 + run.score_flash % 2);
  for (int x = PANEL_X; x < PANEL_X + PANEL_WIDTH; x++) {
    put_cell(x, 9, CP437_SINGLE_HORIZONTAL, 6);
    put_cell(x, 11, CP437_SINGLE_HORIZONTAL, 6);
  }

  put_text(PANEL_X, 14, "MOVES LEFT", 8);
  put_textf(77, 14, run.moves_left > 5 ? 15 : 12, "%d", run.moves_left);
  const int bar_colour = run.moves_left >= 6 ? 11 : 12;
  for (int k = 0; k < DAILY_MOVES / 2; k++) {
    const int left = run.moves_left - 2 * k;
    if (left >= 2)
      put_cell(PANEL_X + k, 15, CP437_FULL_BLOCK, bar_colour);
    else if (left == 1)
      put_cell(PANEL_X + k, 15, CP437_LEFT_HALF_BLOCK, bar_colour);
    else
      put_cell(PANEL_X + k, 15, CP437_MIDDLE_DOT, 8);
  }

  if (run.best_cascade > 1) put_textf(PANEL_X, 17, 13, "Best cascade x%ld", (long)run.best_cascade);
  const PlayerRecord& player = *run.player;
  if (run.practice && player.daily_date == daily_today() && player.daily_done) {
    put_text(PANEL_X, 18, "Today's scored run:", 8);
    put_thousands(72, 18, player.daily_score, 7);
  }

  for (int c = 0; c < BOARD_COLOURS; c++) put_cell(PANEL_X + c, 20, GEM_SIGNS[c], GEM_SIGN_COLOURS[c]);
  put_text(59, 20, "every gem scores", 8);
}

void show_hint(BoardView& view) {
  int x1, y1, x2, y2;
  if (!board_find_move(view.board, &x1, &y1, &x2, &y2)) return;
  view.hint_x1 = x1;
  view.hint_y1 = y1;
  view.hint_x2 = x2;
  view.hint_y2 = y2;
  view.hint_shown = 1;
}

// What a key asks of the loop.
enum LoopStep : int { LOOP_GO_ON = 0, LOOP_QUIT };

LoopStep handle_key(DailyRun& run, int key) {
  if (key > 0 && key < 256) key = std::toupper(key);
  if (key == 'H') {
    show_hint(run.view);
  } else if (key == 'C') {
    // Until the lobby is installed the key opens nothing.
    if (battle_lobby_open()) screen_invalidate();
  } else if (key == '?' || key == KEY_F1) {
    const char* help[HELP_LINE_COUNT + 1];
    int n = 0;
    for (const char* line : HELP_LINES) help[n++] = line;
    if (lobby_available()) help[n++] = HELP_SHARE;
    message_box("Daily Glint", help, n, 14, false, MODE_BOX_TIMEOUT_MS);
  } else if (key == 'Q' || key == KEY_ESCAPE) {
    const char* question =
        run.practice ? "Stop practicing?" : "End today's scored run now? (Your score so far counts.)";
    if (confirm(question)) return LOOP_QUIT;
    screen_invalidate();
  }
  return LOOP_GO_ON;
}

// The board loop until the moves run out (true) or the run is stopped,
// left idle or the line drops (false).
bool play_moves(DailyRun& run) {
  uint64_t deadline = 0;
  uint64_t last_input = now_ms();
  daily_draw(&run);
  while (run.moves_left > 0) {
    const int key = read_key(tick_wait(deadline, DAILY_TICK_MS));
    battle_music();
    if (key == KEY_HANGUP) return false;
    const int ticks = tick_count(deadline, DAILY_TICK_MS);
    if (ticks > 0) {
      view_idle_hint(run.view);
      run.view.frame += ticks;
    }
    if (key == KEY_NONE) {
      if (ticks > 0) {
        // An idle frame: dropped while the caller's line is still busy; a
        // key's screen below shows the ticks' changes with its own.
        ScreenFrameScope frame(SCREEN_FRAME_IDLE);
        daily_draw(&run);
      }
      if (now_ms() - last_input > DAILY_IDLE_LIMIT_MS) return false;
      continue;
    }
    last_input = now_ms();
    BoardAction action;
    view_handle_input(run.view, key, &action);
    if (action.kind == ACTION_KEY) {
      if (handle_key(run, action.key) == LOOP_QUIT) return false;
    } else if (action.kind == ACTION_SWAP) {
      daily_swap(run, action.x1, action.y1, action.x2, action.y2);
    } else if (action.kind == ACTION_CLICK) {
      const int id = click_find(action.mouse_x, action.mouse_y);
      if (id >= CLICK_KEY_BASE && handle_key(run, id - CLICK_KEY_BASE) == LOOP_QUIT) return false;
    }
    daily_draw(&run);
  }
  for (int i = 0; i < FINALE_FRAMES && connection_alive(); i++) {
    run.view.frame++;
    {
      // Dropped on a slow line; the results draw the final picture.
      ScreenFrameScope frame;
      daily_draw(&run);
    }
    sleep_ms(FINALE_FRAME_MS);
  }
  return true;
}

}  // namespace

void daily_draw(void* context) {
  DailyRun& run = *static_cast<DailyRun*>(context);
  screen_clear(ATTR_DEFAULT);
  click_clear();
  char title[40], date[32];
  std::snprintf(title, sizeof title, "Daily Glint%s", run.practice ? " (practice)" : "");
  store_date_label(date, sizeof date);
  title_bar(title, date, 14);
  view_draw(run.view);
  draw_panel(run);
  put_textf(2, 21, 15, "%.*s", MESSAGE_SHOWN, run.message);
  ticker_line(23);
  key_bar(KEY_BAR);
  popups_draw();
  if (run.score_flash > 0) run.score_flash--;
  screen_flush();
}

bool daily_share_text(const DailyRun& run, const DailyRank& rank, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  const int twist = run.twist >= 0 && run.twist < TWIST_COUNT ? run.twist : 0;
  char score[32], place[48] = "", cascade[32] = "";
  format_thousands(run.score, score, sizeof score);
  if (rank.rank > 0) std::snprintf(place, sizeof place, ", #%d of %d on this BBS", rank.rank, rank.count);
  if (run.best_cascade > 1) std::snprintf(cascade, sizeof cascade, ", best cascade x%d", run.best_cascade);
  const int used = DAILY_MOVES - (run.moves_left < 0 ? 0 : run.moves_left);
  char text[256];
  std::snprintf(text, sizeof text, "Daily Glint %04d-%02d-%02d (%s): %s points in %d move%s%s%s%s",
                (int)(run.day / 10000), (int)(run.day / 100 % 100), (int)(run.day % 100),
                daily_twists[twist].name, score, used, used == 1 ? "" : "s", cascade, place,
                run.practice ? " (practice)" : "");
  // The lobby takes 1-160 characters of printable ASCII without the
  // backquote; anything else in a table text would be refused by the door's
  // own queue, so it is replaced rather than losing the whole line.
  size_t n = 0;
  for (; text[n] && n < LOBBY_MESSAGE_MAX && n + 1 < capacity; n++) {
    const unsigned char c = (unsigned char)text[n];
    out[n] = (c < 0x20 || c > 0x7E || c == '`') ? '?' : (char)c;
  }
  out[n] = 0;
  return n > 0;
}

void daily_results(DailyRun& run, bool completed) {
  if (connection_alive()) daily_draw(&run);
  const DailyRank rank = daily_finish(run);
  if (!connection_alive()) return;

  char final_score[48], score[32], cascade[48], place[64], career[96];
  format_thousands(run.score, score, sizeof score);
  std::snprintf(final_score, sizeof final_score, "Final score: %s", score);
  std::snprintf(cascade, sizeof cascade, "Best cascade: x%ld", (long)run.best_cascade);
  const char* lines[8];
  int n = 0;
  lines[n++] = final_score;
  lines[n++] = cascade;
  if (rank.rank > 0) {
    std::snprintf(place, sizeof place, "You're #%d of %d on this BBS today.", rank.rank, rank.count);
    std::snprintf(career, sizeof career, "+%ld career points.%s", (long)(run.score / 20),
                  hub_is_configured() ? " Sent to the InterBBS board." : "");
    lines[n++] = place;
    lines[n++] = career;
    if (!completed) lines[n++] = STOPPED_EARLY;
  } else if (run.practice) {
    lines[n++] = "Practice run: today's score is already in.";
  } else if (!completed) {
    lines[n++] = STOPPED_EARLY;
  }
  lines[n++] = "";
  lines[n++] = "A new Daily Glint arrives at midnight UTC.";

  // The share offer: one message per run through the lobby's queue, and only
  // while the lobby is there to take it; S again after that changes nothing.
  char share[LOBBY_MESSAGE_SIZE];
  enum { SHARE_NONE, SHARE_OFFERED, SHARE_WAITING, SHARE_SENT } offer = SHARE_NONE;
  if (lobby_available() && daily_share_text(run, rank, share, sizeof share)) offer = SHARE_OFFERED;
  const int fixed = n;

  input_discard_typeahead();
  for (;;) {
    if ((offer == SHARE_OFFERED || offer == SHARE_WAITING) && !lobby_available()) offer = SHARE_NONE;
    n = fixed;
    if (offer == SHARE_OFFERED) lines[n++] = SHARE_OFFER;
    if (offer == SHARE_WAITING) lines[n++] = SHARE_BUSY;
    if (offer == SHARE_SENT) lines[n++] = SHARE_DONE;
    key_bar(offer == SHARE_NONE ? KEY_BAR : RESULTS_KEY_BAR);
    const int key = message_box(completed ? "Daily Glint complete!" : "Daily Glint ended", lines, n,
                                14, false, MODE_BOX_TIMEOUT_MS);
    if ((key != 's' && key != 'S') || offer == SHARE_NONE) break;
    if (offer != SHARE_SENT) offer = lobby_submit(share) ? SHARE_SENT : SHARE_WAITING;
  }
}

void run_daily(PlayerRecord& player) {
  static DailyRun run;  // one run at a time; kept off the stack
  daily_prepare(run, player);
  if (declines(show_intro(run))) return;

  daily_start_counted(run);
  daily_build_board(run);
  view_init(run.view, BOARD_X, BOARD_Y, daily_draw, &run);
  run.view.frame_colour = FRAME_COLOUR;
  popups_clear();
  std::snprintf(run.message, sizeof run.message, "Make your first move!");
  battle_song(SONG_DAILY);
  battle_lobby_chatting(false);

  const bool completed = play_moves(run);
  daily_results(run, completed);
}
