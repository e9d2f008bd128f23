// The screen: an 80x24 grid of CP437 cells that every screen of the game
// draws into, and the flush that turns the difference between that grid and
// what the caller's terminal shows into a short stream of ANSI sequences.
//
// DESIGN
// Drawing calls only touch the in-memory grid (`screen_cells`); nothing reaches
// the caller before `screen_flush`. The flush keeps a second grid of what the
// terminal is believed to show and sends only the cells that differ, choosing
// between cursor moves and re-sent characters and between full and partial
// colour changes. The bottom-right cell is never written, so the terminal
// never scrolls. Output collects in one fixed buffer that goes to the kit in
// few large writes; control strings for the terminal extras go out raw through
// `term_send_string` after whatever the buffer holds, so their order is kept.
// Main thread only. Coordinates in drawing calls are 1-based (x 1-80, y 1-24).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 24;

// One character cell: a CP437 code and a colour attribute. The attribute is
// the PC text-mode byte: bits 0-2 foreground, bit 3 bright foreground, bits
// 4-6 background, bit 7 blink (bright background when iCE colours are on).
struct Cell {
  uint8_t ch;
  uint8_t attr;
};

// PC colour numbers (add COLOR_BRIGHT for the bright forms).
enum PcColor : int {
  COLOR_BLACK = 0,
  COLOR_BLUE = 1,
  COLOR_GREEN = 2,
  COLOR_CYAN = 3,
  COLOR_RED = 4,
  COLOR_MAGENTA = 5,
  COLOR_BROWN = 6,
  COLOR_LIGHT_GREY = 7,
  COLOR_BRIGHT = 8,
};

// Builds an attribute from a foreground (0-15) and a background (0-7, or 0-15
// with iCE colours).
constexpr uint8_t make_attr(int fg, int bg) { return (uint8_t)((fg & 15) | ((bg & 15) << 4)); }

// Light grey on black: the terminal's plain colour.
constexpr uint8_t ATTR_DEFAULT = 0x07;

// The double-line box pieces in CP437.
constexpr uint8_t BOX_TOP_LEFT = 201;
constexpr uint8_t BOX_TOP_RIGHT = 187;
constexpr uint8_t BOX_BOTTOM_LEFT = 200;
constexpr uint8_t BOX_BOTTOM_RIGHT = 188;
constexpr uint8_t BOX_HORIZONTAL = 205;
constexpr uint8_t BOX_VERTICAL = 186;

// Size of the output buffer; a frame is sent in as few writes as this allows.
constexpr size_t SCREEN_OUT_CAPACITY = 65535;

// --- drawing into the grid -------------------------------------------------

// A whole screen's cells, row by row (rows[y - 1][x - 1]).
struct ScreenPage {
  Cell rows[SCREEN_ROWS][SCREEN_COLS];
};

// Sends every drawing call below (and every widget built on them) to `page`
// instead of the screen's own grid; null goes back to the screen. A page
// drawn this way (a score bulletin written to a file) never touches what the
// caller's next frame shows. Returns the target that was in use, for
// restoring it. Main thread only.
ScreenPage* screen_draw_to(ScreenPage* page);

// Every cell becomes a space in `attr`.
void screen_clear(int attr);
// One cell; ignored off screen and at (80, 24). Control codes that a terminal
// would act on (0, 7-15, 26, 27, 127, 255) are drawn as spaces.
void put_cell(int x, int y, int ch, int attr);
// Text from column x to the right, one character per column; what falls off
// the row is dropped and nothing wraps.
void put_text(int x, int y, const char* text, int attr);
// `put_text` centred on the row: column (80 - length) / 2 + 1.
void put_text_centered(int row, const char* text, int attr);
// printf-style `put_text`; output longer than 255 characters is cut.
void put_textf(int x, int y, int attr, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// w columns by h rows of `ch`, clipped to the screen.
void fill_rect(int x, int y, int w, int h, int ch, int attr);
// `n` cells from column x to the right (a span copied back from the grid,
// say): clipped and cleaned as `put_cell` does.
void put_cells(int x, int y, const Cell* cells, int n);
// A double-line frame with an optional title " %s " from column x+2 on its
// top row (null or empty for none).
void draw_double_box(int x, int y, int w, int h, int attr, const char* title);

// --- sending ---------------------------------------------------------------

// Sends the difference between the grid and the terminal.
void screen_flush();
// Forgets what the terminal shows; the next flush clears it and repaints all.
void screen_invalidate();
// iCE colours: bit 7 of an attribute is sent as bright background. Changing
// it invalidates the screen.
void screen_set_ice(bool on);
// Whether the terminal draws the code page 437 glyphs at control codes (1-6,
// 16-25, 28-31) itself (CTerm does). Until it says so, those cells are sent
// as printable stand-ins of the same shape ("^" for the triangle at 30),
// since any other terminal acts on the byte; UTF-8 output needs no stand-in.
// Changing it invalidates the screen.
void screen_set_control_glyphs(bool drawn);
// Wraps every non-empty frame in the synchronized-update mode (?2026).
void screen_set_sync_output(bool on);
// Start of a session: reset, auto-wrap off, cursor hidden, cleared terminal;
// the grid becomes spaces in light grey; kit notices go through
// `screen_notice` from now on.
void screen_take_over();
// The kit's notice (time-limit warnings) over the bottom row, in bright
// yellow on red, sent at once. Installed as the kit's notice hook by
// `screen_take_over`. It stays for a few seconds over whatever the screens
// draw, then the row goes back to the game's frame.
void screen_notice(const char* text);
// Gives the notice's row back once its time is over (the waits for input
// call this, so a screen that only waits still gets its row back).
void screen_notice_tick();
// End of a session: the terminal back to its plain, wrapping, visible-cursor
// state.
void screen_restore();
// A raw control string (queries, SyncTERM extensions) to the caller only,
// after whatever screen output is still buffered.
void term_send_string(const char* text);
// Sends whatever the output buffer holds (input draining calls this so the
// caller sees the last frame before the game waits).
void screen_send_pending();

// --- pacing animation frames to the caller's line ----------------------------
//
// Animation frames are dropped, never queued: a frame goes out only when the
// caller's line has carried the previous one; otherwise it stays in the grid
// and the next frame that goes out shows the newest picture. The animation's
// state still advances on time. Plain `screen_flush` always sends: the screen
// that answers a key, the last frame of an animation and every frame that
// shows a rule's outcome go through it, so keys are never behind more than
// about one frame of output. At full speed every frame is due.

// Frames of an animation that plays while no key is read (a move, a scene)
// and idle frames of a screen that waits for keys. An idle frame also leaves
// a slow line free half the time, so a key's answer seldom waits behind one.
enum ScreenFrameKind : int { SCREEN_FRAME_ANIMATION = 0, SCREEN_FRAME_IDLE = 1 };

// Whether a frame may go out now: the bytes still on the way to the caller
// (the kit's backlog plus the unsent buffer) are at most SCREEN_FRAME_SLACK;
// for an idle frame also, when the last idle frame kept the line busy past
// an earlier check, the line has since been idle as long (at most 2 s).
constexpr size_t SCREEN_FRAME_SLACK = 32;
bool screen_frame_due(ScreenFrameKind kind = SCREEN_FRAME_ANIMATION);

// A slow line is one the kit knows to carry fewer than SCREEN_SLOW_LINE_RATE
// bytes a second (38400 bps): there a whole idle frame of a busy screen (the
// title's reach 450 bytes) would keep a key's answer waiting for most of a
// second or more. On a slow line
//  - an idle frame carries at most `screen_idle_frame_cap()` bytes of changes
//    (what the line carries in SCREEN_IDLE_FRAME_MS, at most
//    SCREEN_IDLE_FRAME_MAX, and always at least one cell); the cells it
//    leaves out go with the next idle frame, which starts where this one
//    stopped, so every part of the picture moves in turn (a repaint is never
//    cut);
//  - a flush sends the cells drawn anew since the last frame went out before
//    the cells an earlier idle frame left out, so a key's answer is never
//    behind those (`screen_flush_answer` leaves those to the idle frames);
//  - a key's answer keeps the animation where the caller last saw it.
// A key's screen then waits behind at most one small idle frame: some 0.2 s
// at 2400 bps and 0.07 s at 9600, so a 400-byte answer (the camp's selection
// moving) is through in 2 s and 0.5 s. Faster lines and lines of unknown
// speed get whole frames, as many as they carry.
constexpr uint32_t SCREEN_SLOW_LINE_RATE = 3840;
constexpr size_t SCREEN_IDLE_FRAME_MAX = 40;
constexpr uint32_t SCREEN_IDLE_FRAME_MS = 70;
bool screen_line_slow();
// The caller's line is slow, or its terminal is being asked about it and its
// answers have not shown its speed yet: what is bulky and can wait (the
// sound set-up, songs' uploads) waits for the line to be free.
bool screen_line_maybe_slow();
// Nothing of note is on the way to the caller (at most SCREEN_FRAME_SLACK
// bytes, the unsent buffer counted): what waits for a free line may go.
bool screen_line_free();
// The byte limit of an idle frame on this line; 0 (none) unless it is slow.
size_t screen_idle_frame_cap();
// `screen_flush` for a key's answer on a screen whose idle frames go on after
// it: on a slow line only the cells drawn since the last flush go out (the
// idle frames that follow carry what earlier ones left out), so the line
// carries the key's own cells and nothing behind them. Elsewhere the same as
// `screen_flush`.
void screen_flush_answer();
// `screen_flush` for a frame: sends only when due. Returns whether it sent.
bool screen_flush_frame(ScreenFrameKind kind = SCREEN_FRAME_ANIMATION);
// While one lives, every `screen_flush` is a frame of that kind, decided once
// when it is made (for redraw handlers that flush themselves). Nests.
class ScreenFrameScope {
 public:
  explicit ScreenFrameScope(ScreenFrameKind kind = SCREEN_FRAME_ANIMATION);
  ~ScreenFrameScope();
  ScreenFrameScope(const ScreenFrameScope&) = delete;
  ScreenFrameScope& operator=(const ScreenFrameScope&) = delete;
  // Whether this frame goes out.
  bool due() const { return due_; }

 private:
  bool due_;
  bool outer_hold_;
  bool outer_idle_;
  size_t outer_cap_;
};
// The animation step a screen that waits for keys draws next. Idle frames
// show the current `step`; so does the answer to a key when the line is free.
// On a line still busy with earlier output, and on every slow line, the
// answer keeps `shown`, the step the caller last got, so it carries only what
// the key changed, and the next idle frame brings the animation up to date.
int screen_step_to_draw(int step, int shown, bool answer);
// Frames sent and dropped since the start (tests and benchmarks).
struct ScreenFrameCounts {
  unsigned long sent;
  unsigned long dropped;
};
ScreenFrameCounts screen_frame_counts();

// The SGR sequence that changes the terminal's colour from `current_attr`
// (-1 when unknown) to `attr`: the full form "\e[0;...m" when unknown or when
// bold (or, with iCE colours, blink) must be switched off, else only the parts
// that differ. Writes it zero-terminated to `out` (at least
// SCREEN_COLOUR_SEQ_MAX bytes) and returns its length; 0 when nothing visible
// changes.
constexpr size_t SCREEN_COLOUR_SEQ_MAX = 32;
int screen_colour_sequence(int current_attr, int attr, bool ice, char* out, size_t cap);

// --- reading back (tests, widgets that look at the grid) -------------------

// The cell being drawn at (x, y), 1-based (on the page drawn to, if any); a
// zero cell off screen.
Cell screen_cell(int x, int y);
// What the terminal is believed to show at (x, y), 1-based.
Cell screen_shown_cell(int x, int y);

// The renderer's view of the terminal. Cursor is 0-based, -1 when unknown;
// current_attr is -1 when unknown.
struct ScreenRenderState {
  int cursor_row;
  int cursor_col;
  int current_attr;
  bool valid;
  bool ice_colors;
  bool sync_output;
  size_t pending_bytes;  // bytes in the output buffer not yet sent
};
ScreenRenderState screen_render_state();
bool screen_ice();
bool screen_sync_output();
