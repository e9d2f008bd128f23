// The cell grid, its CP437 drawing primitives and the difference flush to
// ANSI. All state is module-local and fixed in size: two grids, the renderer's
// belief about the terminal, and one output buffer that is reused every frame.
#include "screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "input.h"
#include "kit.h"

namespace {

using CellGrid = ScreenPage;

constexpr CellGrid blank_grid() {
  CellGrid g{};
  for (auto& row : g.rows)
    for (auto& cell : row) cell = Cell{' ', ATTR_DEFAULT};
  return g;
}

// Codes a terminal acts on instead of drawing (NUL, BEL, BS, TAB, LF, VT, FF,
// CR, SO, SI, SUB, ESC, DEL) and 255, which some links treat as a telnet IAC.
// They are drawn as spaces; the CP437 glyphs at 1-6, 16-25 and 28-31 are kept.
constexpr bool is_unsafe_code(unsigned c) {
  return c == 0 || (c >= 7 && c <= 15) || c == 26 || c == 27 || c == 127 || c == 255;
}

constexpr uint8_t clean_char(int ch) {
  unsigned c = (unsigned)ch & 0xFFu;
  return is_unsafe_code(c) ? (uint8_t)' ' : (uint8_t)c;
}

// clean_char as a table, for copies that come by the hundred per key.
struct CleanTable {
  uint8_t code[256];
};
constexpr CleanTable make_clean_table() {
  CleanTable t{};
  for (int c = 0; c < 256; c++) t.code[c] = clean_char(c);
  return t;
}
constexpr CleanTable CLEAN_CHARS = make_clean_table();

// SGR foreground code for each PC colour 0-7; the background code is +10.
constexpr int SGR_FOREGROUND[8] = {30, 34, 32, 36, 31, 35, 33, 37};

constexpr uint8_t FULL_BLOCK = 219;

// What a terminal that does not draw the glyphs at control codes gets in their
// place: a printable character of about the same shape (codes the drawing
// primitives clean to a space never reach the wire and map to themselves).
constexpr uint8_t GLYPH_STAND_IN[32] = {
    0,    'o',  'O',  'v',  '*',  '%',  '&',  7,     // 1 face, 2 face, 3 heart, 4 diamond,
                                                     // 5 club, 6 spade
    8,    9,    10,   11,   12,   13,   14,   15,    // cleaned
    '>',  '<',  '|',  '!',  'P',  'S',  220,  '|',   // 16-17 pointers, 18 updown, 19 !!,
                                                     // 20 pilcrow, 21 section, 22 bar, 23
    '^',  'v',  26,   27,   192,  '-',  '^',  'v',   // 24-25 arrows, 28 corner, 29 leftright,
                                                     // 30-31 triangles
};

// The terminal's "shown" state after a repaint holds this character, which no
// drawn cell can hold (drawing cleans 0 to a space), so every cell of the
// frame is sent whatever its attribute, iCE or not.
constexpr Cell SHOWN_UNKNOWN = Cell{0, 255};

constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
constexpr char SYNC_END[] = "\x1b[?2026l";
// Attribute 7 stated in full, never "\e[0m": a reset gives the terminal's own
// default colours, which on a black-on-white terminal would show white
// wherever the game counts on black (cleared areas, skipped spaces, the
// bottom-right cell that is never drawn). The clear takes the background
// stated before it.
#define ATTR_DEFAULT_SGR "\x1b[0;37;40m"
constexpr char REPAINT_PREFIX[] = ATTR_DEFAULT_SGR "\x1b[2J\x1b[H";
constexpr char TAKE_OVER[] = ATTR_DEFAULT_SGR "\x1b[?7l\x1b[?25l\x1b[2J\x1b[H";
// Leaving, the terminal gets its own defaults back for the BBS.
constexpr char RESTORE[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h";

CellGrid g_cells = blank_grid();
CellGrid g_shown = blank_grid();
// Where drawing goes: the frame (g_cells), or a page of the caller's own.
CellGrid* g_draw = &g_cells;

// Cells in flush order, row by row; the bottom-right one is never written.
constexpr int FLUSH_CELLS = SCREEN_ROWS * SCREEN_COLS - 1;

bool g_control_glyphs = false;

// The byte that goes out for a cell's character.
uint8_t wire_char(uint8_t ch) {
  if (ch >= 32 || g_control_glyphs || kit_control().output_utf8) return ch;
  return GLYPH_STAND_IN[ch];
}

int g_cursor_row = -1;
int g_cursor_col = -1;
int g_current_attr = -1;
bool g_valid = false;
bool g_ice = false;
bool g_sync = false;

// A kit notice (the time-limit warnings) covers the start of the bottom row
// for a few seconds, over whatever screen runs; the renderer keeps it there
// while it lasts and then gives the row back to the game's frame.
constexpr uint64_t NOTICE_SHOW_MS = 5000;
constexpr uint8_t NOTICE_ATTR = 0x4E;  // bright yellow on red
constexpr int NOTICE_ROW = SCREEN_ROWS - 1;
bool g_notice_on = false;
uint64_t g_notice_until = 0;
int g_notice_len = 0;
Cell g_notice_cells[SCREEN_COLS];
// What the game last flushed under the notice, for giving the row back.
Cell g_under_notice[SCREEN_COLS];

// One byte is kept free for the terminating zero the kit's emulated send
// expects.
char g_out[SCREEN_OUT_CAPACITY];
size_t g_out_len = 0;
unsigned g_out_sends = 0;  // counts sends, so a flush knows its frame went out in parts
uint64_t g_out_total = 0;  // bytes ever put in the buffer, so a flush knows its size

// Animation pacing: a frame scope that found the line busy holds every flush.
bool g_frame_hold = false;
ScreenFrameCounts g_frame_counts{0, 0};
// When an idle frame last went to the kit (0 when other output followed),
// whether a frame check found the line still busy since, and until when the
// line rests after such a frame.
bool g_in_idle_frame = false;
uint64_t g_idle_sent_at = 0;
bool g_line_was_busy = false;
uint64_t g_rest_until = 0;
constexpr uint64_t REST_MAX_MS = 2000;
// Idle frames on a slow line: the byte limit of the frame being flushed (0:
// none), the cell where the last cut frame stopped, and the picture the last
// flush was drawn from (cells drawn anew since differ from it).
size_t g_frame_cap = 0;
bool g_answer_cut = false;  // a key's answer on a screen whose idle frames go on
int g_resume_cell = 0;
CellGrid g_flushed_picture;
bool g_flushed_picture_valid = false;

bool is_bottom_right(int col0, int row0) {
  return row0 == SCREEN_ROWS - 1 && col0 == SCREEN_COLS - 1;
}

void out_send() {
  if (g_out_len == 0) return;
  g_out[g_out_len] = 0;
  kit_send_emulated(g_out, true);
  g_idle_sent_at = g_in_idle_frame ? kit_now_ms() : 0;
  g_out_len = 0;
  g_out_sends++;
}

void out_append(const char* bytes, size_t n) {
  while (n > 0) {
    if (g_out_len + n + 1 > SCREEN_OUT_CAPACITY) out_send();
    size_t room = SCREEN_OUT_CAPACITY - 1 - g_out_len;
    size_t take = n < room ? n : room;
    memcpy(g_out + g_out_len, bytes, take);
    g_out_len += take;
    g_out_total += take;
    bytes += take;
    n -= take;
  }
}

void out_append(const char* text) { out_append(text, strlen(text)); }

void out_append_byte(uint8_t b) {
  char c = (char)b;
  out_append(&c, 1);
}

// Background bits that decide how a space looks: 3 bits, or 4 when bit 7 is a
// bright background.
int background_of(int attr) { return attr & (g_ice ? 0xF0 : 0x70); }

// Attribute as it is sent: without iCE colours the blink bit never is.
uint8_t sent_attr(uint8_t attr) { return g_ice ? attr : (uint8_t)(attr & 0x7F); }

// Would re-sending this (unchanged) cell in the current colour look exactly
// like what the terminal already shows?
bool looks_same_in_current(const Cell& cell) {
  if (g_current_attr < 0) return false;
  int attr = sent_attr(cell.attr);
  if (attr == g_current_attr) return true;
  return cell.ch == ' ' && background_of(attr) == background_of(g_current_attr);
}

void emit_colour_change(int current, uint8_t attr) {
  char seq[SCREEN_COLOUR_SEQ_MAX];
  int n = screen_colour_sequence(current, attr, g_ice, seq, sizeof seq);
  if (n > 0) out_append(seq, (size_t)n);
}

// Moves the terminal's cursor to (row, col), 0-based, as cheaply as the
// cells in between allow.
void position_cursor(int row, int col) {
  char seq[24];
  if (g_cursor_row == row && g_cursor_col >= 0 && g_cursor_col < col) {
    int gap = col - g_cursor_col;
    bool bridge = gap <= 4;
    // Only cells the terminal already shows are re-sent (a notice, or cells
    // an earlier frame left out, may lie in between).
    for (int k = g_cursor_col; bridge && k < col; k++) {
      const Cell& cell = g_cells.rows[row][k];
      const Cell& shown = g_shown.rows[row][k];
      bridge = shown.ch == cell.ch && shown.attr == sent_attr(cell.attr) && looks_same_in_current(cell);
    }
    if (bridge) {
      for (int k = g_cursor_col; k < col; k++) out_append_byte(wire_char(g_cells.rows[row][k].ch));
      return;
    }
    int n = gap == 1 ? snprintf(seq, sizeof seq, "\x1b[C")
                     : snprintf(seq, sizeof seq, "\x1b[%dC", gap);
    out_append(seq, (size_t)n);
    return;
  }
  if (g_cursor_row == row && g_cursor_col == col) return;
  int n = snprintf(seq, sizeof seq, "\x1b[%d;%dH", row + 1, col + 1);
  out_append(seq, (size_t)n);
}

void set_colour_for(uint8_t ch, uint8_t attr) {
  if (attr == g_current_attr) return;
  if (g_current_attr >= 0) {
    // A space shows only its background, a full block only its foreground.
    if (ch == ' ' && background_of(attr) == background_of(g_current_attr)) return;
    if (ch == FULL_BLOCK && (attr & 0x0F) == (g_current_attr & 0x0F)) return;
  }
  emit_colour_change(g_current_attr, attr);
  g_current_attr = attr;
}

void draw_cell(int row, int col, uint8_t ch, uint8_t attr) {
  position_cursor(row, col);
  set_colour_for(ch, attr);
  out_append_byte(wire_char(ch));
  g_shown.rows[row][col] = Cell{ch, attr};
  if (col == SCREEN_COLS - 1) {
    // Terminals disagree about where the cursor sits after the last column.
    g_cursor_row = -1;
    g_cursor_col = -1;
  } else {
    g_cursor_row = row;
    g_cursor_col = col + 1;
  }
}

// What the terminal should show at flush-order cell i: the game's cell, or
// the notice's over it; as it is sent.
Cell wanted_cell(int i) {
  const int row = i / SCREEN_COLS, col = i % SCREEN_COLS;
  if (g_notice_on && row == NOTICE_ROW && col < g_notice_len) return g_notice_cells[col];
  const Cell& cell = g_cells.rows[row][col];
  return Cell{cell.ch, sent_attr(cell.attr)};
}

bool shows_wanted(int i, const Cell& wanted) {
  const Cell& shown = g_shown.rows[i / SCREEN_COLS][i % SCREEN_COLS];
  return shown.ch == wanted.ch && shown.attr == wanted.attr;
}

// Sends flush-order cell i if the terminal does not show it yet.
void flush_cell(int i) {
  const Cell wanted = wanted_cell(i);
  if (!shows_wanted(i, wanted)) draw_cell(i / SCREEN_COLS, i % SCREEN_COLS, wanted.ch, wanted.attr);
}

bool drawn_anew(int i) {
  const Cell& now = g_cells.rows[i / SCREEN_COLS][i % SCREEN_COLS];
  const Cell& before = g_flushed_picture.rows[i / SCREEN_COLS][i % SCREEN_COLS];
  return now.ch != before.ch || now.attr != before.attr;
}

// An idle frame cut to `cap` bytes (counted from `frame_start`): from where
// the last cut frame stopped, once round the screen at most.
void flush_cells_capped(uint64_t frame_start, size_t cap) {
  for (int n = 0; n < FLUSH_CELLS; n++) {
    const int i = (g_resume_cell + n) % FLUSH_CELLS;
    const Cell wanted = wanted_cell(i);
    if (shows_wanted(i, wanted)) continue;
    if (g_out_total - frame_start >= cap) {
      g_resume_cell = i;
      return;
    }
    draw_cell(i / SCREEN_COLS, i % SCREEN_COLS, wanted.ch, wanted.attr);
  }
  g_resume_cell = 0;
}

void repaint_from_cleared_terminal() {
  out_append(REPAINT_PREFIX);
  for (auto& row : g_shown.rows)
    for (auto& cell : row) cell = SHOWN_UNKNOWN;
  g_cursor_row = 0;
  g_cursor_col = 0;
  g_current_attr = ATTR_DEFAULT;
  g_valid = true;
}

}  // namespace

int screen_colour_sequence(int current, int attr, bool ice, char* out, size_t cap) {
  if (!out || cap < SCREEN_COLOUR_SEQ_MAX) return 0;
  const bool bright = (attr & 0x08) != 0;
  const bool blink = ice && (attr & 0x80) != 0;
  const int fg = SGR_FOREGROUND[attr & 7];
  const int bg = SGR_FOREGROUND[(attr >> 4) & 7] + 10;
  // SGR can only switch bold and blink off through a full reset.
  bool full = current < 0 || ((current & 0x08) && !bright) ||
              (ice && (current & 0x80) && !(attr & 0x80));
  if (full)
    return snprintf(out, cap, "\x1b[0;%s%s%d;%dm", bright ? "1;" : "", blink ? "5;" : "", fg, bg);
  int n = snprintf(out, cap, "\x1b[");
  if (bright && !(current & 0x08)) n += snprintf(out + n, cap - (size_t)n, "1;");
  if (blink && !(current & 0x80)) n += snprintf(out + n, cap - (size_t)n, "5;");
  if ((attr & 7) != (current & 7)) n += snprintf(out + n, cap - (size_t)n, "%d;", fg);
  if (((attr >> 4) & 7) != ((current >> 4) & 7)) n += snprintf(out + n, cap - (size_t)n, "%d;", bg);
  if (n == 2) {  // nothing visible differs
    out[0] = 0;
    return 0;
  }
  out[n - 1] = 'm';
  return n;
}

ScreenPage* screen_draw_to(ScreenPage* page) {
  CellGrid* before = g_draw;
  g_draw = page ? page : &g_cells;
  return before == &g_cells ? nullptr : before;
}

void screen_clear(int attr) {
  for (auto& row : g_draw->rows)
    for (auto& cell : row) cell = Cell{' ', (uint8_t)attr};
}

void put_cell(int x, int y, int ch, int attr) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return;
  if (is_bottom_right(x - 1, y - 1)) return;
  g_draw->rows[y - 1][x - 1] = Cell{clean_char(ch), (uint8_t)attr};
}

void put_text(int x, int y, const char* text, int attr) {
  if (!text || y < 1 || y > SCREEN_ROWS) return;
  for (int col = x; *text && col <= SCREEN_COLS; col++, text++)
    put_cell(col, y, (unsigned char)*text, attr);
}

void put_text_centered(int row, const char* text, int attr) {
  if (!text) return;
  int len = (int)strnlen(text, 4096);
  put_text((SCREEN_COLS - len) / 2 + 1, row, text, attr);
}

void put_textf(int x, int y, int attr, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  put_text(x, y, text, attr);
}

void fill_rect(int x, int y, int w, int h, int ch, int attr) {
  if (w <= 0 || h <= 0) return;
  // Clip first (in 64 bits, so huge sizes cannot overflow) and then fill.
  long long x0 = x < 1 ? 1 : x, y0 = y < 1 ? 1 : y;
  long long x1 = (long long)x + w - 1, y1 = (long long)y + h - 1;
  if (x1 > SCREEN_COLS) x1 = SCREEN_COLS;
  if (y1 > SCREEN_ROWS) y1 = SCREEN_ROWS;
  // Straight into the grid: boxes are drawn often (a flood of questions
  // draws one per key), so the cell is cleaned once, not per cell.
  const Cell cell{clean_char(ch), (uint8_t)attr};
  for (long long row = y0; row <= y1; row++)
    for (long long col = x0; col <= x1; col++)
      if (!is_bottom_right((int)col - 1, (int)row - 1)) g_draw->rows[row - 1][col - 1] = cell;
}

void put_cells(int x, int y, const Cell* cells, int n) {
  if (!cells || n <= 0 || y < 1 || y > SCREEN_ROWS) return;
  // Clipped once, then copied straight into the grid (boxes copied back
  // this way come once per key of a flood).
  const long long end = (long long)x + n - 1;
  const int first = x < 1 ? 1 : x;
  int last = end > SCREEN_COLS ? SCREEN_COLS : (int)end;
  if (y == SCREEN_ROWS && last == SCREEN_COLS) last--;  // the corner no drawing touches
  if (first > last) return;
  const Cell* src = cells + (first - x);
  Cell* dst = &g_draw->rows[y - 1][first - 1];
  const int count = last - first + 1;
  // The grid only ever holds clean cells, so a span it already holds needs
  // no copy (a box asked again and again is mostly still there).
  if (memcmp(dst, src, (size_t)count * sizeof(Cell)) == 0) return;
  for (int i = 0; i < count; i++) dst[i] = Cell{CLEAN_CHARS.code[src[i].ch], src[i].attr};
}

void draw_double_box(int x, int y, int w, int h, int attr, const char* title) {
  if (w <= 0 || h <= 0) return;
  int right = x + w - 1, bottom = y + h - 1;
  put_cell(x, y, BOX_TOP_LEFT, attr);
  put_cell(right, y, BOX_TOP_RIGHT, attr);
  put_cell(x, bottom, BOX_BOTTOM_LEFT, attr);
  put_cell(right, bottom, BOX_BOTTOM_RIGHT, attr);
  for (int col = x + 1; col < right; col++) {
    put_cell(col, y, BOX_HORIZONTAL, attr);
    put_cell(col, bottom, BOX_HORIZONTAL, attr);
  }
  for (int row = y + 1; row < bottom; row++) {
    put_cell(x, row, BOX_VERTICAL, attr);
    put_cell(right, row, BOX_VERTICAL, attr);
  }
  if (title && *title) {
    char label[80];  // at most 79 characters with the two spaces
    snprintf(label, sizeof label, " %s ", title);
    put_text(x + 2, y, label, attr);
  }
}

void screen_flush() {
  if (g_frame_hold) return;  // a dropped frame: the grid keeps it for the next
  size_t sync_mark = 0;
  unsigned sends_at_mark = 0;
  if (g_sync) {
    out_append(SYNC_BEGIN);
    sync_mark = g_out_len;
    sends_at_mark = g_out_sends;
  }
  const uint64_t frame_start = g_out_total;
  const bool repaint = !g_valid;
  if (repaint) repaint_from_cleared_terminal();
  if (g_notice_on && kit_now_ms() >= g_notice_until) g_notice_on = false;
  if (g_notice_on) {
    for (int col = 0; col < g_notice_len; col++) {
      const Cell& under = g_cells.rows[NOTICE_ROW][col];
      g_under_notice[col] = Cell{under.ch, sent_attr(under.attr)};
    }
  }

  const bool slow = screen_line_slow();
  if (g_frame_cap && !repaint) {
    flush_cells_capped(frame_start, g_frame_cap);
  } else {
    // On a slow line what was drawn since the last flush (a key's answer)
    // goes ahead of what earlier cut idle frames left out.
    const bool anew_first = slow && g_flushed_picture_valid && !repaint;
    if (anew_first)
      for (int i = 0; i < FLUSH_CELLS; i++)
        if (drawn_anew(i)) flush_cell(i);
    if (!(anew_first && g_answer_cut))
      for (int i = 0; i < FLUSH_CELLS; i++) flush_cell(i);
  }
  g_flushed_picture_valid = slow;
  if (slow) g_flushed_picture = g_cells;

  if (g_sync) {
    // A frame without changes sends nothing at all, not even the markers.
    if (g_out_sends == sends_at_mark && g_out_len == sync_mark)
      g_out_len -= sizeof SYNC_BEGIN - 1;
    else
      out_append(SYNC_END);
  }
  out_send();
}

void screen_invalidate() {
  g_valid = false;
  g_cursor_row = -1;
  g_cursor_col = -1;
  g_current_attr = -1;
}

void screen_set_ice(bool on) {
  g_ice = on;
  screen_invalidate();
}

void screen_set_sync_output(bool on) { g_sync = on; }

void screen_set_control_glyphs(bool drawn) {
  if (drawn == g_control_glyphs) return;
  g_control_glyphs = drawn;
  screen_invalidate();
}

void screen_take_over() {
  g_resume_cell = 0;
  g_flushed_picture_valid = false;
  // A session starts on a line that owes no rest.
  g_line_was_busy = false;
  g_rest_until = 0;
  g_idle_sent_at = 0;
  out_append(TAKE_OVER);
  out_send();
  kit_control().notice = screen_notice;
  screen_clear(ATTR_DEFAULT);
  screen_invalidate();
}

void screen_notice(const char* text) {
  // The notice goes over the bottom row as it stands, straight away and
  // whatever the game is doing; flushes keep it there for a few seconds
  // (the game's own changes to those cells wait underneath), and then the
  // row is given back, by the next flush or the next wait for input.
  out_send();
  char line[SCREEN_COLS];
  snprintf(line, sizeof line - 1, " %s ", text ? text : "");  // ends before column 80
  for (char* p = line; *p; p++) *p = (char)clean_char((unsigned char)*p);
  const int len = (int)strlen(line);
  out_append("\x1b[24;1H\x1b[0;1;33;41m");
  out_append(line);
  out_append(ATTR_DEFAULT_SGR);
  out_send();
  for (int col = 0; col < SCREEN_COLS; col++) {
    // A longer notice already on the row keeps covering what it covered.
    if (!g_notice_on || col >= g_notice_len) g_under_notice[col] = g_shown.rows[NOTICE_ROW][col];
    if (col < len) {
      g_notice_cells[col] = Cell{(uint8_t)line[col], NOTICE_ATTR};
      g_shown.rows[NOTICE_ROW][col] = g_notice_cells[col];
    }
  }
  if (!g_notice_on || len > g_notice_len) g_notice_len = len;
  for (int col = len; col < g_notice_len; col++) g_notice_cells[col] = g_under_notice[col];
  g_notice_on = true;
  g_notice_until = kit_now_ms() + NOTICE_SHOW_MS;
  // The cursor is left to the next change to place absolutely.
  g_cursor_row = -1;
  g_cursor_col = -1;
  g_current_attr = ATTR_DEFAULT;
}

void screen_notice_tick() {
  if (!g_notice_on || kit_now_ms() < g_notice_until) return;
  g_notice_on = false;
  if (!g_valid) return;  // the next flush repaints everything anyway
  for (int col = 0; col < g_notice_len; col++) {
    const Cell& under = g_under_notice[col];
    const Cell& shown = g_shown.rows[NOTICE_ROW][col];
    if (shown.ch != under.ch || shown.attr != under.attr) draw_cell(NOTICE_ROW, col, under.ch, under.attr);
  }
  out_send();
}

void screen_restore() {
  g_notice_on = false;
  out_append(RESTORE);
  out_send();
  screen_invalidate();
}

void term_send_string(const char* text) {
  out_send();
  if (text) kit_send(text, strlen(text), false);
}

void screen_send_pending() { out_send(); }

bool screen_frame_due(ScreenFrameKind kind) {
  input_take_position_answer(true);  // an answer that came while nobody read input
  const uint64_t now = kit_now_ms();
  if (kit_output_backlog() + g_out_len > SCREEN_FRAME_SLACK) {
    g_line_was_busy = true;
    return false;
  }
  if (g_line_was_busy) {
    // The line has just carried output that kept it busy past a frame
    // check: idle frames now leave it resting as long, so the answer to a
    // key finds it free at least half the time. A line that carries each
    // frame between two checks never rests.
    g_line_was_busy = false;
    uint64_t busy = g_idle_sent_at ? now - g_idle_sent_at : 0;
    g_rest_until = now + (busy < REST_MAX_MS ? busy : REST_MAX_MS);
  }
  return kind == SCREEN_FRAME_ANIMATION || now >= g_rest_until;
}

bool screen_line_slow() {
  const uint32_t rate = kit_line_rate();
  return rate > 0 && rate < SCREEN_SLOW_LINE_RATE;
}

bool screen_line_maybe_slow() {
  if (screen_line_slow()) return true;
  const KitPaceState pace = kit_pace_state();
  return pace.asking && !pace.fast;
}

bool screen_line_free() { return kit_output_backlog() + g_out_len <= SCREEN_FRAME_SLACK; }

size_t screen_idle_frame_cap() {
  if (!screen_line_slow()) return 0;
  const size_t cap = (size_t)kit_line_rate() * SCREEN_IDLE_FRAME_MS / 1000;
  return cap < 1 ? 1 : cap > SCREEN_IDLE_FRAME_MAX ? SCREEN_IDLE_FRAME_MAX : cap;
}

void screen_flush_answer() {
  g_answer_cut = true;
  screen_flush();
  g_answer_cut = false;
}

bool screen_flush_frame(ScreenFrameKind kind) {
  ScreenFrameScope frame(kind);
  screen_flush();
  return frame.due();
}

ScreenFrameScope::ScreenFrameScope(ScreenFrameKind kind)
    : due_(!g_frame_hold && screen_frame_due(kind)), outer_hold_(g_frame_hold),
      outer_idle_(g_in_idle_frame), outer_cap_(g_frame_cap) {
  if (due_)
    g_frame_counts.sent++;
  else
    g_frame_counts.dropped++;
  g_frame_hold = !due_;
  g_in_idle_frame = due_ && kind == SCREEN_FRAME_IDLE;
  g_frame_cap = g_in_idle_frame ? screen_idle_frame_cap() : 0;
}

ScreenFrameScope::~ScreenFrameScope() {
  g_frame_hold = outer_hold_;
  g_in_idle_frame = outer_idle_;
  g_frame_cap = outer_cap_;
}

int screen_step_to_draw(int step, int shown, bool answer) {
  return answer && (!screen_frame_due(SCREEN_FRAME_IDLE) || screen_line_slow()) ? shown : step;
}

ScreenFrameCounts screen_frame_counts() { return g_frame_counts; }

Cell screen_cell(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return Cell{0, 0};
  return g_draw->rows[y - 1][x - 1];
}

Cell screen_shown_cell(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return Cell{0, 0};
  return g_shown.rows[y - 1][x - 1];
}

ScreenRenderState screen_render_state() {
  return ScreenRenderState{g_cursor_row, g_cursor_col, g_current_attr, g_valid,
                           g_ice,        g_sync,       g_out_len};
}

bool screen_ice() { return g_ice; }
bool screen_sync_output() { return g_sync; }
