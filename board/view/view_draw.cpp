// Drawing the board: 6x4 pixel tiles on the half-block canvas, each with a
// 5x4 gem sprite in its kind's three colours, the frost rim, the special
// marks, the blinking of a step's gems, sparkles after a clear, the fall and
// the swap slide, then the double frame around it all.
#include "board_view.h"
#include "draw.h"
#include "screen.h"

namespace {

// The three colours of a gem, for the sprite letters h, b and d.
struct GemColours {
  uint8_t highlight;  // h
  uint8_t body;       // b
  uint8_t dark;       // d
};

// Indexed by CellKind; the Glint gem's colours cycle instead (GLINT_CYCLE).
constexpr GemColours GEM_COLOURS[GLINT_GEM] = {
    /* Ruby        */ {15, 12, 4},
    /* Sapphire    */ {11, 9, 1},
    /* Emerald     */ {15, 10, 2},
    /* Topaz       */ {15, 14, 6},
    /* Amethyst    */ {15, 13, 5},
    /* Diamond     */ {15, 11, 3},
    /* GLOOM_STONE */ {7, 8, 0},
};

constexpr int SPRITE_W = 5;
constexpr int SPRITE_H = 4;

// Four rows of five pixels per kind; "." is transparent.
constexpr const char* GEM_SPRITES[GLINT_GEM + 1][SPRITE_H] = {
    /* Ruby        */ {"..h..", ".hbb.", "hbbbd", "bbddd"},
    /* Sapphire    */ {"hhhbb", "hbbbd", "hbbbd", "bbddd"},
    /* Emerald     */ {"hb.bb", "hbbbd", ".bbd.", "..d.."},
    /* Topaz       */ {"..h..", "hhbbd", ".bbd.", "..d.."},
    /* Amethyst    */ {".hbb.", "hbbbd", "bbbdd", ".ddd."},
    /* Diamond     */ {"hhhbd", "hbbbd", ".bdd.", "..d.."},
    /* GLOOM_STONE */ {".hbb.", "bbdbd", "bdbbd", ".ddd."},
    /* GLINT_GEM   */ {"..h..", "hbbbd", ".bbd.", "b...d"},
};

// The Glint gem shimmers through the colours diagonally, moving each frame.
constexpr uint8_t GLINT_CYCLE[6] = {12, 14, 10, 11, 9, 13};

// Tile colours.
constexpr int TILE_PLAIN = 0;
constexpr int TILE_SELECTED = 5;
constexpr int TILE_HOVER = 1;  // also the keyboard cursor
constexpr int TILE_HINT = 6;   // every other four frames

// The frame counter as an unsigned value, so the blinking never goes
// negative even after a very long session.
unsigned frame_of(const BoardView& view) { return static_cast<unsigned>(view.frame); }

int tile_colour(const BoardView& view, int x, int y) {
  if (view.selected && view.selected_x == x && view.selected_y == y) return TILE_SELECTED;
  if (view.hover_x == x && view.hover_y == y) return TILE_HOVER;
  if (view.cursor_shown && view.cursor_x == x && view.cursor_y == y) return TILE_HOVER;
  if (view.hint_shown && ((view.hint_x1 == x && view.hint_y1 == y) ||
                          (view.hint_x2 == x && view.hint_y2 == y)))
    return (frame_of(view) & 4) ? TILE_HINT : TILE_PLAIN;
  return TILE_PLAIN;
}

bool on_border(int i, int j) { return j == 0 || j == SPRITE_W - 1 || i == 0 || i == SPRITE_H - 1; }

void draw_special_mark(const BoardCell& cell, unsigned frame, int px, int py) {
  int mark = (frame & 2) ? 15 : 14;
  switch (cell.special) {
    case FLARE_ROW:
      for (int j = 0; j < SPRITE_W; j++) canvas_plot(px + j, py + 1, mark);
      break;
    case FLARE_COLUMN:
      for (int i = 0; i < SPRITE_H; i++) canvas_plot(px + 2, py + i, mark);
      break;
    case NOVA:
      canvas_plot(px, py, mark);
      canvas_plot(px + SPRITE_W - 1, py, mark);
      canvas_plot(px, py + SPRITE_H - 1, mark);
      canvas_plot(px + SPRITE_W - 1, py + SPRITE_H - 1, mark);
      canvas_plot(px + 2, py + 1, 15);
      break;
    default:
      break;
  }
}

// One gem sprite at pixel (px, py).
void draw_gem(const BoardCell& cell, unsigned frame, bool flashing, int px, int py) {
  if (cell.kind == EMPTY || cell.kind > GLINT_GEM) return;
  const char* const* rows = GEM_SPRITES[cell.kind];
  for (int i = 0; i < SPRITE_H; i++) {
    for (int j = 0; j < SPRITE_W; j++) {
      char p = rows[i][j];
      int colour;
      if (p == '.') {
        // Frost shows as a checkered white and light cyan rim around the gem.
        if (!cell.frozen || !on_border(i, j)) continue;
        colour = ((i + j) % 2 == 0) ? 15 : 11;
      } else if (flashing) {
        colour = 14 + static_cast<int>(frame % 2);
      } else if (cell.kind == GLINT_GEM) {
        colour = GLINT_CYCLE[(static_cast<unsigned>(i + j) + frame) % 6];
      } else {
        const GemColours& c = GEM_COLOURS[cell.kind];
        colour = p == 'h' ? c.highlight : p == 'b' ? c.body : c.dark;
        if (p == 'h' && cell.frozen) colour = 15;
      }
      canvas_plot(px + j, py + i, colour);
    }
  }
  if (!flashing) draw_special_mark(cell, frame, px, py);
}

void draw_sparkles(const BoardView& view, int x, int y, int px, int py) {
  unsigned f = frame_of(view);
  int colour = (f + x + y) % 3 == 0 ? 15 : (f + x) % 3 == 1 ? 14 : 11;
  canvas_plot(px + 2, py + 1, colour);
  canvas_plot(px + 0, py + 0, colour);
  canvas_plot(px + 4, py + 3, colour);
}

// How far the swap slide has moved the gem of cell (x, y), in pixels.
void slide_offset(const BoardView& view, int x, int y, int* dx, int* dy) {
  *dx = *dy = 0;
  if (view.anim_steps == 0) return;
  int sx = (view.anim_x2 - view.anim_x1) * view.anim_step * VIEW_TILE_W / view.anim_steps;
  int sy = (view.anim_y2 - view.anim_y1) * view.anim_step * VIEW_TILE_H / view.anim_steps;
  if (x == view.anim_x1 && y == view.anim_y1) {
    *dx = sx;
    *dy = sy;
  } else if (x == view.anim_x2 && y == view.anim_y2) {
    *dx = -sx;
    *dy = -sy;
  }
}

}  // namespace

void view_draw(BoardView& view) {
  const int base = 2 * view.origin_y - 2;  // the board's first pixel row
  const int left = view.origin_x - 1;      // the board's first pixel column
  const unsigned frame = frame_of(view);

  for (int y = 0; y < BOARD_SIZE; y++)
    for (int x = 0; x < BOARD_SIZE; x++)
      canvas_rect(left + VIEW_TILE_W * x, base + VIEW_TILE_H * y, VIEW_TILE_W, VIEW_TILE_H,
                  tile_colour(view, x, y));

  for (int y = 0; y < BOARD_SIZE; y++) {
    for (int x = 0; x < BOARD_SIZE; x++) {
      int i = board_index(x, y);
      const BoardCell& cell = view.board.cells[i];
      int dx, dy;
      slide_offset(view, x, y, &dx, &dy);
      int px = view.origin_x + VIEW_TILE_W * x + dx;
      int py = base + VIEW_TILE_H * y - view.fall_mask[i] + dy;
      bool flashing = view.flash_on && view.flash_mask[i];
      if (py < base - 3) continue;  // still wholly above the board
      draw_gem(cell, frame, flashing, px, py);
      if (py < base) {
        // A gem entering from above shows only its lower part.
        canvas_rect(px, py, SPRITE_W, base - py, 0);
      } else if (view.sparkle_on && view.sparkle_mask[i]) {
        draw_sparkles(view, x, y, px, py);
      }
    }
  }

  canvas_show(left, base, VIEW_COLS, VIEW_ROWS, view.origin_x, view.origin_y);
  draw_double_box(view.origin_x - 1, view.origin_y - 1, VIEW_COLS + 2, VIEW_ROWS + 2,
                  view.frame_colour, nullptr);
}
