// "How to play": three pages of rules, turned with the arrow keys, Page Up
// and Page Down, Enter, Space or a click.
#include <cstdio>

#include "draw.h"
#include "input.h"
#include "screen.h"
#include "ui_local.h"

namespace {

constexpr int HELP_PAGES = 3;
constexpr int HELP_ROWS = 13;  // text rows 5-17
constexpr int HELP_FIRST_ROW = 5;
constexpr int HELP_TEXT_COLUMN = 6;

struct HelpPage {
  const char* heading;
  const char* rows[HELP_ROWS];
};

// The gem signs stand in the third position of their rows on page 1; they are
// the same CP437 shapes the board draws.
const HelpPage help_text[HELP_PAGES] = {
    {"THE GEMS",
     {
         "Swap two neighbouring gems to make a line of three or more of",
         "one color. Each color does something different in a battle:",
         "",
         "  \x1e Ruby       attacks the enemy",
         "  \xfe Sapphire   raises your shield (it soaks up blows)",
         "  \x03 Emerald    heals you",
         "  \x04 Topaz      gives spark, the fuel for spells",
         "  \xe9 Amethyst   charges the Glint meter (press P when full)",
         "  \x1f Diamond    shards to spend at camp, and a little damage",
         "",
         "Gems that fall into new lines cascade, and every cascade step",
         "multiplies what it does. Mouse: click a gem, then a neighbour,",
         "or drag. Keys: arrows to move, Space to pick, arrow to swap.",
     }},
    {"SPECIAL GEMS AND HAZARDS",
     {
         "",
         "  4 in a line     a Flare: when matched it clears its whole",
         "                  row (or column)",
         "  an L or a T     a Nova: blasts the 3x3 around it",
         "  5 in a line     a Glint: swap it with any gem to clear",
         "                  every gem of that color",
         "",
         "  Gloom stones    can't be moved or matched; a match next to",
         "                  one shatters it (and hits the enemy)",
         "  Frozen gems     can't be moved, but still match: matching",
         "                  one thaws it",
         "",
         "Sunburst (a spell) burns away all gloom and frost at once.",
     }},
    {"BATTLES, SPELLS AND MODES",
     {
         "The enemy shows its next move and a countdown: each of your",
         "moves counts it down. Plan your shield for the heavy blows!",
         "Spells (keys 1-5, or click them) spend spark. You learn a new",
         "one each time you restore a region's color.",
         "",
         "STORY     eleven battles across six regions. Lose, and you keep",
         "          your shards: spend them at camp and try again.",
         "DAILY     the same puzzle for everyone today: 30 moves for the",
         "          best score. Your first run is the one that counts.",
         "GAUNTLET  endless waves; health carries over between them.",
         "",
         "Scores go to this BBS's Hall of Fame and, if your sysop has",
         "joined, the Kerlu InterBBS boards. C opens the lobby anywhere.",
     }},
};

// Page 1's gem signs in their gems' colours: Ruby, Sapphire, Emerald, Topaz,
// Amethyst, Diamond on rows 8-13.
constexpr uint8_t GEM_SIGNS[6] = {30, 254, 3, 4, 233, 31};
constexpr uint8_t GEM_SIGN_COLOURS[6] = {12, 9, 10, 14, 13, 11};
constexpr int GEM_SIGN_FIRST_ROW = 8;
constexpr int GEM_SIGN_COLUMN = 8;

void help_draw(int page) {
  screen_clear(ATTR_DEFAULT);
  click_clear();
  char right[16];
  snprintf(right, sizeof right, "page %d of %d", page, HELP_PAGES);
  title_bar("How to play", right, 11);
  const HelpPage& p = help_text[page - 1];
  put_text(HELP_TEXT_COLUMN, 3, p.heading, 14);
  for (int r = 0; r < HELP_ROWS; r++) put_text(HELP_TEXT_COLUMN, HELP_FIRST_ROW + r, p.rows[r], 7);
  if (page == 1)
    for (int g = 0; g < 6; g++)
      put_cell(GEM_SIGN_COLUMN, GEM_SIGN_FIRST_ROW + g, GEM_SIGNS[g], GEM_SIGN_COLOURS[g]);
  key_bar("~Left/~Right or click: page   ~Q back");
}

}  // namespace

void help_pages() {
  int page = 1;
  for (bool first = true;; first = false) {
    int key = first ? KEY_NONE : input_waiting_key();  // waiting keys first
    if (key == KEY_NONE) {  // then one frame, so every key handled is shown
      help_draw(page);
      screen_flush();
      key = wait_key(input_idle_left_ms());
      if (key == KEY_NONE) return;  // the caller has gone idle
    }
    key = click_key(key);
    bool click = key == KEY_MOUSE && mouse.pressed;
    if (key == KEY_RIGHT || key == KEY_PGDN) {
      page = page % HELP_PAGES + 1;
    } else if (key == KEY_ENTER || key == ' ' || click) {
      if (page == HELP_PAGES) return;  // reading on past the last page is done
      page++;
    } else if (key == KEY_LEFT || key == KEY_PGUP) {
      page = page == 1 ? HELP_PAGES : page - 1;
    } else if (key == 'q' || key == 'Q' || key == KEY_ESCAPE || key == KEY_HANGUP) {
      return;
    }
  }
}
