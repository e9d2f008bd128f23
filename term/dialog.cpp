// Dialogs and prompts: message boxes, the "Are you sure?" question, word
// wrapping, thousands separators and the lobby ticker line. See dialog.h.
#include "dialog.h"

#include <cstdio>
#include <cstring>

#include "draw.h"
#include "input.h"
#include "screen.h"

namespace {

constexpr int BOX_ATTR = 0x1F;     // white on blue
constexpr int SHADOW_ATTR = 0x00;  // black
constexpr const char* YES_LABEL = "  [Y]es  ";
constexpr const char* NO_LABEL = "  [N]o  ";
constexpr int YES_ATTR = 0x20;  // black on green
constexpr int NO_ATTR = 0x4F;   // white on red

constexpr const char* CONFIRM_TITLE = "Are you sure?";
constexpr int CONFIRM_TITLE_ATTR = 0x1E;  // yellow on blue
constexpr int CONFIRM_TOP = 9;
constexpr int CONFIRM_HEIGHT = 7;

constexpr int WRAP_LINE_MAX = 99;     // characters one wrapped line can draw
constexpr int TICKER_TEXT_MAX = 77;   // from column 3 to column 79

TickerSource g_ticker_source = nullptr;
void* g_ticker_ctx = nullptr;
const int32_t* g_ticker_pref = nullptr;

int text_length(const char* text) { return text ? (int)strnlen(text, 4096) : 0; }

// `text` from (x, y), cut to at most `max` characters (and never more than
// a wrapped line can hold).
void put_text_cut(int x, int y, const char* text, int max, int attr) {
  if (!text || max <= 0) return;
  char cut[WRAP_LINE_MAX + 1];
  int n = text_length(text);
  if (n > max) n = max;
  if (n > WRAP_LINE_MAX) n = WRAP_LINE_MAX;
  memcpy(cut, text, (size_t)n);
  cut[n] = 0;
  put_text(x, y, cut, attr);
}

// A box and its shadow: the shadow one cell right and one row down, the box
// filled in white on blue and framed in `frame_attr` with its title.
void draw_box(int x0, int y0, int width, int height, int frame_attr, const char* title) {
  fill_rect(x0 + 1, y0 + 1, width, height, ' ', SHADOW_ATTR);
  fill_rect(x0, y0, width, height, ' ', BOX_ATTR);
  draw_double_box(x0, y0, width, height, frame_attr, title);
}

// The Yes and No buttons on `row` around the box's middle column, and (once
// the screen's regions are cleared: they are the box's alone) their click
// regions.
void draw_buttons(int mid, int row) {
  put_text(mid - 10, row, YES_LABEL, YES_ATTR);
  put_text(mid + 2, row, NO_LABEL, NO_ATTR);
}

void add_button_clicks(int mid, int row) {
  click_add(mid - 10, row, (int)strlen(YES_LABEL), ANSWER_YES);
  click_add(mid + 2, row, (int)strlen(NO_LABEL), ANSWER_NO);
}

// The question box as it was last drawn, box and shadow: a flood of Escapes
// asks the same question once per key, so the picture is drawn once and then
// copied back into the grid, cell for cell what drawing it would give.
class ConfirmPicture {
 public:
  bool matches(const char* question, int len, int width) const {
    if (!valid_ || width != width_) return false;
    const int n = drawn_length(len, width);
    return n == text_len_ && (n == 0 || memcmp(text_, question, (size_t)n) == 0);
  }

  // Keeps what the grid now holds where the box of `width` at x0 was drawn.
  void take(const char* question, int len, int width, int x0) {
    valid_ = false;
    // Only a box wholly on screen (and clear of the corner no drawing may
    // touch) is kept: its copy then writes exactly the cells drawing wrote.
    if (x0 < 1 || x0 + width > SCREEN_COLS || CONFIRM_TOP + CONFIRM_HEIGHT >= SCREEN_ROWS) return;
    width_ = width;
    x0_ = x0;
    text_len_ = drawn_length(len, width);
    if (text_len_ > 0) memcpy(text_, question, (size_t)text_len_);
    for (int r = 0; r <= CONFIRM_HEIGHT; r++) {
      const Span s = span(r);
      for (int c = 0; c < s.n; c++) rows_[r][s.from + c] = screen_cell(x0_ + s.from + c, CONFIRM_TOP + r);
    }
    valid_ = true;
  }

  void put() const {
    for (int r = 0; r <= CONFIRM_HEIGHT; r++) {
      const Span s = span(r);
      put_cells(x0_ + s.from, CONFIRM_TOP + r, &rows_[r][s.from], s.n);
    }
  }

 private:
  struct Span {
    int from;  // first column, counted from the box's left edge
    int n;
  };
  // The box covers its rows 0 to height-1 from its left edge, the shadow
  // rows 1 to height one column further right.
  Span span(int r) const {
    if (r == 0) return Span{0, width_};
    if (r == CONFIRM_HEIGHT) return Span{1, width_};
    return Span{0, width_ + 1};
  }
  static int drawn_length(int len, int width) {
    int n = len < width - 4 ? len : width - 4;
    return n < WRAP_LINE_MAX ? n : WRAP_LINE_MAX;
  }

  bool valid_ = false;
  int width_ = 0;
  int x0_ = 0;
  int text_len_ = 0;
  char text_[WRAP_LINE_MAX];
  Cell rows_[CONFIRM_HEIGHT + 1][MESSAGE_BOX_MAX_WIDTH + 1];
};
ConfirmPicture g_confirm_picture;

// Waits for the box's answer in steps of at most 200 ms that run the music
// service (wait_key does both; it also passes over mouse motion and
// releases). With buttons only an answer ends the wait; without, any key,
// any click (as Enter) or the time-out (as 0). A caller who stays away past
// the idle limit dismisses the box: 0 without buttons, No with them.
int wait_answer(bool yes_no, int timeout_ms) {
  const uint64_t start = now_ms();
  for (;;) {
    int key;
    if (input_pending()) {
      // Keys already waiting are handled first: one of them may answer the
      // box before it was ever sent, so a flood costs no frame per box.
      key = read_waiting_key();
    } else {
      screen_flush();  // the box is on the wire before the caller is waited for
      int left = -1;
      if (!yes_no && timeout_ms >= 0) {
        const uint64_t elapsed = now_ms() - start;
        if (elapsed >= (uint64_t)timeout_ms) return KEY_NONE;
        left = (int)((uint64_t)timeout_ms - elapsed);
      }
      const int idle_left = input_idle_left_ms();
      if (idle_left == 0) {
        // Shown, then dismissed for a caller who is gone, after one last
        // look for a key (as any wait, it runs the music step).
        key = wait_key(1);
        if (key == KEY_NONE) return yes_no ? ANSWER_NO : KEY_NONE;
      } else {
        if (left < 0 || idle_left < left) left = idle_left;
        key = wait_key(left);
      }
    }
    if (key == KEY_NONE) continue;
    if (key == KEY_MOUSE) {
      if (!yes_no) return KEY_ENTER;
      // A wheel step is never an answer, wherever the pointer rests.
      const int id = mouse.pressed ? click_find(mouse.x, mouse.y) : CLICK_NONE;
      if (id == ANSWER_YES || id == ANSWER_NO) return id;
      continue;
    }
    if (!yes_no) return key;
    if (key == KEY_HANGUP || key == KEY_ESCAPE || key == 'n' || key == 'N') return ANSWER_NO;
    if (key == 'y' || key == 'Y') return ANSWER_YES;
  }
}

}  // namespace

int message_box(const char* title, const char* const* lines, int count, int title_colour,
                bool yes_no, int timeout_ms) {
  if (!lines || count < 0) count = 0;
  // Wide enough for the title with room around it, and for every line with
  // a margin inside the frame; never wider than the screen allows.
  int width = text_length(title) + 8;
  for (int i = 0; i < count; i++) {
    const int len = text_length(lines[i]);
    if (len + 5 >= width) width = len + 6;
  }
  if (width > MESSAGE_BOX_MAX_WIDTH) width = MESSAGE_BOX_MAX_WIDTH;
  const int height = count + (yes_no ? 6 : 4);
  const int x0 = (SCREEN_COLS - width) / 2 + 1;
  const int y0 = (SCREEN_ROWS - height) / 2 + 1;

  draw_box(x0, y0, width, height, (title_colour | 0x10) & 0xFF, title);
  for (int i = 0; i < count; i++) put_text_cut(x0 + 3, y0 + 2 + i, lines[i], width - 4, BOX_ATTR);
  click_clear();
  if (yes_no) {
    draw_buttons(x0 + width / 2, y0 + height - 3);
    add_button_clicks(x0 + width / 2, y0 + height - 3);
  }
  return wait_answer(yes_no, timeout_ms);
}

bool confirm(const char* question) {
  const int len = text_length(question);
  int width = len < 15 ? 21 : len + 6;
  if (width > MESSAGE_BOX_MAX_WIDTH) width = MESSAGE_BOX_MAX_WIDTH;
  const int x0 = (SCREEN_COLS - width) / 2 + 1;

  if (!g_confirm_picture.matches(question, len, width)) {
    draw_box(x0, CONFIRM_TOP, width, CONFIRM_HEIGHT, CONFIRM_TITLE_ATTR, CONFIRM_TITLE);
    put_text_cut(x0 + 3, CONFIRM_TOP + 2, question, width - 4, BOX_ATTR);
    draw_buttons(x0 + width / 2, CONFIRM_TOP + 4);
    g_confirm_picture.take(question, len, width, x0);
  } else {
    g_confirm_picture.put();
  }
  click_clear();
  add_button_clicks(x0 + width / 2, CONFIRM_TOP + 4);
  return wait_answer(true, -1) == ANSWER_YES;
}

const char* wrap_text(int x, int y, int width, const char* text, int attr, int max_lines) {
  if (!text) return nullptr;
  const char* p = text;
  for (int line = 0; *p && line < max_lines && width > 0; line++) {
    int len = 0;
    while (p[len] && p[len] != '\n') len++;
    if (len > width) {
      // Break before the last space within the first `width` characters; a
      // space in the first position would give an empty line, so it does
      // not count. A word longer than the line is cut hard.
      int cut = width;
      for (int i = width - 1; i > 0; i--)
        if (p[i] == ' ') {
          cut = i;
          break;
        }
      len = cut;
    }
    put_text_cut(x, y + line, p, len < WRAP_LINE_MAX ? len : WRAP_LINE_MAX, attr);
    p += len;
    while (*p == ' ') p++;
    if (*p == '\n') p++;
  }
  return *p ? p : nullptr;
}

void format_thousands(long long value, char* out, size_t size) {
  if (!out || size == 0) return;
  // The magnitude in unsigned arithmetic, so the most negative value works.
  const unsigned long long magnitude =
      value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
  char digits[24];
  const int n = snprintf(digits, sizeof digits, "%llu", magnitude);
  size_t o = 0;
  auto put = [&](char c) {
    if (o + 1 >= size) return false;
    out[o++] = c;
    return true;
  };
  bool room = value >= 0 || put('-');
  // A separator goes before every digit (but the first) that starts a group
  // of three running to the end.
  for (int i = 0; room && i < n; i++) {
    if (i > 0 && (n - i) % 3 == 0) room = put(',');
    if (room) room = put(digits[i]);
  }
  out[o] = 0;
}

void ticker_set_source(TickerSource source, void* ctx) {
  g_ticker_source = source;
  g_ticker_ctx = ctx;
}

void ticker_set_preference(const int32_t* pref_ticker) { g_ticker_pref = pref_ticker; }

void ticker_line(int row) {
  if (g_ticker_pref && *g_ticker_pref == 0) return;
  if (!g_ticker_source) return;
  char text[TICKER_TEXT_CAPACITY] = "";
  if (!g_ticker_source(g_ticker_ctx, text, sizeof text)) return;
  text[sizeof text - 1] = 0;  // whatever the source did, the text ends here
  fill_rect(1, row, SCREEN_COLS, 1, ' ', ATTR_DEFAULT);
  put_cell(1, row, 175, COLOR_MAGENTA | COLOR_BRIGHT);  // CP437 "»"
  put_text_cut(3, row, text, TICKER_TEXT_MAX, ATTR_DEFAULT);
}
