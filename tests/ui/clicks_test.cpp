// The mouse on the menus: a click shows its effect at once, also when its
// press and release arrive in one read as xterm sends them, and every key a
// key bar offers is a click that acts as that key.
#include <sys/stat.h>

#include "ui_fixture.h"

namespace {

// A press and its release, as a real terminal sends one click.
std::string click_and_release(int col, int row) {
  const std::string at = std::to_string(col) + ";" + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

// The current board's tab, black on yellow, as the terminal gets it without
// iCE colours (the bright-background bit is not sent).
constexpr int LIT_TAB = 0xE0 & 0x7F;

// What the caller's terminal shows, as text.
std::string shown_text(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (char)screen_shown_cell(x + i, y).ch;
  return s;
}

class Clicks : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    mkdir("data", 0777);
  }
  enum Screen { HELP, OPTIONS, HALL };
  void run(Screen screen) {
    if (screen == HELP) help_pages();
    if (screen == OPTIONS) options_screen(record);
    if (screen == HALL) hall_of_fame();
  }
  // The key bar of a screen, as it draws it when opened.
  std::string key_bar_of(Screen screen) {
    kit.script.clear();
    kit.queue("q", 50);
    run(screen);
    return row(24);
  }
  // The column a label of the key bar starts at.
  static int column_of(const std::string& bar, const std::string& label) {
    const size_t at = bar.find(label);
    EXPECT_NE(at, std::string::npos) << label << " is not on the key bar: " << bar;
    return (int)at + 1;
  }
};

TEST_F(Clicks, AClickWhoseReleaseCameInTheSameReadIsShownBeforeTheNextKey) {
  struct Case {
    const char* what;
    Screen screen;
    int col, row;  // where the player clicks
    // What the terminal must show after it, with no further key.
    int x, y;
    std::string text;
    int attr;  // -1: any
  } const cases[] = {
      {"help: a click turns the page", HELP, 40, 12, 73, 1, "2", -1},
      {"options: a click on a line switches it", OPTIONS, 20, 8, 35, 8, "OFF", -1},
      {"Hall of Fame: a click on a tab selects its board", HALL, 4 + 26 + 1, 3, 4 + 26, 3, " ", LIT_TAB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit.script.clear();
    kit.queue(click_and_release(c.col, c.row), 50);
    kit.queue("q", 60000);  // the next key comes a minute later and leaves at once
    run(c.screen);
    EXPECT_EQ(shown_text(c.x, c.y, (int)c.text.size()), c.text);
    if (c.attr >= 0) {
      EXPECT_EQ(screen_shown_cell(c.x, c.y).attr, c.attr);
    }
  }
}

TEST_F(Clicks, EveryKeyOfTheMenusKeyBarsIsAClickThatActsAsItsKey) {
  struct Case {
    const char* what;
    Screen screen;
    std::vector<std::string> labels;  // clicked in turn, each as press and release
    bool leaves;                      // the last one leaves the screen
    int x, y;                         // a cell that shows what the clicks did
    std::string text;
  } const cases[] = {
      {"options: Q back", OPTIONS, {"Q back"}, true, 0, 0, ""},
      {"options: 1 switches the mouse", OPTIONS, {"1-"}, false, 35, 6, "OFF"},
      {"options: 4 switches the ticker", OPTIONS, {"4 or"}, false, 35, 12, "OFF"},
      {"help: Right turns the page", HELP, {"Right"}, false, 73, 1, "2"},
      {"help: Left from page 1 goes to page 3", HELP, {"Left"}, false, 73, 1, "3"},
      {"help: Q back", HELP, {"Q back"}, true, 0, 0, ""},
      {"Hall of Fame: Right selects the next board", HALL, {"Right"}, false, 4 + 26, 3, " "},
      {"Hall of Fame: Q back", HALL, {"Q back"}, true, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bar = key_bar_of(c.screen);
    kit.script.clear();
    for (const std::string& label : c.labels) kit.queue(click_and_release(column_of(bar, label), 24), 50);
    kit.queue("Z", 2000);  // both unread when a click left the screen
    kit.queue("q", 2000);
    run(c.screen);
    if (c.leaves) {
      EXPECT_GE(kit.script.size(), 2u) << "the screen read on after the click";
    } else {
      EXPECT_EQ(kit.script.size(), 0u) << "the screen left";
    }
    if (c.text.empty()) continue;
    EXPECT_EQ(shown_text(c.x, c.y, (int)c.text.size()), c.text);
    if (c.screen == HALL) {
      EXPECT_EQ(screen_shown_cell(c.x, c.y).attr, LIT_TAB);
    }
  }
}

}  // namespace
