// The drawing kit: an 80x48 pixel canvas shown with half blocks, sprites and
// big letters on it, and the text widgets every screen shares (title bar, key
// bar, meters, rising popups, mouse click regions, a one-line input field).
//
// DESIGN
// Everything here draws into the cell grid of screen.h and sends nothing; the
// screen's flush does that. The canvas holds colour numbers 0-15 and keeps its
// pixels between frames, so an animated screen repaints it (usually starting
// with `canvas_fill`) and shows it every frame. Colour 255 means "no colour":
// operations given it draw nothing, which lets tables leave a row or a
// shadow out. Every operation clips silently; none can fail. The popups and
// click regions are small fixed tables that live for the session. Main thread
// only.
#pragma once

#include <cstdint>

// --- pixel canvas ----------------------------------------------------------

constexpr int CANVAS_WIDTH = 80;
constexpr int CANVAS_HEIGHT = 48;
// "No colour": the operations that take a colour draw nothing with it.
constexpr int CANVAS_NO_COLOUR = 255;

// A picture for the canvas: `height` strings of `width` characters, "0"-"9"
// and "a"-"f" being colours 0-15 and any other character (the tables use ".")
// transparent.
struct Sprite {
  int width;
  int height;
  const char* const* rows;
};

// Every pixel.
void canvas_fill(int colour);
// One pixel (x 0-79, y 0-47).
void canvas_plot(int x, int y, int colour);
// Pixels x0-x1 of row y.
void canvas_hline(int y, int x0, int x1, int colour);
// A filled w by h rectangle.
void canvas_rect(int x, int y, int w, int h, int colour);
// A Bresenham line, both ends included.
void canvas_line(int x0, int y0, int x1, int y1, int colour);
// A filled triangle, scanned row by row.
void canvas_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int colour);
// The sprite's opaque pixels with its top-left corner at (x, y); mirrored
// reads every row right to left.
void canvas_sprite(const Sprite& sprite, int x, int y, bool mirrored);
// Every character of the sprite that is not "." in one colour.
void canvas_silhouette(const Sprite& sprite, int x, int y, int colour);
// The colour of one pixel; CANVAS_NO_COLOUR off the canvas.
int canvas_pixel(int x, int y);

// Shows the canvas rectangle that starts at pixel column px and the pixel row
// pair holding py, pw pixels wide and `rows` text rows high, with its top-left
// at text cell (col, row): one cell per pixel column and pair of pixel rows.
void canvas_show(int px, int py, int pw, int rows, int col, int row);
// The whole canvas on text rows 1-24, columns 1-80.
void canvas_show_all();

// --- big letters (5x7 glyphs on the canvas) -------------------------------

// Pixel width of `text` drawn at horizontal scale scale_x: glyphs are 6 x
// scale_x apart and the last one has no gap after it.
int big_text_width(const char* text, int scale_x);
// Each glyph pixel becomes a scale_x by scale_y block. A `shadow` colour other
// than 255 draws the whole text in it one pixel row lower first. Returns the
// width.
int big_text(int x, int y, const char* text, int scale_x, int scale_y, int colour, int shadow);
// As big_text, but pixel row r of the text (0 to 7 x scale_y - 1 from the
// top) takes the colour row_colours[r] (255 leaves the row out); with no list
// every row is colour 0.
int big_text_shaded(int x, int y, const char* text, int scale_x, int scale_y,
                    const uint8_t* row_colours, int shadow);
// The seven rows of the glyph for `ch` (bit 4 the leftmost column); all zero
// for a character without a glyph.
const uint8_t* big_glyph(char ch);

// --- widgets (text cells, 1-based) -----------------------------------------

// Row 1: the product name, an optional title (from column 15 in
// title_colour on blue) and an optional right-aligned text ending at
// column 78. Null or empty texts are left out.
void title_bar(const char* title, const char* right_text, int title_colour);
// Row 24: `text` from column 2 in dark grey; a "~" draws the next character
// in yellow as a hot key and is not drawn itself. Every key it names is also
// a click region (see `click_key`): a run of hot characters with the rest of
// its word names the key ("~Left", "~P~g~U~p", "~Q"), and the word after it
// ("~Q back") belongs to its label. Names of named keys are those of
// KEY_BAR_NAMES; a single character is that key; other words are not keys.
void key_bar(const char* text);
// A bar of `width` cells showing value / maximum, rounded up to half cells.
void meter(int x, int y, int width, int value, int maximum, int fill_colour, int empty_colour);

// Rising popup texts (damage numbers and the like): 12 slots that live 14
// frames each.
constexpr int POPUP_SLOTS = 12;
constexpr int POPUP_FRAMES = 14;
constexpr int POPUP_TEXT_MAX = 23;  // characters, without the terminating zero
struct Popup {
  int x, y;  // text cell of the first character when it starts
  int ttl;   // frames left; 0 = free
  int attr;
  char text[POPUP_TEXT_MAX + 1];
};
// Starts a popup in a free slot, or in place of the one closest to expiry
// when all are busy.
void popup(int x, int y, int attr, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Draws every live popup (rising one row every four frames, dark grey in its
// last three) and ages it by one frame. Once per frame.
void popups_draw();
// Frees every slot.
void popups_clear();
// One slot, for tests and screens that look at them; null outside 0-11.
const Popup* popup_slot(int index);

// Mouse click regions, rebuilt with every frame: a screen clears the list,
// adds one region per clickable label it draws, and turns a mouse press into
// a choice with click_find(mouse.x, mouse.y).
constexpr int CLICK_REGIONS_MAX = 48;
constexpr int CLICK_NONE = -1;
void click_clear();
// Ignored once CLICK_REGIONS_MAX regions exist.
void click_add(int x, int y, int width, int id);
// The id of the most recently added region on `row` whose columns x to
// x + width - 1 hold `col`; CLICK_NONE when none.
int click_find(int col, int row);
int click_count();
// Regions of a key bar's keys carry this plus the key code as their id.
constexpr int CLICK_KEY_BASE = 0x10000;
// A mouse press on a key of the key bar becomes that key; every other input
// stays as it is. Screens pass each key they read through it first, so a
// mouse user can do whatever the key bar offers.
int click_key(int key);

// A one-line input field: `width` cells of row y in attr, the text (its tail
// when it does not fit) and a yellow block cursor right after it.
void input_field(int x, int y, int width, const char* text, int attr);

// CP437 codes the kit draws with.
constexpr uint8_t CP437_LIGHT_SHADE = 176;
constexpr uint8_t CP437_VERTICAL_LINE = 179;
constexpr uint8_t CP437_FULL_BLOCK = 219;
constexpr uint8_t CP437_LOWER_HALF = 220;
constexpr uint8_t CP437_LEFT_HALF = 221;
constexpr uint8_t CP437_RIGHT_HALF = 222;
constexpr uint8_t CP437_UPPER_HALF = 223;
