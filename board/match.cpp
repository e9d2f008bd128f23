// One resolution step's pure logic: finding lines and planning the specials
// they leave behind, the Glint swap's mask, the chain reaction of firing
// specials, the clear with its counters, and one row of gravity with refill.
#include "board.h"

#include <cstring>

namespace {

struct Line {
  int x, y;         // first cell (leftmost or topmost)
  int length;       // 3..8
  bool horizontal;
};

constexpr int NO_LINE = -1;
constexpr int LONG_LINE = 5;  // a line this long leaves a Glint gem
constexpr int FLARE_LINE = 4;

bool line_covers(const Line& line, int x, int y) {
  if (line.horizontal)
    return y == line.y && x >= line.x && x < line.x + line.length;
  return x == line.x && y >= line.y && y < line.y + line.length;
}

int line_cell(const Line& line, int offset) {
  return line.horizontal ? board_index(line.x + offset, line.y)
                         : board_index(line.x, line.y + offset);
}

bool plan_at(const SpecialPlan* plans, int count, int x, int y) {
  for (int i = 0; i < count; i++)
    if (plans[i].x == x && plans[i].y == y) return true;
  return false;
}

void set_all_of_kind(const Board& board, int kind, ClearMask& mask) {
  for (int i = 0; i < BOARD_CELLS; i++)
    if (board.cells[i].kind == kind) mask.cell[i] = 1;
}

// The colour a firing Glint gem takes: the most common gem colour on the
// board, a tie going to the lower colour (Ruby first).
int commonest_colour(const Board& board) {
  int count[BOARD_COLOURS] = {};
  for (const auto& c : board.cells)
    if (board_is_colour(c.kind)) count[c.kind]++;
  int best = 0;
  for (int colour = 1; colour < BOARD_COLOURS; colour++)
    if (count[colour] > count[best]) best = colour;
  return best;
}

void fire_one(const Board& board, int index, ClearMask& mask, int* glints) {
  const BoardCell& c = board.cells[index];
  int cx = index % BOARD_SIZE, cy = index / BOARD_SIZE;
  if (c.kind == GLINT_GEM) {
    set_all_of_kind(board, commonest_colour(board), mask);
    (*glints)++;
    return;
  }
  switch (c.special) {
    case FLARE_ROW:
      for (int x = 0; x < BOARD_SIZE; x++) mask.cell[board_index(x, cy)] = 1;
      break;
    case FLARE_COLUMN:
      for (int y = 0; y < BOARD_SIZE; y++) mask.cell[board_index(cx, y)] = 1;
      break;
    case NOVA:
      for (int y = cy - 1; y <= cy + 1; y++)
        for (int x = cx - 1; x <= cx + 1; x++)
          if (x >= 0 && x < BOARD_SIZE && y >= 0 && y < BOARD_SIZE)
            mask.cell[board_index(x, y)] = 1;
      break;
    default:
      break;
  }
}

}  // namespace

int board_find_lines(const Board& board, ClearMask& mask, SpecialPlan* plans,
                     int* plan_count, int pref_x1, int pref_y1, int pref_x2,
                     int pref_y2, int* longest) {
  Line lines[BOARD_MAX_LINES];
  int line_count = 0;
  // Which horizontal and which vertical line covers each cell.
  int cover_h[BOARD_CELLS], cover_v[BOARD_CELLS];
  for (int i = 0; i < BOARD_CELLS; i++) cover_h[i] = cover_v[i] = NO_LINE;

  // Horizontal lines by row, then vertical lines by column: this recorded
  // order decides which line gets a special when plans collide.
  for (int pass = 0; pass < 2; pass++) {
    bool horizontal = pass == 0;
    for (int a = 0; a < BOARD_SIZE; a++) {
      int b = 0;
      while (b < BOARD_SIZE) {
        int x = horizontal ? b : a, y = horizontal ? a : b;
        int kind = board.cells[board_index(x, y)].kind;
        int run = 1;
        while (b + run < BOARD_SIZE &&
               board.cells[horizontal ? board_index(b + run, a)
                                      : board_index(a, b + run)].kind == kind)
          run++;
        if (run >= 3 && board_is_colour(kind) && line_count < BOARD_MAX_LINES) {
          Line line{x, y, run, horizontal};
          int* cover = horizontal ? cover_h : cover_v;
          for (int k = 0; k < run; k++) cover[line_cell(line, k)] = line_count;
          lines[line_count++] = line;
        }
        b += run;
      }
    }
  }

  std::memset(&mask, 0, sizeof mask);
  int longest_length = 0;
  for (int i = 0; i < line_count; i++) {
    for (int k = 0; k < lines[i].length; k++) mask.cell[line_cell(lines[i], k)] = 1;
    if (lines[i].length > longest_length) longest_length = lines[i].length;
  }
  int cells = 0;
  for (uint8_t f : mask.cell) cells += f != 0;
  if (longest) *longest = longest_length;

  if (plan_count) *plan_count = 0;
  if (!plans) return cells;

  int planned = 0;
  bool claimed[BOARD_MAX_LINES] = {};
  // Crossings first: an L or T leaves a Nova, or a Glint gem when one of its
  // lines is five or longer; each line takes part in one crossing at most.
  for (int i = 0; i < BOARD_CELLS && planned < BOARD_MAX_PLANS; i++) {
    int h = cover_h[i], v = cover_v[i];
    if (h == NO_LINE || v == NO_LINE || claimed[h] || claimed[v]) continue;
    SpecialPlan& p = plans[planned++];
    p.x = i % BOARD_SIZE;
    p.y = i / BOARD_SIZE;
    if (lines[h].length < LONG_LINE && lines[v].length < LONG_LINE) {
      p.kind = board.cells[i].kind;
      p.special = NOVA;
    } else {
      p.kind = GLINT_GEM;
      p.special = NONE;
    }
    claimed[h] = claimed[v] = true;
  }
  // Then each remaining line of four or more, on the player's swapped cell if
  // it lies on the line, otherwise in the line's middle.
  for (int i = 0; i < line_count && planned < BOARD_MAX_PLANS; i++) {
    const Line& line = lines[i];
    if (claimed[i] || line.length < FLARE_LINE) continue;
    int px, py;
    if (line_covers(line, pref_x1, pref_y1)) {
      px = pref_x1;
      py = pref_y1;
    } else if (line_covers(line, pref_x2, pref_y2)) {
      px = pref_x2;
      py = pref_y2;
    } else {
      int middle = line_cell(line, line.length / 2);
      px = middle % BOARD_SIZE;
      py = middle / BOARD_SIZE;
    }
    if (plan_at(plans, planned, px, py)) continue;
    SpecialPlan& p = plans[planned++];
    p.x = px;
    p.y = py;
    if (line.length == FLARE_LINE) {
      p.kind = board.cells[board_index(line.x, line.y)].kind;
      p.special = line.horizontal ? FLARE_ROW : FLARE_COLUMN;
    } else {
      p.kind = GLINT_GEM;
      p.special = NONE;
    }
  }
  if (plan_count) *plan_count = planned;
  return cells;
}

void board_glint_mask(const Board& board, int glint_x, int glint_y,
                      int partner_x, int partner_y, ClearMask& mask) {
  std::memset(&mask, 0, sizeof mask);
  mask.cell[board_index(glint_x, glint_y)] = 1;
  mask.cell[board_index(partner_x, partner_y)] = 1;
  int partner = board.cells[board_index(partner_x, partner_y)].kind;
  if (partner == GLINT_GEM) {
    // Two Glint gems swapped: the whole board goes, stones included.
    for (int i = 0; i < BOARD_CELLS; i++)
      if (board.cells[i].kind != EMPTY) mask.cell[i] = 1;
  } else {
    set_all_of_kind(board, partner, mask);
  }
}

int board_fire_specials(const Board& board, ClearMask& mask, int* glints_fired) {
  bool fired[BOARD_CELLS] = {};
  int fired_count = 0, glints = 0;
  // A single forward pass picks up flags set ahead of the scan; flags set
  // behind it wait for the next pass, until a pass fires nothing.
  for (bool any = true; any;) {
    any = false;
    for (int i = 0; i < BOARD_CELLS; i++) {
      const BoardCell& c = board.cells[i];
      if (!mask.cell[i] || fired[i]) continue;
      if (c.special == NONE && c.kind != GLINT_GEM) continue;
      fired[i] = true;
      fired_count++;
      any = true;
      fire_one(board, i, mask, &glints);
    }
  }
  if (glints_fired) *glints_fired = glints;
  return fired_count;
}

void board_clear(Board& board, const ClearMask& mask, const SpecialPlan* plans,
                 int plan_count, StepResult& result) {
  // Stones break beside cleared gems only; a broken stone breaks no other.
  ClearMask cleared = mask;
  for (int i = 0; i < BOARD_CELLS; i++) {
    if (!mask.cell[i] || !board_is_colour(board.cells[i].kind)) continue;
    int x = i % BOARD_SIZE, y = i / BOARD_SIZE;
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (int d = 0; d < 4; d++) {
      int nx = x + dx[d], ny = y + dy[d];
      if (nx < 0 || nx >= BOARD_SIZE || ny < 0 || ny >= BOARD_SIZE) continue;
      int n = board_index(nx, ny);
      if (board.cells[n].kind == GLOOM_STONE) cleared.cell[n] = 1;
    }
  }
  for (int i = 0; i < BOARD_CELLS; i++) {
    BoardCell& c = board.cells[i];
    if (!cleared.cell[i] || c.kind == EMPTY) continue;
    if (board_is_colour(c.kind))
      result.cleared[c.kind]++;
    else if (c.kind == GLOOM_STONE)
      result.stones_broken++;
    if (c.frozen) result.thawed++;
    c.kind = EMPTY;
    c.special = NONE;
    c.frozen = 0;
  }
  for (int i = 0; i < plan_count; i++) {
    BoardCell& c = board.cells[board_index(plans[i].x, plans[i].y)];
    c.kind = plans[i].kind;
    c.special = plans[i].special;
    c.frozen = 0;
    c.fall = 0;
  }
  result.specials_made += plan_count;
}

bool board_gravity_step(Board& board) {
  bool any = false;
  for (int x = 0; x < BOARD_SIZE; x++) {
    int hole = -1;
    for (int y = BOARD_SIZE - 1; y >= 0; y--) {
      if (board.cells[board_index(x, y)].kind == EMPTY) {
        hole = y;
        break;
      }
    }
    if (hole < 0) continue;
    any = true;
    for (int y = hole; y >= 1; y--) {
      BoardCell& c = board.cells[board_index(x, y)];
      c = board.cells[board_index(x, y - 1)];
      if (c.kind != EMPTY) c.fall++;
    }
    // One new gem per column with a hole, drawn in column order.
    int kind = board_draw_colour(board);
    board.cells[board_index(x, 0)] = BoardCell{static_cast<uint8_t>(kind), NONE, 0, 1};
  }
  return any;
}
