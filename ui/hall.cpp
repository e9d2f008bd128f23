// The Hall of Fame: three boards (career, today's Daily Glint, gauntlet) from
// this BBS's score table or, when the board is enrolled, from the InterBBS
// leaderboard caches that the background sync keeps.
//
// DESIGN
// Only local files are read, and they are read again at every redraw, so the
// screen never waits for the network and a sync that lands while it is open
// shows up at the next key. A missing or unreadable file is an empty board.
#include <cstdio>
#include <cstring>

#include "dialog.h"
#include "draw.h"
#include "hub_config.h"
#include "input.h"
#include "leaderboard.h"
#include "screen.h"
#include "ui_local.h"

namespace {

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

constexpr int HALL_TAB_CLICK = 100;  // 100-102: the tabs

int board_index(int board) { return board >= 0 && board < HALL_BOARD_COUNT ? board : HALL_CAREER; }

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

// The title bar and the tabs, on a cleared grid.
void draw_frame(int board, bool interbbs) {
  screen_clear(ATTR_DEFAULT);
  char title[40];
  hall_title(interbbs, title, sizeof title);
  title_bar(title, nullptr, 14);
  for (int i = 0; i < HALL_BOARD_COUNT; i++) {
    char tab[32];
    snprintf(tab, sizeof tab, " %s ", hall_boards[i].tab);
    put_text(HALL_COLUMN + HALL_TAB_STEP * i, HALL_TAB_ROW, tab, i == board ? 0xE0 : 0x17);
  }
}

void draw_local_rows(int board, const ScoreEntry* entries, int count) {
  put_text(HALL_COLUMN, HALL_HEADER_ROW, HALL_LOCAL_HEADER, 8);
  for (int r = 0; r < count && r < HALL_ROWS; r++) {
    char row[HALL_ROW_SIZE];
    hall_local_row(entries[r], r, board, row, sizeof row);
    put_text(HALL_COLUMN, HALL_FIRST_ROW + r, row, hall_row_colour(r));
  }
  if (count <= 0) put_text_centered(HALL_EMPTY_ROW, HALL_LOCAL_EMPTY, 8);
}

void draw_interbbs(int board) {
  put_text(HALL_COLUMN, HALL_HEADER_ROW,
           "  #  Player                          BBS                         Score", 8);
  LeaderboardRow rows[HALL_ROWS];
  int64_t age = -1;
  int n = leaderboard_cache_read(hall_boards[board].interbbs_mode, rows, HALL_ROWS, &age);
  for (int r = 0; r < n; r++) {
    char score[16];
    format_thousands(rows[r].score, score, sizeof score);
    put_textf(HALL_COLUMN, HALL_FIRST_ROW + r, hall_row_colour(r), "%3d  %-30.30s  %-24.24s %10s",
              r + 1, rows[r].player, rows[r].bbs, score);
  }
  // -1 is the reader's "no cache"; rows prove the file is there whatever
  // its stamp says.
  bool cached = age != -1 || n > 0;
  if (n == 0)
    put_text_centered(HALL_EMPTY_ROW,
                      cached ? "No scores on this board yet." : "No InterBBS scores fetched yet.", 8);
  // A cache stamped in the future (a clock set back) reads as fresh, not as
  // a negative age.
  if (cached) put_textf(HALL_COLUMN, 22, 8, "Updated %ld min ago", (long)(age > 0 ? age / 60 : 0));
}

void hall_draw(int board, bool interbbs, bool hub) {
  click_clear();
  for (int i = 0; i < HALL_BOARD_COUNT; i++) {
    int len = (int)strlen(hall_boards[i].tab) + 2;
    click_add(HALL_COLUMN + HALL_TAB_STEP * i, HALL_TAB_ROW, len, HALL_TAB_CLICK + i);
  }
  if (interbbs) {
    draw_frame(board, true);
    draw_interbbs(board);
  } else {
    ScoreEntry entries[HALL_ROWS];
    int n = score_table_read(entries, HALL_ROWS, hall_boards[board].score_mode);
    hall_draw_local_page(board, entries, n);
  }
  key_bar(hub ? "~Left/~Right board   ~I this BBS / InterBBS   ~Q back" : "~Left/~Right board   ~Q back");
}

}  // namespace

const char* hall_board_label(int board) { return hall_boards[board_index(board)].tab; }

int hall_board_score_mode(int board) { return hall_boards[board_index(board)].score_mode; }

int hall_row_colour(int index) { return index == 0 ? 14 : (index <= 2 ? 15 : 7); }

void hall_local_row(const ScoreEntry& entry, int index, int board, char* out, size_t cap) {
  char progress[32], score[16];
  local_progress(entry, progress, sizeof progress);
  format_thousands(local_score(entry, board), score, sizeof score);
  snprintf(out, cap, "%3d  %-38.38s  %-15.15s %10s", index + 1, entry.name, progress, score);
}

void hall_title(bool interbbs, char* out, size_t cap) {
  snprintf(out, cap, "Hall of Fame \xfa %s", interbbs ? "InterBBS" : "this BBS");
}

void hall_draw_local_page(int board, const ScoreEntry* entries, int count) {
  board = board_index(board);
  draw_frame(board, false);
  draw_local_rows(board, entries, entries ? count : 0);
}

void hall_of_fame() {
  int board = HALL_CAREER;
  bool interbbs = false;
  bool hub = false;
  for (bool first = true;; first = false) {
    int key = first ? KEY_NONE : input_waiting_key();  // waiting keys first
    if (key == KEY_NONE) {  // then one frame, so every key handled is shown
      hub = hub_is_configured();
      hall_draw(board, interbbs, hub);
      screen_flush();
      key = wait_key(input_idle_left_ms());
      if (key == KEY_NONE) return;  // the caller has gone idle
    }
    key = click_key(key);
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
