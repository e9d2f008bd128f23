// The lobby screen: the network-wide chat of the poller thread (net/lobby.h)
// on 80x24, reached with L from the title and the world map and with C from a
// battle and the Daily Glint board; it returns to where it was called from.
#pragma once

// Runs the screen until the caller leaves (Esc, /quit, /q, /exit, a lost
// connection or five idle minutes). When the lobby is not available it shows
// why in a box and returns.
void lobby_screen();

// The screen's draw of one state, for its tests: `lines` oldest first.
struct LobbyView {
  const char (*lines)[96];
  int count;
  int scroll;  // lines hidden below the view; clamped by the draw
  const char* input;
  const char* status;
  int players, bbses, chatting;
};
// Draws the whole screen into the cell grid (not flushed); returns the scroll
// offset after clamping.
int lobby_screen_draw(const LobbyView& view);
// The colour pieces of one line drawn on `row`.
void lobby_screen_draw_line(int row, const char* line);
