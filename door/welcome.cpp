// The welcome screen (see welcome.h). It is redrawn after every key that is
// not an answer, so a stray byte or mouse motion never leaves it half drawn.
#include "welcome.h"

#include <cstdio>

#include "draw.h"
#include "input.h"
#include "screen.h"

namespace {

constexpr int ANSWER_ROW_X = 18;

void draw(const char* program_name, const char* alias, const char* real_name) {
  screen_clear(ATTR_DEFAULT);
  title_bar("Welcome", nullptr, 14);
  click_clear();
  char line[128];
  snprintf(line, sizeof line, "Welcome to %s!", program_name);
  put_text_centered(5, line, 14);
  put_text_centered(7, "Which name would you like to play under?", 15);
  int n = snprintf(line, sizeof line, " [A] %-32.32s (your alias)     ", alias);
  put_text(ANSWER_ROW_X, 10, line, 31);
  click_add(ANSWER_ROW_X, 10, n, 'A');
  n = snprintf(line, sizeof line, " [R] %-32.32s (your real name) ", real_name);
  put_text(ANSWER_ROW_X, 12, line, 31);
  click_add(ANSWER_ROW_X, 12, n, 'R');
  put_text_centered(15, "It's shown on the scores, in the lobby, and to other players.", 7);
  put_text_centered(16, "You'll only be asked once; your sysop can change it later.", 8);
  key_bar("~A alias   ~R real name");
  screen_flush();
}

int ask(void*, const char* program_name, const char* alias, const char* real_name) {
  for (bool first = true;; first = false) {
    // Keys already waiting are handled before the screen is drawn again.
    if (first || !input_pending()) draw(program_name, alias, real_name);

    // A caller who stays away past the idle limit has not chosen; the
    // title's idle end then lets the door go.
    int key = wait_key(input_idle_left_ms());
    if (key == KEY_NONE) return NAME_ANSWER_NONE;
    key = click_key(key);
    // Only a press is a choice: a wheel step over a line only redraws.
    if (key == KEY_MOUSE) key = mouse.pressed ? click_find(mouse.x, mouse.y) : CLICK_NONE;
    if (key == 'A' || key == 'a') return NAME_ANSWER_ALIAS;
    if (key == 'R' || key == 'r') return NAME_ANSWER_REAL;
    if (key == KEY_HANGUP) return NAME_ANSWER_HANGUP;
  }
}

const NameChoiceUi g_ui{nullptr, ask};

}  // namespace

const NameChoiceUi& welcome_screen_ui() { return g_ui; }
