// The score bulletins' pages: one board of this BBS's Hall of Fame as a CP437
// ANSI file and as plain ASCII, for a BBS menu to show.
//
// DESIGN
// The ANSI page is the Hall of Fame screen itself: the screen's own drawing
// (title bar, tabs, column header, rows) is sent to a page of cells instead
// of the caller's frame, and the page's first 22 rows are written out, so a
// bulletin can never drift from what callers see in the game. BBS display
// routines (Synchronet's, Mystic's, a plain `cat`) show a file from wherever
// their cursor is and may stop for a "more" prompt that sets its own colours,
// so the file holds only SGR colour codes and printable CP437: no cursor
// movement and no screen clearing (the BBS clears if its menu asks to). Every
// line starts with a full colour reset-and-set and ends, when it changed the
// colour, with a reset, so a line stands on its own after any prompt and no
// background colour bleeds into the next line when the terminal scrolls. No
// line reaches the 80th column (the title bar is one column shorter than on
// the screen), because many terminals wrap after a character in the last
// column and the line end would then add an empty line. No SAUCE record: the
// page needs none of its settings (80 columns, no iCE colours, CP437 is the
// default) and some display paths print it as rubbish. The ASCII page has the
// same rows, with the current tab in brackets where colour marked it.
#include <cstdio>
#include <cstring>

#include "bulletin_local.h"
#include "screen.h"
#include "sys.h"
#include "ui.h"

namespace {

constexpr uint8_t STAMP_COLOUR = 8;  // dark grey, like the column header

// "Updated Wed Dec 16 2026 (UTC)": the day the page shows (the daily board
// is that day's).
void stamp_text(int64_t now, char* out, size_t size) {
  char label[32];
  sys_utc_date_label(now, label, sizeof label);
  snprintf(out, size, "Updated %s %d (UTC)", label, (int)(sys_utc_date(now) / 10000));
}

// A byte no display routine acts on; anything else shows as '?'.
char printable(uint8_t ch, bool ascii) {
  if (ch < 0x20 || ch == 0x7F || ch == 0xFF || (ascii && ch > 0x7E)) return '?';
  return static_cast<char>(ch);
}

bool blank(const Cell& c) { return c.ch == ' ' && (c.attr & 0x70) == 0; }

void append_ansi_line(const Cell* row, std::string* out) {
  int last = BULLETIN_WIDTH;
  while (last > 0 && blank(row[last - 1])) --last;
  int current = -1;  // unknown: each line sets its colour in full
  for (int x = 0; x < last; ++x) {
    char seq[SCREEN_COLOUR_SEQ_MAX];
    if (screen_colour_sequence(current, row[x].attr, false, seq, sizeof seq) > 0) out->append(seq);
    current = row[x].attr;
    out->push_back(printable(row[x].ch, false));
  }
  // Every line ends in the default colour, even a blank one: a BBS that shows
  // the file a line at a time (or pauses between pages) never leaves a colour
  // on for its own text.
  out->append("\x1b[0m\r\n");
}

// The ASCII page, drawn into rows of text as the screen draws into cells.
struct TextPage {
  char rows[BULLETIN_LINES][BULLETIN_WIDTH + 1];

  TextPage() {
    for (auto& row : rows) {
      memset(row, ' ', BULLETIN_WIDTH);
      row[BULLETIN_WIDTH] = '\0';
    }
  }
  void put(int x, int y, const char* text) {
    if (y < 1 || y > BULLETIN_LINES) return;
    for (int col = x; *text && col <= BULLETIN_WIDTH; ++col, ++text)
      if (col >= 1) rows[y - 1][col - 1] = printable(static_cast<uint8_t>(*text), true);
  }
  void put_centred(int y, const char* text) {
    put((SCREEN_COLS - static_cast<int>(strlen(text))) / 2 + 1, y, text);
  }
  std::string text() const {
    std::string out;
    for (const auto& row : rows) {
      int last = BULLETIN_WIDTH;
      while (last > 0 && row[last - 1] == ' ') --last;
      out.append(row, static_cast<size_t>(last));
      out.append("\r\n");
    }
    return out;
  }
};

}  // namespace

const char* const BULLETIN_NAMES[BULLETIN_BOARDS] = {"story", "daily", "gauntlet"};

void bulletin_safe_name(const char* in, char* out, size_t size, bool ascii) {
  if (!out || size == 0) return;
  size_t o = 0;
  for (const char* p = in ? in : ""; *p && o + 1 < size; ++p) {
    char c = printable(static_cast<uint8_t>(*p), ascii);
    // Synchronet and PCBoard read "@...@" and "@X" as codes (some of them
    // run programs or hang up), Mystic and others read "|" codes.
    out[o++] = (c == '@' || c == '|') ? '?' : c;
  }
  out[o] = '\0';
}

std::string bulletin_ansi(int board, const ScoreEntry* entries, int count, int64_t now) {
  static ScreenPage page;  // 4 KB: kept off the stack of the saving caller
  ScreenPage* before = screen_draw_to(&page);
  hall_draw_local_page(board, entries, count);
  char stamp[64];
  stamp_text(now, stamp, sizeof stamp);
  put_text(HALL_COLUMN, BULLETIN_STAMP_ROW, stamp, STAMP_COLOUR);
  screen_draw_to(before);

  std::string out = "\x1b[0m";
  for (int y = 0; y < BULLETIN_LINES; ++y) append_ansi_line(page.rows[y], &out);
  return out;
}

std::string bulletin_ascii(int board, const ScoreEntry* entries, int count, int64_t now) {
  TextPage page;
  char title[64];
  hall_title(false, title, sizeof title);
  char* dot = strchr(title, '\xfa');
  if (dot) *dot = '-';
  page.put(3, 1, "KerluGLINT - ");
  page.put(16, 1, title);
  for (int i = 0; i < HALL_BOARD_COUNT; ++i) {
    char tab[40];
    snprintf(tab, sizeof tab, i == board ? "[%s]" : " %s ", hall_board_label(i));
    page.put(HALL_COLUMN + HALL_TAB_STEP * i, HALL_TAB_ROW, tab);
  }
  page.put(HALL_COLUMN, HALL_HEADER_ROW, HALL_LOCAL_HEADER);
  for (int r = 0; r < count && r < HALL_ROWS; ++r) {
    char row[HALL_ROW_SIZE];
    hall_local_row(entries[r], r, board, row, sizeof row);
    page.put(HALL_COLUMN, HALL_FIRST_ROW + r, row);
  }
  if (count <= 0) page.put_centred(HALL_EMPTY_ROW, HALL_LOCAL_EMPTY);
  char stamp[64];
  stamp_text(now, stamp, sizeof stamp);
  page.put(HALL_COLUMN, BULLETIN_STAMP_ROW, stamp);
  return page.text();
}
