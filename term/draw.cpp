// The drawing kit: the pixel canvas and its half-block display, sprites, big
// letters, and the shared text widgets. See draw.h.
#include "draw.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input.h"
#include "screen.h"

namespace {

// 3840 bytes of colour numbers 0-15; row-major, pixel row y holds text row
// y / 2 + 1, in its upper half when y is even.
uint8_t g_canvas[CANVAS_HEIGHT][CANVAS_WIDTH];

Popup g_popups[POPUP_SLOTS];

struct ClickRegion {
  int x, y, width, id;
};
ClickRegion g_regions[CLICK_REGIONS_MAX];
int g_region_count = 0;

// Only real colours reach the canvas: 255 is "no colour" and anything else
// outside 0-15 could not be shown, so both draw nothing.
bool drawable(int colour) { return colour >= 0 && colour <= 15; }

bool on_canvas(long long x, long long y) {
  return x >= 0 && x < CANVAS_WIDTH && y >= 0 && y < CANVAS_HEIGHT;
}

void plot(long long x, long long y, int colour) {
  if (on_canvas(x, y)) g_canvas[y][x] = (uint8_t)colour;
}

// Pixels x0-x1 of row y, clipped, for a colour already known to be drawable.
void span(long long y, long long x0, long long x1, int colour) {
  if (y < 0 || y >= CANVAS_HEIGHT) return;
  if (x0 < 0) x0 = 0;
  if (x1 > CANVAS_WIDTH - 1) x1 = CANVAS_WIDTH - 1;
  for (long long x = x0; x <= x1; x++) g_canvas[y][x] = (uint8_t)colour;
}

// A sprite character's colour, or -1 when it is transparent.
int sprite_colour(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How many characters of a sprite row can be read: its width, or less when a
// table's row is short, so a short row reads as transparent rather than out
// of bounds.
int sprite_row_length(const char* row, int width) {
  if (!row || width <= 0) return 0;
  return (int)strnlen(row, (size_t)width);
}

// --- half-block display ----------------------------------------------------

struct HalfCell {
  uint8_t ch;
  uint8_t attr;
};

// The cell that shows pixel rows `top` and top + 1 of column px. Without iCE
// colours a background can only be one of the dark colours, so two bright
// pixels in one cell cannot both be shown: the cell then becomes a full block
// in the colour that continues its neighbour above or below, which keeps
// outlines and big letters unbroken.
HalfCell half_cell(int px, int top, bool ice) {
  const int t = g_canvas[top][px];
  const int b = g_canvas[top + 1][px];
  if (t == b) {
    if (t < 8 || ice) return {' ', (uint8_t)(t * 16 + 7)};
    return {CP437_FULL_BLOCK, (uint8_t)t};
  }
  if (b < 8 || ice) return {CP437_UPPER_HALF, (uint8_t)(t | b << 4)};
  if (t < 8) return {CP437_LOWER_HALF, (uint8_t)(b | t << 4)};
  int colour;
  if (top == 0) {
    colour = b == g_canvas[2][px] ? t : b;
  } else {
    const bool last_row = top + 1 == CANVAS_HEIGHT - 1;
    colour = t;
    if (!last_row && t == g_canvas[top - 1][px] && b != g_canvas[top + 2][px]) colour = b;
  }
  return {CP437_FULL_BLOCK, (uint8_t)colour};
}

// --- big letters ------------------------------------------------------------

constexpr int GLYPH_ROWS = 7;
constexpr int GLYPH_COLUMNS = 5;
constexpr int GLYPH_PITCH = 6;  // columns from one glyph to the next, at scale 1

// The 5x7 font. Each row is one byte, bit 4 the leftmost column.
struct Glyph {
  char ch;
  uint8_t rows[GLYPH_ROWS];
};
constexpr Glyph FONT[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'*', {0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
};
constexpr uint8_t BLANK_GLYPH[GLYPH_ROWS] = {0, 0, 0, 0, 0, 0, 0};

// Draws the glyphs of `text`; pixel row r of the text (0 at its top) is drawn
// in colour_of(r), which may say 255 to leave the row out.
template <typename ColourOf>
void draw_glyphs(long long x, long long y, const char* text, int sx, int sy, ColourOf colour_of) {
  if (!text || sx < 1 || sy < 1) return;
  for (long long gx = x; *text; text++, gx += (long long)GLYPH_PITCH * sx) {
    const uint8_t* rows = big_glyph(*text);
    for (int r = 0; r < GLYPH_ROWS; r++) {
      if (rows[r] == 0) continue;
      for (int sub = 0; sub < sy; sub++) {
        const int colour = colour_of(r * sy + sub);
        if (!drawable(colour)) continue;
        const long long py = y + (long long)r * sy + sub;
        for (int c = 0; c < GLYPH_COLUMNS; c++)
          if (rows[r] & (0x10 >> c)) span(py, gx + (long long)c * sx, gx + (long long)c * sx + sx - 1, colour);
      }
    }
  }
}

}  // namespace

// --- canvas -------------------------------------------------------------------

void canvas_fill(int colour) {
  if (!drawable(colour)) return;
  memset(g_canvas, colour, sizeof g_canvas);
}

void canvas_plot(int x, int y, int colour) {
  if (drawable(colour)) plot(x, y, colour);
}

void canvas_hline(int y, int x0, int x1, int colour) {
  if (drawable(colour)) span(y, x0, x1, colour);
}

void canvas_rect(int x, int y, int w, int h, int colour) {
  if (!drawable(colour) || w <= 0 || h <= 0) return;
  const long long first = y < 0 ? 0 : y;
  const long long end = (long long)y + h;  // one past the last row
  for (long long row = first; row < end && row < CANVAS_HEIGHT; row++)
    span(row, x, (long long)x + w - 1, colour);
}

void canvas_line(int x0, int y0, int x1, int y1, int colour) {
  if (!drawable(colour)) return;
  // 64-bit arithmetic so lines between far-off points cannot overflow.
  long long x = x0, y = y0;
  const long long dx = llabs((long long)x1 - x0), dy = llabs((long long)y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long long err = dx - dy;
  for (;;) {
    plot(x, y, colour);
    if (x == x1 && y == y1) break;
    const long long e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

void canvas_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int colour) {
  if (!drawable(colour)) return;
  struct Corner {
    double x;
    long long y;
  };
  Corner c[3] = {{(double)xa, ya}, {(double)xb, yb}, {(double)xc, yc}};
  // Sort by pixel row, keeping the given order among equals.
  for (int i = 1; i < 3; i++)
    for (int j = i; j > 0 && c[j].y < c[j - 1].y; j--) {
      Corner t = c[j];
      c[j] = c[j - 1];
      c[j - 1] = t;
    }
  const Corner& top = c[0];
  const Corner& mid = c[1];
  const Corner& bot = c[2];
  // x of the edge from a to b on row y; a horizontal edge gives its start.
  auto edge_x = [](const Corner& a, const Corner& b, long long y) {
    if (a.y == b.y) return a.x;
    return a.x + (b.x - a.x) * (double)(y - a.y) / (double)(b.y - a.y);
  };
  long long first = top.y < 0 ? 0 : top.y;
  long long last = bot.y > CANVAS_HEIGHT - 1 ? CANVAS_HEIGHT - 1 : bot.y;
  for (long long y = first; y <= last; y++) {
    double xl = edge_x(top, bot, y);
    double xs = y < mid.y ? edge_x(top, mid, y) : edge_x(mid, bot, y);
    if (top.y == bot.y) {
      // All three corners on one row: the triangle is the run that covers
      // them all.
      xl = c[0].x < c[1].x ? c[0].x : c[1].x;
      if (c[2].x < xl) xl = c[2].x;
      xs = c[0].x > c[1].x ? c[0].x : c[1].x;
      if (c[2].x > xs) xs = c[2].x;
    }
    const double lo = xl < xs ? xl : xs;
    const double hi = xl < xs ? xs : xl;
    span(y, (long long)(lo + 0.5), (long long)(hi + 0.5), colour);
  }
}

void canvas_sprite(const Sprite& sprite, int x, int y, bool mirrored) {
  if (!sprite.rows) return;
  for (int r = 0; r < sprite.height; r++) {
    const char* row = sprite.rows[r];
    const int len = sprite_row_length(row, sprite.width);
    for (int col = 0; col < sprite.width; col++) {
      const int from = mirrored ? sprite.width - 1 - col : col;
      const int colour = from < len ? sprite_colour(row[from]) : -1;
      if (colour >= 0) plot((long long)x + col, (long long)y + r, colour);
    }
  }
}

void canvas_silhouette(const Sprite& sprite, int x, int y, int colour) {
  if (!drawable(colour) || !sprite.rows) return;
  for (int r = 0; r < sprite.height; r++) {
    const char* row = sprite.rows[r];
    const int len = sprite_row_length(row, sprite.width);
    for (int col = 0; col < len; col++)
      if (row[col] != '.') plot((long long)x + col, (long long)y + r, colour);
  }
}

int canvas_pixel(int x, int y) {
  return on_canvas(x, y) ? g_canvas[y][x] : CANVAS_NO_COLOUR;
}

void canvas_show(int px, int py, int pw, int rows, int col, int row) {
  const bool ice = screen_ice();
  const long long top0 = 2 * ((long long)py / 2);  // the even row of the pair
  for (int r = 0; r < rows; r++) {
    const long long top = top0 + 2 * (long long)r;
    if (top < 0 || top + 1 >= CANVAS_HEIGHT) continue;
    for (int c = 0; c < pw; c++) {
      const long long p = (long long)px + c;
      if (p < 0 || p >= CANVAS_WIDTH) continue;
      const HalfCell cell = half_cell((int)p, (int)top, ice);
      put_cell(col + c, row + r, cell.ch, cell.attr);
    }
  }
}

void canvas_show_all() { canvas_show(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT / 2, 1, 1); }

// --- big letters ----------------------------------------------------------------

const uint8_t* big_glyph(char ch) {
  const char up = (char)toupper((unsigned char)ch);
  for (const Glyph& g : FONT)
    if (g.ch == up) return g.rows;
  return BLANK_GLYPH;
}

int big_text_width(const char* text, int scale_x) {
  if (!text || !*text || scale_x < 1) return 0;
  const long long w = (long long)GLYPH_PITCH * scale_x * (long long)strlen(text) - scale_x;
  return w > 0x7FFFFFFF ? 0x7FFFFFFF : (int)w;
}

int big_text(int x, int y, const char* text, int scale_x, int scale_y, int colour, int shadow) {
  if (shadow != CANVAS_NO_COLOUR)
    draw_glyphs(x, (long long)y + 1, text, scale_x, scale_y, [&](int) { return shadow; });
  draw_glyphs(x, y, text, scale_x, scale_y, [&](int) { return colour; });
  return big_text_width(text, scale_x);
}

int big_text_shaded(int x, int y, const char* text, int scale_x, int scale_y,
                    const uint8_t* row_colours, int shadow) {
  if (shadow != CANVAS_NO_COLOUR)
    draw_glyphs(x, (long long)y + 1, text, scale_x, scale_y, [&](int) { return shadow; });
  draw_glyphs(x, y, text, scale_x, scale_y,
              [&](int r) { return row_colours ? (int)row_colours[r] : 0; });
  return big_text_width(text, scale_x);
}

// --- widgets -------------------------------------------------------------------

void title_bar(const char* title, const char* right_text, int title_colour) {
  // The brand's letters each in their own gem colour, on the bar's blue.
  static const int GLINT_COLOURS[5] = {12, 14, 10, 11, 13};
  fill_rect(1, 1, SCREEN_COLS, 1, ' ', 0x1F);
  put_cell(2, 1, CP437_RIGHT_HALF, 0x01);
  put_text(3, 1, "Kerlu", 0x1F);
  for (int i = 0; i < 5; i++) put_cell(8 + i, 1, "GLINT"[i], GLINT_COLOURS[i] | 0x10);
  put_cell(13, 1, CP437_VERTICAL_LINE, 0x19);
  if (title && *title) put_text(15, 1, title, (title_colour | 0x10) & 0xFF);
  if (right_text && *right_text) {
    const size_t len = strnlen(right_text, 4096);
    put_text(79 - (int)len, 1, right_text, 0x1B);
  }
}

namespace {

// The keys a key bar names by a word, as the bars write them.
struct KeyBarName {
  const char* name;
  int key;
};
constexpr KeyBarName KEY_BAR_NAMES[] = {
    {"Left", KEY_LEFT},   {"Right", KEY_RIGHT}, {"Up", KEY_UP},     {"Down", KEY_DOWN},
    {"Enter", KEY_ENTER}, {"Esc", KEY_ESCAPE},  {"PgUp", KEY_PGUP}, {"PgDn", KEY_PGDN},
    {"Tab", KEY_TAB},     {"Home", KEY_HOME},   {"End", KEY_END},   {"Space", ' '},
};

int key_bar_key(const char* word, int len) {
  if (len == 1) return (unsigned char)word[0];
  for (const KeyBarName& k : KEY_BAR_NAMES)
    if ((int)strlen(k.name) == len && memcmp(k.name, word, (size_t)len) == 0) return k.key;
  return 0;
}

// One click region per key the bar names, over the key's word and the word
// that labels it.
void key_bar_regions(const char* text) {
  struct Shown {
    char c;
    bool hot;
  };
  Shown shown[SCREEN_COLS];
  int n = 0;
  for (const char* p = text; *p && n < SCREEN_COLS - 2; p++) {  // columns 2-79
    bool hot = false;
    if (*p == '~') {
      if (!*++p) break;
      hot = true;
    }
    shown[n++] = Shown{*p, hot};
  }
  auto letter = [](char c) { return isalnum((unsigned char)c) != 0; };
  for (int i = 0; i < n;) {
    if (!shown[i].hot) {
      i++;
      continue;
    }
    char word[SCREEN_COLS];
    int len = 0, j = i;
    while (j < n && shown[j].hot) word[len++] = shown[j++].c;
    if (letter(word[0]))  // "~Left": the rest of the word names the key too
      while (j < n && !shown[j].hot && letter(shown[j].c)) word[len++] = shown[j++].c;
    int end = j;
    if (end + 1 < n && shown[end].c == ' ' && !shown[end + 1].hot && islower((unsigned char)shown[end + 1].c)) {
      end++;
      while (end < n && !shown[end].hot && letter(shown[end].c)) end++;
    }
    const int key = key_bar_key(word, len);
    if (key) click_add(2 + i, SCREEN_ROWS, end - i, CLICK_KEY_BASE + key);
    i = j;
  }
}

}  // namespace

void key_bar(const char* text) {
  fill_rect(1, SCREEN_ROWS, SCREEN_COLS - 1, 1, ' ', ATTR_DEFAULT);
  if (!text) return;
  key_bar_regions(text);
  int col = 2;
  for (const char* p = text; *p && col <= SCREEN_COLS - 1; p++) {
    int attr = COLOR_BRIGHT;  // dark grey
    if (*p == '~') {
      if (!*++p) break;
      attr = COLOR_BROWN | COLOR_BRIGHT;  // yellow
    }
    put_cell(col++, SCREEN_ROWS, (unsigned char)*p, attr);
  }
}

void meter(int x, int y, int width, int value, int maximum, int fill_colour, int empty_colour) {
  if (width <= 0) return;
  const long long m = maximum > 1 ? maximum : 1;
  const long long v = value < 0 ? 0 : (value > m ? m : value);
  const long long halves = (2LL * width * v + m - 1) / m;
  for (int i = 0; i < width; i++) {
    const long long left = halves - 2LL * i;
    if (left >= 2)
      put_cell(x + i, y, CP437_FULL_BLOCK, fill_colour);
    else if (left == 1)
      put_cell(x + i, y, CP437_LEFT_HALF, make_attr(fill_colour, empty_colour));
    else
      put_cell(x + i, y, CP437_LIGHT_SHADE, empty_colour);
  }
}

void popup(int x, int y, int attr, const char* format, ...) {
  Popup* slot = nullptr;
  for (Popup& p : g_popups)
    if (p.ttl <= 0) {
      slot = &p;
      break;
    }
  if (!slot) {
    slot = &g_popups[0];
    for (Popup& p : g_popups)
      if (p.ttl < slot->ttl) slot = &p;
  }
  slot->x = x;
  slot->y = y;
  slot->attr = attr;
  slot->ttl = POPUP_FRAMES;
  va_list ap;
  va_start(ap, format);
  vsnprintf(slot->text, sizeof slot->text, format ? format : "", ap);
  va_end(ap);
}

void popups_draw() {
  for (Popup& p : g_popups) {
    if (p.ttl <= 0) continue;
    // Rises one row every four frames and fades to dark grey at the end.
    const int row = p.y - (POPUP_FRAMES - p.ttl) / 4;
    put_text(p.x, row, p.text, p.ttl < 4 ? COLOR_BRIGHT : p.attr);
    p.ttl--;
  }
}

void popups_clear() {
  for (Popup& p : g_popups) p = Popup{};
}

const Popup* popup_slot(int index) {
  return index >= 0 && index < POPUP_SLOTS ? &g_popups[index] : nullptr;
}

void click_clear() { g_region_count = 0; }

void click_add(int x, int y, int width, int id) {
  if (g_region_count >= CLICK_REGIONS_MAX) return;
  g_regions[g_region_count++] = ClickRegion{x, y, width, id};
}

int click_find(int col, int row) {
  for (int i = g_region_count - 1; i >= 0; i--) {
    const ClickRegion& r = g_regions[i];
    if (r.y == row && col >= r.x && (long long)col <= (long long)r.x + r.width - 1) return r.id;
  }
  return CLICK_NONE;
}

int click_count() { return g_region_count; }

int click_key(int key) {
  if (key != KEY_MOUSE || !mouse.pressed) return key;
  const int id = click_find(mouse.x, mouse.y);
  return id >= CLICK_KEY_BASE ? id - CLICK_KEY_BASE : key;
}

void input_field(int x, int y, int width, const char* text, int attr) {
  if (width <= 0) return;
  if (!text) text = "";
  fill_rect(x, y, width, 1, ' ', attr);
  const size_t len = strlen(text);
  int cursor;
  if (len < (size_t)width) {
    put_text(x, y, text, attr);
    cursor = x + (int)len;
  } else {
    // Only the tail fits; the last cell is kept for the cursor.
    put_text(x, y, text + len - (size_t)(width - 1), attr);
    cursor = x + width - 1;
  }
  put_cell(cursor, y, CP437_FULL_BLOCK, (attr & 0x70) | 0x0E);
}
