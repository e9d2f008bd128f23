// The view's record and its input: keys and mouse reports into picks, cursor
// moves and swap requests, and the hint that shows itself when the player
// has been idle.
#include <cstring>

#include "board_view.h"
#include "input.h"
#include "view_local.h"

void view_init(BoardView& view, int origin_x, int origin_y, RedrawHandler redraw,
               void* context) {
  // Everything after the board is plain data; zero it in one go so a view
  // reused for a new battle carries nothing over.
  std::memset(reinterpret_cast<char*>(&view) + sizeof view.board, 0,
              sizeof view - sizeof view.board);
  view.origin_x = origin_x;
  view.origin_y = origin_y;
  view.redraw = redraw;
  view.context = context;
  view.cursor_x = 3;
  view.cursor_y = 3;
  view.frame_colour = 11;
  view.hover_x = view.hover_y = -1;
  view.drag_x = view.drag_y = -1;
  view.last_input_ms = now_ms();
}

bool view_cell_at(const BoardView& view, int col, int row, int* x, int* y) {
  int dc = col - view.origin_x, dr = row - view.origin_y;
  if (dc < 0 || dr < 0 || dc > VIEW_COLS - 1 || dr > VIEW_ROWS - 1) return false;
  *x = dc / VIEW_TILE_W;
  *y = dr / (VIEW_TILE_H / 2);
  return true;
}

namespace {

BoardAction swap_action(int x1, int y1, int x2, int y2) {
  BoardAction a{};
  a.kind = ACTION_SWAP;
  a.x1 = x1;
  a.y1 = y1;
  a.x2 = x2;
  a.y2 = y2;
  return a;
}

bool on_board(int x, int y) { return x >= 0 && x < BOARD_SIZE && y >= 0 && y < BOARD_SIZE; }

void update_hover(BoardView& view, int col, int row) {
  if (!view_cell_at(view, col, row, &view.hover_x, &view.hover_y))
    view.hover_x = view.hover_y = -1;
}

int arrow(BoardView& view, int dx, int dy, BoardAction* action) {
  if (view.selected) {
    // An arrow with a gem selected swaps it that way; towards the edge it
    // does nothing and the selection waits for a better direction.
    int tx = view.selected_x + dx, ty = view.selected_y + dy;
    if (!on_board(tx, ty)) return ACTION_NONE;
    view.cursor_x = tx;
    view.cursor_y = ty;
    view.selected = 0;
    *action = swap_action(view.selected_x, view.selected_y, tx, ty);
    return ACTION_SWAP;
  }
  if (!view.cursor_shown) {
    // The first arrow only shows where the cursor is.
    view.cursor_shown = 1;
    return ACTION_NONE;
  }
  view.cursor_x = (view.cursor_x + dx + BOARD_SIZE) % BOARD_SIZE;
  view.cursor_y = (view.cursor_y + dy + BOARD_SIZE) % BOARD_SIZE;
  return ACTION_NONE;
}

int mouse_event(BoardView& view, BoardAction* action) {
  const MouseState& m = mouse;
  int cx = -1, cy = -1;
  bool on = view_cell_at(view, m.x, m.y, &cx, &cy);
  if (m.motion) {
    update_hover(view, m.x, m.y);
    return ACTION_NONE;
  }
  if (m.pressed && m.button == 0) {
    if (!on) {
      // The mode may have buttons beside the board.
      view.drag_x = view.drag_y = -1;
      action->kind = ACTION_CLICK;
      action->mouse_x = m.x;
      action->mouse_y = m.y;
      return ACTION_CLICK;
    }
    view.drag_x = cx;
    view.drag_y = cy;
    view.cursor_shown = 0;
    return view_pick(view, cx, cy, action);
  }
  if (m.pressed) {
    if (m.button == 2) view.selected = 0;
    return ACTION_NONE;
  }
  if (m.released) {
    int kind = ACTION_NONE;
    if (on && view.drag_x >= 0 && cells_adjacent(view.drag_x, view.drag_y, cx, cy)) {
      *action = swap_action(view.drag_x, view.drag_y, cx, cy);
      view.selected = 0;
      kind = ACTION_SWAP;
    }
    view.drag_x = view.drag_y = -1;
    return kind;
  }
  if (m.wheel != 0) return ACTION_NONE;
  update_hover(view, m.x, m.y);
  return ACTION_NONE;
}

}  // namespace

int view_pick(BoardView& view, int x, int y, BoardAction* action) {
  *action = BoardAction{};
  if (view.selected && cells_adjacent(view.selected_x, view.selected_y, x, y)) {
    // Whether the swap is valid is the driver's decision, not the picker's.
    *action = swap_action(view.selected_x, view.selected_y, x, y);
    view.selected = 0;
    return ACTION_SWAP;
  }
  if (view.selected && view.selected_x == x && view.selected_y == y) {
    view.selected = 0;
    return ACTION_NONE;
  }
  if (board_can_pick(view.board, x, y)) {
    view.selected = 1;
    view.selected_x = x;
    view.selected_y = y;
    view_sound_effect(VIEW_EFFECT_PICK, 0);
  } else {
    view_sound_effect(VIEW_EFFECT_REFUSED, 0);
    view.selected = 0;
  }
  return ACTION_NONE;
}

int view_handle_input(BoardView& view, int key, BoardAction* action) {
  *action = BoardAction{};
  if (key == KEY_NONE) return ACTION_NONE;
  view.hint_shown = 0;
  view.last_input_ms = now_ms();
  switch (key) {
    case ' ':
    case KEY_ENTER:
      if (view.cursor_shown) return view_pick(view, view.cursor_x, view.cursor_y, action);
      view.cursor_shown = 1;
      return ACTION_NONE;
    case KEY_UP: return arrow(view, 0, -1, action);
    case KEY_DOWN: return arrow(view, 0, 1, action);
    case KEY_LEFT: return arrow(view, -1, 0, action);
    case KEY_RIGHT: return arrow(view, 1, 0, action);
    case KEY_ESCAPE:
      // Escape first lets go of a selection; only then does it reach the mode.
      if (view.selected) {
        view.selected = 0;
        return ACTION_NONE;
      }
      break;
    case KEY_MOUSE: return mouse_event(view, action);
    default: break;
  }
  action->kind = ACTION_KEY;
  action->key = key;
  return ACTION_KEY;
}

void view_idle_hint(BoardView& view) {
  if (view.hint_shown) return;
  uint64_t now = now_ms();
  if (now < view.last_input_ms || now - view.last_input_ms <= VIEW_IDLE_HINT_MS) return;
  if (board_find_move(view.board, &view.hint_x1, &view.hint_y1, &view.hint_x2, &view.hint_y2))
    view.hint_shown = 1;
}
