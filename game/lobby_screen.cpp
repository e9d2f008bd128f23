// The lobby screen (see lobby_screen.h). It only draws the poller thread's
// shared state and hands typed lines to it: everything but the three leave
// commands goes to the chat hub, which answers the lobby's slash commands.
#include "lobby_screen.h"

#include <cstdio>
#include <cstring>

#include "battle_local.h"
#include "dialog.h"
#include "draw.h"
#include "input.h"
#include "lobby.h"
#include "screen.h"

namespace {

constexpr int FIRST_ROW = 3;
constexpr int SHOWN = 18;              // rows 3-20
constexpr int INPUT_MAX = 160;
constexpr int IDLE_REDRAW_MS = 1000;   // an idle screen redraws about once a second
constexpr int READ_MS = 150;
constexpr uint64_t IDLE_LEAVE_MS = 300000;  // a caller gone quiet for five minutes
constexpr int SOUND_SENT = 0;
constexpr int SOUND_REFUSED = 1;
constexpr int SOUND_NEW_LINES = 10;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

void draw_piece(int x, int row, const char* from, const char* to, int attr) {
  char piece[LOBBY_LINE_SIZE];
  size_t n = (size_t)(to - from);
  if (n >= sizeof piece) n = sizeof piece - 1;
  memcpy(piece, from, n);
  piece[n] = 0;
  put_text(x, row, piece, attr);
}

void not_set_up_box() {
  char status[LOBBY_STATUS_SIZE];
  lobby_status(status);
  const char* lines[3] = {"The Kerlu lobby isn't set up on this BBS.",
                          "(Your sysop can join it by enrolling with the Score Hub.)", status};
  // A box without a time-out still gives up with the idle limit.
  message_box("Lobby", lines, status[0] ? 3 : 2, 13, false, (int)IDLE_LEAVE_MS);
}

bool leave_command(const char* input) {
  return strcmp(input, "/quit") == 0 || strcmp(input, "/q") == 0 || strcmp(input, "/exit") == 0;
}

}  // namespace

void lobby_screen_draw_line(int row, const char* line) {
  if (starts(line, "[Lobby]")) {
    put_text(1, row, line, 14);
    return;
  }
  if (starts(line, "[Mail") || starts(line, "[DM")) {
    put_text(1, row, line, 13);
    return;
  }
  const char* at = line[0] != ' ' ? strstr(line, " @ ") : nullptr;
  const char* tag = at ? strstr(at, " [") : nullptr;
  const char* said = tag ? strstr(tag, "]: ") : nullptr;
  if (!said) {
    put_text(1, row, line, 15);
    return;
  }
  // name, " @ board", " [tag]", ": text"
  int x = 1;
  draw_piece(x, row, line, at, 11);
  x += (int)(at - line);
  draw_piece(x, row, at, tag, 8);
  x += (int)(tag - at);
  char bracket[LOBBY_LINE_SIZE];
  size_t n = (size_t)(said + 1 - tag);
  memcpy(bracket, tag, n);
  bracket[n] = 0;
  put_text(x, row, bracket, strstr(bracket, "kerluglint") ? 13 : 5);
  x += (int)n;
  put_text(x, row, said + 1, 15);
}

int lobby_screen_draw(const LobbyView& v) {
  int scroll = v.scroll;
  if (scroll > v.count - SHOWN) scroll = v.count - SHOWN;
  if (scroll < 0) scroll = 0;
  screen_clear(ATTR_DEFAULT);

  char counts[80];
  snprintf(counts, sizeof counts, "%d online \xfa %d BBS%s \xfa %d chatting", v.players, v.bbses,
           v.bbses == 1 ? "" : "es", v.chatting);
  title_bar("The Kerlu Lobby", counts, 13);
  for (int x = 1; x <= SCREEN_COLS; ++x) put_cell(x, 2, 196, x <= 40 ? 5 : 1);

  int end = v.count - scroll;
  int start = end - SHOWN < 0 ? 0 : end - SHOWN;
  for (int i = start; i < end; ++i) lobby_screen_draw_line(FIRST_ROW + (i - start), v.lines[i]);
  if (v.count == 0) put_text_centered(10, "No one has spoken yet. Say hello!", 8);
  if (scroll > 0) {
    char more[40];
    snprintf(more, sizeof more, " \x18 %d more below \x18 ", scroll);
    put_text(60, 20, more, 0x60);
  }

  for (int x = 1; x <= SCREEN_COLS; ++x) put_cell(x, 21, 196, 8);
  if (v.status && v.status[0]) put_text(3, 21, v.status, 12);
  put_cell(1, 22, 16, 13);
  input_field(3, 22, 77, v.input, 15);
  char length[16];
  snprintf(length, sizeof length, "%3d/%d", (int)strlen(v.input), INPUT_MAX);
  put_text(73, 23, length, 8);
  key_bar("~Enter send  ~P~g~U~p/~P~g~D~n scroll  ~/~h~e~l~p lobby commands  ~E~s~c back to the game");
  return scroll;
}

void lobby_screen() {
  if (!lobby_available()) {
    not_set_up_box();
    screen_invalidate();
    return;
  }
  lobby_set_chatting(true);

  static LobbyLine lines[LOBBY_RING_LINES];  // the screen runs on the main thread only
  char input[INPUT_MAX + 1] = "";
  int scroll = 0;
  bool drawn = false, last_wait_had_key = false;
  int32_t drawn_received = 0;
  uint64_t last_draw = 0, last_key = now_ms();

  for (;;) {
    int32_t received = 0;
    int count = lobby_lines(lines, LOBBY_RING_LINES, &received);
    uint64_t now = now_ms();
    bool idle = drawn && received == drawn_received && !last_wait_had_key &&
                now - last_draw <= (uint64_t)IDLE_REDRAW_MS;
    if (!idle) {
      if (drawn && received != drawn_received && scroll == 0) battle_effect(SOUND_NEW_LINES);
      char status[LOBBY_STATUS_SIZE];
      lobby_status(status);
      LobbyView view{lines, count, scroll, input, status, 0, 0, 0};
      lobby_counts(&view.players, &view.bbses, &view.chatting);
      scroll = lobby_screen_draw(view);
      screen_flush();
      drawn = true;
      drawn_received = received;
      last_draw = now_ms();
    }

    int key = read_key(READ_MS);
    battle_music();
    last_wait_had_key = key != KEY_NONE;
    if (key == KEY_NONE) {
      if (now_ms() - last_key >= IDLE_LEAVE_MS) break;
      continue;
    }
    last_key = now_ms();
    key = click_key(key);
    size_t len = strlen(input);
    if (key >= 0x20 && key <= 0x7E && key != '`') {
      if (len < (size_t)INPUT_MAX) {
        input[len] = (char)key;
        input[len + 1] = 0;
      }
    } else if (key == 8 || key == 127 || key == KEY_BACKSPACE) {
      if (len > 0) input[len - 1] = 0;
    } else if (key == 13 || key == KEY_ENTER) {
      if (leave_command(input)) break;
      if (len > 0) {
        if (lobby_submit(input)) {
          input[0] = 0;
          battle_effect(SOUND_SENT);
          scroll = 0;
        } else {
          battle_effect(SOUND_REFUSED);
        }
      }
    } else if (key == KEY_UP) {
      scroll += 1;
    } else if (key == KEY_DOWN) {
      scroll -= 1;
    } else if (key == KEY_PGUP) {
      scroll += 10;
    } else if (key == KEY_PGDN) {
      scroll -= 10;
    } else if (key == KEY_MOUSE) {
      if (mouse.wheel < 0) scroll += 3;
      if (mouse.wheel > 0) scroll -= 3;
    } else if (key == KEY_ESCAPE || key == KEY_HANGUP) {
      break;
    }
    if (scroll < 0) scroll = 0;
  }
  lobby_set_chatting(false);
  screen_invalidate();
}
