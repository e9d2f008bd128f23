// Help pages and the options screen on the fake kit: paging keys and clicks,
// the page texts with their coloured gem signs, toggling the four switches
// by number, Enter, Space and click, what each toggle tells the terminal
// extras and the music, and the record saved on the way out.
#include <cstring>

#include "ui_fixture.h"

namespace {

using Events = std::vector<std::string>;

class HelpTest : public UiTest {
 protected:
  // The page named in the title bar: "page N of 3" ends at column 78.
  static int page_shown() {
    std::string right = row_text(68, 1, 11);
    if (right.rfind("page ", 0) != 0 || right.substr(6) != " of 3") return -1;
    return right[5] - '0';
  }
};

TEST_F(HelpTest, PagingKeysTurnAndWrapAndEnterLeavesOnTheLastPage) {
  // Keys come 50 ms apart, each after the page it answers is drawn.
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // must make the help leave
    int last_page;                  // the page on screen when it left
  } cases[] = {
      {"Enter on page 3 leaves", {"\r", "\r", "\r"}, 3},
      {"Space on page 3 leaves", {" ", " ", " "}, 3},
      {"clicks anywhere turn and leave on page 3", {click_at(40, 12), click_at(1, 24), click_at(79, 2)}, 3},
      {"Right on page 3 goes to page 1", {"\x1b[C", "\x1b[C", "\x1b[C", "q"}, 1},
      {"Page Down wraps the same way", {"\x1b[6~", "\x1b[6~", "\x1b[6~", "Q"}, 1},
      {"Left on page 1 goes to page 3", {"\x1b[D", "q"}, 3},
      {"Page Up back from page 2", {"\x1b[C", "\x1b[5~", "q"}, 1},
      {"Enter after Left on page 3 leaves", {"\x1b[D", "\r"}, 3},
      {"other keys only redraw", {"x", "5", "\x1b[A", "q"}, 1},
      {"pointer motion is not a click", {motion_at(40, 12), "q"}, 1},
      {"Escape leaves", {"\x1b"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.script.clear();
    for (const std::string& key : c.keys) kit.queue(key, 50);
    kit.queue("Z", 2000);  // must stay unread
    help_pages();
    EXPECT_EQ(page_shown(), c.last_page);
    ASSERT_EQ(kit.script.size(), 1u);
  }
}

TEST_F(HelpTest, ALostConnectionLeavesTheHelp) {
  kit.hang_up_after(3000);
  help_pages();
  EXPECT_EQ(page_shown(), 1);
}

TEST_F(HelpTest, PagesShowTheirHeadingsTextsAndColouredGemSigns) {
  struct Line {
    int page, row;
    const char* text;
  } lines[] = {
      {1, 5, "Swap two neighbouring gems to make a line of three or more of"},
      {1, 8, "  \x1e Ruby       attacks the enemy"},
      {1, 9, "  \xfe Sapphire   raises your shield (it soaks up blows)"},
      {1, 13, "  \x1f Diamond    shards to spend at camp, and a little damage"},
      {1, 17, "or drag. Keys: arrows to move, Space to pick, arrow to swap."},
      {2, 6, "  4 in a line     a Flare: when matched it clears its whole"},
      {2, 17, "Sunburst (a spell) burns away all gloom and frost at once."},
      {3, 5, "The enemy shows its next move and a countdown: each of your"},
      {3, 17, "joined, the Kerlu InterBBS boards. C opens the lobby anywhere."},
  };
  const char* headings[] = {"THE GEMS", "SPECIAL GEMS AND HAZARDS", "BATTLES, SPELLS AND MODES"};
  for (int page = 1; page <= 3; page++) {
    SCOPED_TRACE(page);
    kit.script.clear();
    for (int i = 1; i < page; i++) kit.queue("\x1b[C", 10);
    kit.queue("q", 10);
    help_pages();
    EXPECT_EQ(row_text(6, 3, (int)strlen(headings[page - 1])), headings[page - 1]);
    EXPECT_EQ(screen_cell(6, 3).attr, 14);
    for (const Line& l : lines) {
      if (l.page != page) continue;
      EXPECT_EQ(row_text(6, l.row, (int)strlen(l.text)), l.text) << "row " << l.row;
      EXPECT_EQ(screen_cell(6, l.row).attr, 7);
    }
    EXPECT_EQ(row(1).substr(14, 11), "How to play");
    EXPECT_EQ(screen_cell(15, 1).attr, 0x1B);
    EXPECT_EQ(row(24), " Left/Right or click: page   Q back");
    EXPECT_EQ(screen_cell(2, 24).attr, 14);
    EXPECT_EQ(screen_cell(6, 24).attr, 8);
  }
  // Page 1's signs, each in its gem's colour, at column 8 of rows 8-13.
  kit.queue("q", 10);
  help_pages();
  const int signs[] = {30, 254, 3, 4, 233, 31};
  const int colours[] = {12, 9, 10, 14, 13, 11};
  for (int g = 0; g < 6; g++) {
    EXPECT_EQ(screen_cell(8, 8 + g).ch, signs[g]) << g;
    EXPECT_EQ(screen_cell(8, 8 + g).attr, colours[g]) << g;
    EXPECT_EQ(screen_cell(10, 8 + g).attr, 7) << "the name stays grey";
  }
}

// ---------------------------------------------------------------------------

class OptionsTest : public UiTest {
 protected:
  PlayerRecord saved() {
    PlayerRecord r{};
    EXPECT_EQ(record_load(&r, "Tester"), 1) << "the record was not saved";
    return r;
  }
  // The highlighted switch on screen: the line drawn white on blue.
  static int highlighted() {
    int found = -1;
    for (int i = 0; i < 4; i++)
      if (screen_cell(10, 6 + 2 * i).attr == 0x1F) found = found < 0 ? i : 99;
    return found;
  }
  std::vector<std::string> sound_events() const {
    std::vector<std::string> out;
    for (const auto& e : rec.events)
      if (e.rfind("prefs", 0) != 0) out.push_back(e);
    return out;
  }
};

TEST_F(OptionsTest, SwitchesToggleByNumberEnterSpaceAndClickAndAreSavedOnLeaving) {
  struct Case {
    const char* name;
    std::string input;  // "q" follows
    int mouse, sound, music, ticker;
    int highlight;
    Events calls;  // effects and songs
  } cases[] = {
      {"1 switches the mouse off", "1", 0, 1, 1, 1, 0, {"effect 10"}},
      {"2 switches sound effects off", "2", 1, 0, 1, 1, 1, {"effect 10"}},
      {"3 switches music off", "3", 1, 1, 0, 1, 2, {"effect 10"}},
      {"3 twice restarts the title song", "33", 1, 1, 1, 1, 2,
       {"effect 10", "song 1", "effect 10"}},
      {"4 switches the ticker off", "4", 1, 1, 1, 0, 3, {"effect 10"}},
      {"Enter toggles the highlighted switch", "\x1b[B\x1b[B\x1b[B\r", 1, 1, 1, 0, 3, {"effect 10"}},
      {"Up wraps to the last switch, Space toggles", "\x1b[A ", 1, 1, 1, 0, 3, {"effect 10"}},
      {"Down wraps to the first", "\x1b[B\x1b[B\x1b[B\x1b[B\r", 0, 1, 1, 1, 0, {"effect 10"}},
      {"a click toggles that line and moves the highlight", click_at(20, 8), 1, 0, 1, 1, 1,
       {"effect 10"}},
      {"a click at the line's last column", click_at(38, 12), 1, 1, 1, 0, 3, {"effect 10"}},
      {"a click beside the line does nothing", click_at(39, 8) + click_at(9, 8) + click_at(20, 7),
       1, 1, 1, 1, 0, {}},
      {"other keys only redraw", "50x", 1, 1, 1, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_defaults(&record, "Tester");
    rec.events.clear();
    kit.queue(c.input, 50);
    kit.queue("q", 50);
    options_screen(record);
    PlayerRecord r = saved();
    EXPECT_EQ(r.pref_mouse, c.mouse);
    EXPECT_EQ(r.pref_sound, c.sound);
    EXPECT_EQ(r.pref_music, c.music);
    EXPECT_EQ(r.pref_ticker, c.ticker);
    EXPECT_EQ(record.pref_mouse, c.mouse) << "the session's record changes too";
    EXPECT_EQ(highlighted(), c.highlight);
    EXPECT_EQ(sound_events(), c.calls);
  }
}

TEST_F(OptionsTest, EveryToggleHandsTheNewSwitchesToTheTerminalExtras) {
  kit.queue("13", 50);
  kit.queue("\x1b", 50);
  options_screen(record);
  Events prefs;
  for (const auto& e : rec.events)
    if (e.rfind("prefs", 0) == 0) prefs.push_back(e);
  EXPECT_EQ(prefs, (Events{"prefs m0 s1 u1", "prefs m0 s1 u0"}));
}

TEST_F(OptionsTest, LeavingSavesTheRecordEvenOnALostConnection) {
  record.pref_music = 0;  // as loaded, not yet saved
  kit.queue("4", 50);
  kit.hang_up_after(5000);
  options_screen(record);
  PlayerRecord r = saved();
  EXPECT_EQ(r.pref_music, 0);
  EXPECT_EQ(r.pref_ticker, 0);
}

TEST_F(OptionsTest, TheScreenShowsTheTerminalAndEachSwitchWithItsState) {
  record.pref_sound = 0;
  kit.queue("\x1b[B", 50);  // highlight the sound effects (off)
  kit.queue("q", 50);
  options_screen(record);
  EXPECT_EQ(row_text(6, 3, 14), "Your terminal:");
  EXPECT_EQ(screen_cell(6, 3).attr, 8);
  EXPECT_EQ(row_text(21, 3, 24), "ANSI terminal (keyboard)");
  EXPECT_EQ(screen_cell(21, 3).attr, 11);
  const char* lines[] = {" 1  Mouse                ON  ", " 2  Sound effects        OFF ",
                         " 3  Music                ON  ", " 4  Lobby chat ticker    ON  "};
  for (int i = 0; i < 4; i++) {
    int y = 6 + 2 * i;
    bool hl = i == 1;
    bool on = i != 1;
    EXPECT_EQ(row_text(10, y, 29), lines[i]);
    EXPECT_EQ(screen_cell(10, y).attr, hl ? 0x1F : 0x0F);
    EXPECT_EQ(screen_cell(38, y).attr, hl ? 0x1F : 0x0F);
    for (int x = 35; x < 38; x++) EXPECT_EQ(screen_cell(x, y).attr, (on ? 10 : 12) | (hl ? 0x10 : 0));
  }
  EXPECT_EQ(row(16), std::string(9, ' ') + "Mouse, sound and music need SyncTERM (music: SyncTERM 2.0).");
  EXPECT_EQ(row(17), std::string(9, ' ') + "Every part of the game also works with the keyboard alone.");
  EXPECT_EQ(row(24), " 1-4 or click: switch   Q back");
}

TEST_F(OptionsTest, TheTerminalDescriptionFollowsWhatTheTerminalAnswered) {
  // A device-attributes answer: a terminal that can report the mouse.
  kit.queue("\x1b[?1;2c");
  EXPECT_EQ(read_key(500), 0);
  ASSERT_TRUE(term_replies().da_seen);
  kit.queue("q", 10);
  options_screen(record);
  EXPECT_EQ(row(3).substr(20), "ANSI terminal with mouse reporting");

  // The terminal extras' own description wins once they give one.
  UiServices s;
  s.term_description = [](void*, char* out, size_t cap) {
    snprintf(out, cap, "SyncTERM (CTerm 1.316), ANSI music, iCE color");
    return true;
  };
  ui_set_services(s);
  kit.queue("q", 10);
  options_screen(record);
  EXPECT_EQ(row(3).substr(20), "SyncTERM (CTerm 1.316), ANSI music, iCE color");
}

}  // namespace
