// The Hall of Fame: three boards (career, today's Daily Glint, gauntlet) from
// this BBS's score table or, when the board is enrolled, from the InterBBS
// leaderboard caches that the background sync keeps.
//
// DESIGN
// Only local files are read, and they are read again at every redraw, so the
// screen never waits for the network and a sync that lands while it is open
// shows up at the next key. A missing or unreadable file is an empty board.
#include <cstdio>

#include "dialog.h"
#include "draw.h"
#include "hub_config.h"
#include "input.h"
#include "leaderboard.h"
#include "screen.h"
#include "ui_local.h"

namespace {

enum HallBoard : int { HALL_CAREER = 0, HALL_DAILY, HALL_GAUNTLET, HALL_BOARD_COUNT };

// Columns: tab label, local score-table mode, InterBBS leaderboard mode.
struct HallBoardDef {
  const char* tab;
  int score_mode;
  const char* interbbs_mode;
};
constexpr HallBoardDef hall_boards[HALL_BOARD_COUNT] = {
    {"Career", SCORE_CAREER, "story"},                   // HALL_CAREER
    {"Today's Daily Glint", SCORE_DAILY, "daily"},       // HALL_DAILY
    {"Gauntlet", SCORE_GAUNTLET, "gauntlet"},            // HALL_GAUNTLET
};

constexpr int HALL_ROWS = 15;
constexpr int HALL_TAB_CLICK = 100;  // 100-102: the tabs
constexpr int HALL_COLUMN = 4;
constexpr int HALL_FIRST_ROW = 6;

// First place in yellow, second and third in white, the rest grey.
int row_colour(int r) { return r == 0 ? 14 : (r <= 2 ? 15 : 7); }

int32_t local_score(const ScoreEntry& e, int board) {
  if (board == HALL_DAILY) return e.daily_score;
  if (board == HALL_GAUNTLET) return e.gauntlet_best;
  return e.career;
}

void local_progress(const ScoreEntry& e, char* out, size_t cap) {
  if (e.tier > 0)
    snprintf(out, cap, "Glint+%d", (int)e.tier);
  else if (e.stage >= STAGE_MAX)
    snprintf(out, cap, "World restored");
  else
    snprintf(out, cap, "%s", ui_region_name(e.stage));
}

void draw_local(int board) {
  put_text(HALL_COLUMN, 5, "  #  Player                                   Progress           Score", 8);
  ScoreEntry entries[HALL_ROWS];
  int n = score_table_read(entries, HALL_ROWS, hall_boards[board].score_mode);
  for (int r = 0; r < n; r++) {
    char progress[32], score[16];
    local_progress(entries[r], progress, sizeof progress);
    format_thousands(local_score(entries[r], board), score, sizeof score);
    put_textf(HALL_COLUMN, HALL_FIRST_ROW + r, row_colour(r), "%3d  %-38.38s  %-15.15s %10s", r + 1,
              entries[r].name, progress, score);
  }
  if (n == 0) put_text_centered(10, "Nobody yet - be the first!", 8);
}

void draw_interbbs(int board) {
  put_text(HALL_COLUMN, 5, "  #  Player                          BBS                         Score", 8);
  LeaderboardRow rows[HALL_ROWS];
  int64_t age = -1;
  int n = leaderboard_cache_read(hall_boards[board].interbbs_mode, rows, HALL_ROWS, &age);
  for (int r = 0; r < n; r++) {
    char score[16];
    format_thousands(rows[r].score, score, sizeof score);
    put_textf(HALL_COLUMN, HALL_FIRST_ROW + r, row_colour(r), "%3d  %-30.30s  %-24.24s %10s", r + 1,
              rows[r].player, rows[r].bbs, score);
  }
  // -1 is the reader's "no cache"; rows prove the file is there whatever
  // its stamp says.
  bool cached = age != -1 || n > 0;
  if (n == 0)
    put_text_centered(10, cached ? "No scores on this board yet." : "No InterBBS scores fetched yet.", 8);
  // A cache stamped in the future (a clock set back) reads as fresh, not as
  // a negative age.
  if (cached) put_textf(HALL_COLUMN, 22, 8, "Updated %ld min ago", (long)(age > 0 ? age / 60 : 0));
}

void hall_draw(int board, bool interbbs, bool hub) {
  screen_clear(ATTR_DEFAULT);
  click_clear();
  char title[40];
  snprintf(title, sizeof title, "Hall of Fame \xfa %s", interbbs ? "InterBBS" : "this BBS");
  title_bar(title, nullptr, 14);
  for (int i = 0; i < HALL_BOARD_COUNT; i++) {
    char tab[32];
    int len = snprintf(tab, sizeof tab, " %s ", hall_boards[i].tab);
    put_text(HALL_COLUMN + 26 * i, 3, tab, i == board ? 0xE0 : 0x17);
    click_add(HALL_COLUMN + 26 * i, 3, len, HALL_TAB_CLICK + i);
  }
  if (interbbs)
    draw_interbbs(board);
  else
    draw_local(board);
  key_bar(hub ? "~Left/~Right board   ~I this BBS / InterBBS   ~Q back" : "~Left/~Right board   ~Q back");
}

}  // namespace

void hall_of_fame() {
  int board = HALL_CAREER;
  bool interbbs = false;
  bool hub = false;
  for (bool first = true;; first = false) {
    if (first || !input_pending()) {  // waiting keys first, then one frame
      hub = hub_is_configured();
      hall_draw(board, interbbs, hub);
      screen_flush();
    }
    int key = wait_key(input_idle_left_ms());
    if (key == KEY_NONE) return;  // the caller has gone idle
    if (key == KEY_LEFT) {
      board = (board + HALL_BOARD_COUNT - 1) % HALL_BOARD_COUNT;
    } else if (key == KEY_RIGHT || key == KEY_TAB) {
      board = (board + 1) % HALL_BOARD_COUNT;
    } else if (key == 'i' || key == 'I') {
      if (hub) interbbs = !interbbs;
    } else if (key == KEY_MOUSE) {
      int id = mouse.pressed ? click_find(mouse.x, mouse.y) : CLICK_NONE;
      if (id >= HALL_TAB_CLICK && id < HALL_TAB_CLICK + HALL_BOARD_COUNT) board = id - HALL_TAB_CLICK;
    } else if (key == 'q' || key == 'Q' || key == KEY_ESCAPE || key == KEY_HANGUP) {
      return;
    }
  }
}
