// The board model: seeding and the xorshift generator, the weighted colour
// draw, the fill of a fresh board, the line and swap tests, the move scan and
// the hazard operations. The order of generator steps here is what makes a
// seed reproduce a board on every system, so loops keep their stated order.
#include "board.h"

#include <cstring>

namespace {

constexpr uint32_t ZERO_STATE_SUCCESSOR = 0x510C4619u;
constexpr int SEED_WARMUP_STEPS = 8;
constexpr uint16_t DEFAULT_WEIGHT = 10;
constexpr int FILL_ATTEMPTS = 100;
constexpr int FILL_REDRAWS = 20;

int kind_at(const Board& board, int x, int y) {
  return board.cells[board_index(x, y)].kind;
}

bool on_board(int x, int y) {
  return x >= 0 && x < BOARD_SIZE && y >= 0 && y < BOARD_SIZE;
}

// Whether a gem of `kind` written at (x, y) would complete a line of three with
// what stands around it now. Cells not yet written are EMPTY and never match;
// on a refill of an old board, the old gems to the right and below count.
bool would_complete_line(const Board& board, int x, int y, int kind) {
  auto is = [&](int cx, int cy) { return kind_at(board, cx, cy) == kind; };
  if (x >= 2 && is(x - 1, y) && is(x - 2, y)) return true;
  if (y >= 2 && is(x, y - 1) && is(x, y - 2)) return true;
  if (x <= 5 && is(x + 1, y) && is(x + 2, y)) return true;
  if (y <= 5 && is(x, y + 1) && is(x, y + 2)) return true;
  if (x >= 1 && x <= 6 && is(x - 1, y) && is(x + 1, y)) return true;
  if (y >= 1 && y <= 6 && is(x, y - 1) && is(x, y + 1)) return true;
  return false;
}

// Equal kinds in a straight run from (x, y) in direction (dx, dy), the cell
// itself not counted.
int run_from(const Board& board, int x, int y, int dx, int dy, int kind) {
  int n = 0;
  for (x += dx, y += dy; on_board(x, y) && kind_at(board, x, y) == kind;
       x += dx, y += dy)
    n++;
  return n;
}

bool is_plain(const BoardCell& c) {
  return board_is_colour(c.kind) && c.special == NONE && c.frozen == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Random source

uint32_t board_random(Board& board) {
  uint32_t s = board.random_state;
  if (s == 0) {
    s = ZERO_STATE_SUCCESSOR;
  } else {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
  }
  board.random_state = s;
  return s;
}

void board_seed(Board& board, uint32_t seed) {
  std::memset(&board, 0, sizeof board);
  board.random_state = seed == 0 ? 1u : seed;
  for (int i = 0; i < SEED_WARMUP_STEPS; i++) board_random(board);
  for (auto& w : board.weights) w = DEFAULT_WEIGHT;
  for (auto& c : board.cells) c.kind = EMPTY;
}

int board_random_below(Board& board, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(board_random(board) % static_cast<uint32_t>(n));
}

int board_draw_colour(Board& board) {
  uint32_t r = board_random(board);
  uint32_t total = 0;
  for (uint16_t w : board.weights) total += w;
  if (total == 0) return static_cast<int>(r % BOARD_COLOURS);
  uint32_t v = r % total;
  for (int colour = 0; colour < BOARD_COLOURS; colour++) {
    if (board.weights[colour] > v) return colour;
    v -= board.weights[colour];
  }
  return Diamond;  // unreachable: v < total
}

// ---------------------------------------------------------------------------
// Fill

bool board_fill(Board& board) {
  for (int attempt = 0; attempt < FILL_ATTEMPTS; attempt++) {
    for (int y = 0; y < BOARD_SIZE; y++) {
      for (int x = 0; x < BOARD_SIZE; x++) {
        int kind = board_draw_colour(board);
        // Up to 20 redraws; the last one stands unchecked so the fill ends.
        for (int redraw = 0;
             redraw < FILL_REDRAWS && would_complete_line(board, x, y, kind);
             redraw++)
          kind = board_draw_colour(board);
        board.cells[board_index(x, y)] =
            BoardCell{static_cast<uint8_t>(kind), NONE, 0, 0};
      }
    }
    if (board_has_move(board)) return true;
    for (auto& c : board.cells) c.kind = EMPTY;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Queries

bool board_line_through(const Board& board, int x, int y) {
  int kind = kind_at(board, x, y);
  if (!board_is_colour(kind)) return false;
  if (1 + run_from(board, x, y, -1, 0, kind) + run_from(board, x, y, 1, 0, kind) >= 3)
    return true;
  return 1 + run_from(board, x, y, 0, -1, kind) + run_from(board, x, y, 0, 1, kind) >= 3;
}

bool board_can_pick(const Board& board, int x, int y) {
  if (!on_board(x, y)) return false;
  const BoardCell& c = board.cells[board_index(x, y)];
  if (c.frozen) return false;
  return board_is_colour(c.kind) || c.kind == GLINT_GEM;
}

bool cells_adjacent(int x1, int y1, int x2, int y2) {
  if (x1 == x2) return y1 - y2 == 1 || y2 - y1 == 1;
  if (y1 == y2) return x1 - x2 == 1 || x2 - x1 == 1;
  return false;
}

void board_swap_cells(Board& board, int x1, int y1, int x2, int y2) {
  BoardCell t = board.cells[board_index(x1, y1)];
  board.cells[board_index(x1, y1)] = board.cells[board_index(x2, y2)];
  board.cells[board_index(x2, y2)] = t;
}

bool board_swap_matches(Board& board, int x1, int y1, int x2, int y2) {
  if (!cells_adjacent(x1, y1, x2, y2)) return false;
  if (!board_can_pick(board, x1, y1) || !board_can_pick(board, x2, y2)) return false;
  if (kind_at(board, x1, y1) == GLINT_GEM || kind_at(board, x2, y2) == GLINT_GEM)
    return true;
  board_swap_cells(board, x1, y1, x2, y2);
  bool line = board_line_through(board, x1, y1) || board_line_through(board, x2, y2);
  board_swap_cells(board, x1, y1, x2, y2);
  return line;
}

bool board_find_move(Board& board, int* x1, int* y1, int* x2, int* y2) {
  auto found = [&](int ax, int ay, int bx, int by) {
    if (!board_swap_matches(board, ax, ay, bx, by)) return false;
    if (x1) *x1 = ax;
    if (y1) *y1 = ay;
    if (x2) *x2 = bx;
    if (y2) *y2 = by;
    return true;
  };
  // Row by row: at each cell the right neighbour before the lower one, then
  // the last column's vertical pair; the last row's horizontal pairs at the end.
  for (int y = 0; y < BOARD_SIZE - 1; y++) {
    for (int x = 0; x < BOARD_SIZE - 1; x++) {
      if (found(x, y, x + 1, y)) return true;
      if (found(x, y, x, y + 1)) return true;
    }
    if (found(BOARD_SIZE - 1, y, BOARD_SIZE - 1, y + 1)) return true;
  }
  for (int x = 0; x < BOARD_SIZE - 1; x++)
    if (found(x, BOARD_SIZE - 1, x + 1, BOARD_SIZE - 1)) return true;
  return false;
}

bool board_has_move(Board& board) {
  return board_find_move(board, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Hazards

int board_plain_cells(Board& board, int list[BOARD_CELLS]) {
  int count = 0;
  for (int i = 0; i < BOARD_CELLS; i++)
    if (is_plain(board.cells[i])) list[count++] = i;
  for (int j = count - 1; j >= 1; j--) {
    uint32_t r = board_random(board);
    int k = static_cast<int>(r % static_cast<uint32_t>(j + 1));
    int t = list[j];
    list[j] = list[k];
    list[k] = t;
  }
  return count;
}

int board_add_gloom(Board& board, int n) {
  int list[BOARD_CELLS];
  int count = board_plain_cells(board, list);
  if (n <= 0) return 0;
  if (n > count) n = count;
  for (int i = 0; i < n; i++) board.cells[list[i]].kind = GLOOM_STONE;
  return n;
}

int board_add_frost(Board& board, int n) {
  int list[BOARD_CELLS];
  int count = board_plain_cells(board, list);
  if (n <= 0) return 0;
  if (n > count) n = count;
  for (int i = 0; i < n; i++) board.cells[list[i]].frozen = 1;
  return n;
}

int board_recolour(Board& board, int from, int to, int n) {
  int list[BOARD_CELLS];
  int count = board_plain_cells(board, list);
  if (count == 0 || n < 1) return 0;
  int changed = 0;
  for (int i = 0; i < count && changed < n; i++) {
    BoardCell& c = board.cells[list[i]];
    if (from >= 0 && c.kind != from) continue;
    c.kind = static_cast<uint8_t>(to);
    changed++;
  }
  return changed;
}

HazardsCleared board_clear_hazards(Board& board) {
  HazardsCleared out{0, 0};
  for (auto& c : board.cells) {
    if (c.frozen) {
      c.frozen = 0;
      out.gems_thawed++;
    }
    if (c.kind == GLOOM_STONE) {
      c.kind = EMPTY;
      out.stones_removed++;
    }
  }
  return out;
}

void board_cell_text(const BoardCell& c, char out[4]) {
  static const char LETTERS[] = "RSETAD#*";
  int n = 0;
  out[n++] = c.kind < 8 ? LETTERS[c.kind] : c.kind == EMPTY ? '.' : '?';
  if (c.special == FLARE_ROW) out[n++] = '-';
  if (c.special == FLARE_COLUMN) out[n++] = '|';
  if (c.special == NOVA) out[n++] = '+';
  if (c.frozen) out[n++] = '~';
  out[n] = 0;
}
