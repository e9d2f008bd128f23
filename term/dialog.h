// Dialogs and prompts: the message box (a few lines, optionally Yes and No
// buttons and a time-out), the fixed "Are you sure?" question, and the text
// tools screens share: word wrapping, numbers with thousands separators and
// the lobby ticker line.
//
// DESIGN
// A box is drawn over whatever the cell grid holds, with a shadow, flushed,
// and answered by key or mouse; it keeps no state and leaves the grid as it
// drew it, so the caller redraws its screen afterwards. Boxes replace the
// click regions with their own buttons. A lost connection answers every box
// at once (KEY_HANGUP without buttons, "N" with them), so no prompt can hold
// a dead session. The ticker's text belongs to the lobby, a higher layer: the
// program entry installs a source callback here, and until it does the
// ticker shows nothing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The widest box that fits the screen with its shadow and a margin.
constexpr int MESSAGE_BOX_MAX_WIDTH = 76;

// Button answers (also the ids of the buttons' click regions).
constexpr int ANSWER_YES = 'Y';
constexpr int ANSWER_NO = 'N';

// Shows `count` lines in a centred box titled `title` (frame and title in
// title_colour on blue) and waits. Without buttons: returns the key that
// closed it (KEY_ENTER for a mouse click, KEY_HANGUP on a lost connection) or
// 0 once timeout_ms has passed (a negative time-out has none). With yes_no:
// returns ANSWER_YES or ANSWER_NO and never times out; Escape and a lost
// connection answer No. No box outlasts the caller's idle limit
// (INPUT_IDLE_LIMIT_MS after the last key): it is then dismissed, with 0
// without buttons and ANSWER_NO with them.
int message_box(const char* title, const char* const* lines, int count, int title_colour,
                bool yes_no, int timeout_ms);
// "Are you sure?" with `question`: true only for Yes (an idle caller's box
// is dismissed as No).
bool confirm(const char* question);

// Draws `text` from (x, y) in lines of at most `width` characters, breaking
// at spaces and line feeds, at most max_lines lines. Returns the first
// character that was not drawn, or null when all of it fitted.
const char* wrap_text(int x, int y, int width, const char* text, int attr, int max_lines);

// `value` with a "," every three digits ("-" first when negative), cut to
// size - 1 characters and always zero-terminated (when size is above 0).
void format_thousands(long long value, char* out, size_t size);

// Where the ticker's text comes from: fills `out` (capacity `cap`, zero
// terminated, cut to fit) with the newest recent chat line and returns true,
// or returns false when there is none to show.
using TickerSource = bool (*)(void* ctx, char* out, size_t cap);
constexpr size_t TICKER_TEXT_CAPACITY = 96;
// Installed once by the program entry; null removes it.
void ticker_set_source(TickerSource source, void* ctx);
// The player's "lobby chat ticker" switch (0 = off); without one the ticker
// is shown. The pointer must outlive the session.
void ticker_set_preference(const int32_t* pref_ticker);
// The ticker on `row`: the row cleared, a "»" in bright magenta and the
// line's first 77 characters. Nothing at all when it is switched off or
// there is no line to show.
void ticker_line(int row);
