// The league's page and its JSON rendered from hand-made records: hostile
// names stay text everywhere they appear, rows, tabs, the daily heading, the
// filter, the boards and the lobby lines come out as the door shows them, and
// the JSON reads back through the door's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "json.h"
#include "web.h"

namespace {

using namespace std::string_literals;

// Each name strains plain text in a different way: an element, a quote that would end an
// attribute, terminal escape bytes, a long unbroken word, and closing tags that would end the
// surrounding layout. The longest are 32 characters, which just fits the 33-byte buffers in
// read_row.
const std::string HOSTILE[] = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "\x1b[2J\x1b[31mRED\x1b[0m",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",  // 32 characters, no place to break
    "</div></section><script src=//x>",
};

// Gives a name in the form the page should hold. It uses the page's own escaping, so a match shows
// only that the name was escaped there; the element counts in the hostile test check independently
// that no markup got through.
std::string html(std::string_view s) {
  std::string out;
  web_text_html(out, s);
  return out;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

// Every element the page may contain; a name that ends up as markup adds one.
const std::set<std::string> PAGE_TAGS = {"html", "head", "meta", "title", "link", "body", "header",
                                         "span", "div", "nav", "a", "h2", "p", "form", "input",
                                         "label", "select", "option", "button", "section", "main",
                                         "footer", "script"};

// Collects the lowercased names of opening tags. A '<' followed by neither a letter nor a digit
// gives an empty name, which is not in PAGE_TAGS, so a stray bracket fails the test as well.
std::set<std::string> tags_of(const std::string& page) {
  std::set<std::string> tags;
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    size_t p = at + 1;
    // Closing tags and the doctype are passed over, as they add no element.
    if (p < page.size() && (page[p] == '/' || page[p] == '!')) continue;
    std::string name;
    while (p < page.size() && isalnum((unsigned char)page[p])) name += (char)tolower(page[p++]);
    tags.insert(name);
  }
  return tags;
}

// Builds a page that carries the hostile names in the score rows, board list, lobby lines and
// filter at once.
WebPage hostile_page() {
  WebPage page;
  page.now = 1799107200 + 3600;  // 2027-01-05 01:00 UTC
  page.board.mode = WEB_DAILY;
  page.board.day = 20270105;
  for (size_t i = 0; i < std::size(HOSTILE); i++) {
    // The board name comes first, then the player. Shifting the board by one gives a row two
    // different names, and the remainder wraps the last row to the first name, so all of them
    // appear in both roles.
    page.board.rows.push_back({HOSTILE[(i + 1) % std::size(HOSTILE)], HOSTILE[i], 1000 - (int64_t)i});
    page.boards.push_back({HOSTILE[i], (int64_t)i, page.now - 60, page.now - 86400});
    page.lines.push_back({(int64_t)i + 10, page.now - 30, HOSTILE[i] + " @ " + HOSTILE[i] + " [kerluglint]: " + HOSTILE[i]});
  }
  page.board.bbs_filter = HOSTILE[1];
  page.counts = {5, 3, 2};
  return page;
}

TEST(WebPage, HostileNamesStayTextEverywhere) {
  const WebPage page = hostile_page();
  const std::string body = web_page_html(page);
  for (const std::string& t : tags_of(body)) EXPECT_TRUE(PAGE_TAGS.count(t)) << "element <" << t << ">";
  EXPECT_EQ(count(body, "<script"), 1u);
  EXPECT_EQ(count(body, "<img"), 0u);
  // Newline is the only control byte allowed, so the escape bytes in the third name must not come
  // through, and even a tab would fail. Reading as unsigned char lets UTF-8 bytes above 0x7F pass.
  for (unsigned char c : body) EXPECT_TRUE(c >= 0x20 || c == '\n') << (int)c;
  for (const std::string& name : HOSTILE) {
    SCOPED_TRACE(name);
    // rows (player and board), the board list, the filter's options, the lines
    EXPECT_GE(count(body, html(name)), 5u);
  }
  // The filter keeps the chosen board in its links, percent-encoded.
  std::string encoded;
  web_url_encode(encoded, HOSTILE[1]);
  // The ampersand is itself escaped inside the attribute. The closing quote in the searched text
  // makes sure the name is complete and is the last parameter of the link.
  EXPECT_EQ(count(body, "&amp;bbs=" + encoded + "\""), 3u);
  EXPECT_NE(body.find("<option value=\"" + html(HOSTILE[1]) + "\" selected>"), std::string::npos);
}

TEST(WebPage, RowsAsTheHallOfFameShowsThem) {
  WebPage page;
  page.board.mode = WEB_GAUNTLET;
  // Twenty rows more than the page shows, so the cut-off is exercised. The names Player99 and
  // Player100 below fix that limit at 100 and must change along with WEB_TOP_ROWS.
  for (int i = 0; i < WEB_TOP_ROWS + 20; i++)
    page.board.rows.push_back({"Board" + std::to_string(i % 3), "Player" + std::to_string(i), 1234567 - i});
  const std::string body = web_page_html(page);
  // The trailing space matches a row's class list, such as "row c14", and not a longer class name
  // that merely starts with "row".
  EXPECT_EQ(count(body, "<div class=\"row "), (size_t)WEB_TOP_ROWS);
  EXPECT_NE(body.find(">Player99<"), std::string::npos);
  EXPECT_EQ(body.find(">Player100<"), std::string::npos);
  // The leader yellow, the next two white, the rest grey; scores with separators.
  EXPECT_NE(body.find("<div class=\"row c14\"><span class=\"rank\">1</span><span class=\"player\">Player0</span>"
                      "<span class=\"bbs\">Board0</span><span class=\"score\">1,234,567</span>"),
            std::string::npos);
  // Ranks 3 and 4 sit on either side of the change from white to grey.
  EXPECT_NE(body.find("<div class=\"row c15\"><span class=\"rank\">3</span>"), std::string::npos);
  EXPECT_NE(body.find("<div class=\"row c7\"><span class=\"rank\">4</span>"), std::string::npos);
  EXPECT_EQ(body.find("No scores on this board yet."), std::string::npos);
  EXPECT_EQ(body.find("id=\"twist\""), std::string::npos);  // only the daily board has a twist
  // With no board filter set, the link carries the mode alone.
  EXPECT_NE(body.find("class=\"tab on\" aria-current=\"page\" href=\"/?mode=gauntlet\">Gauntlet<"),
            std::string::npos);

  page.board.rows.clear();
  EXPECT_NE(web_page_html(page).find("No scores on this board yet."), std::string::npos);
}

TEST(WebPage, TheDailyTabNamesItsDateAndTwist) {
  struct Case {
    int32_t day;
    const char* date;
    const char* twist;
    const char* description;
  };
  // Days are written as year, month and day in one number. The cases take in the first day of the
  // Unix epoch, the leap day of a century year, and two neighbouring days whose twists differ.
  const Case cases[] = {
      {19700101, "Thu Jan 1 1970", "Ruby Rush", "Rubies score triple."},
      {20000229, "Tue Feb 29 2000", "Cascade Carnival", "Cascades multiply twice as fast."},
      {20270105, "Tue Jan 5 2027", "Cascade Carnival", "Cascades multiply twice as fast."},
      {20270106, "Wed Jan 6 2027", "Sapphire Sea", "A sea of blue: Sapphires everywhere, worth double."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    WebPage page;
    page.board.mode = WEB_DAILY;
    page.board.day = c.day;
    const std::string body = web_page_html(page);
    EXPECT_NE(body.find("<span class=\"c11\" id=\"day\">"s + c.date + "</span>"), std::string::npos);
    EXPECT_NE(body.find("id=\"twist\">"s + c.twist + "</span>"), std::string::npos);
    EXPECT_NE(body.find(html(c.description)), std::string::npos);
    // The JSON is made from the same view as the page, so both must name the same twist for a day.
    const std::string board = web_leaderboard_json(page.board);
    char name[64];
    int64_t day = 0;
    ASSERT_TRUE(json_get_string(board.c_str(), "name", name, sizeof name));
    EXPECT_STREQ(name, c.twist);
    ASSERT_TRUE(json_get_int(board.c_str(), "day", &day));
    EXPECT_EQ(day, c.day);
  }
}

TEST(WebPage, BoardsLinesAndCounts) {
  WebPage page;
  // Midnight UTC is 1798761600; the further 15120 seconds are 4 hours 12 minutes, the 04:12
  // expected below.
  page.now = 1798776720;  // 2027-01-01 04:12 UTC
  // The fields are name, players, last seen and enrolled. The second board's last-seen time of 0
  // has to appear as "never" and not as a date in 1970.
  page.boards = {{"Dark Realm", 1234, 1798776720, 1767225600}, {"Quiet", 0, 0, 1767225600}};
  page.lines = {{7, 1798776720 - 120, "[Lobby] Ann joined"}, {42, 1798776720, "Ann @ Dark Realm [kerluglint]: hi"}};
  page.counts = {1, 1, 0};
  std::string body = web_page_html(page);
  EXPECT_NE(body.find("<span class=\"name c11\">Dark Realm</span><span class=\"players c15\">1,234</span>"
                      "<span class=\"seen c7\">2027-01-01 04:12</span><span class=\"since c7\">2026-01-01</span>"),
            std::string::npos);
  EXPECT_NE(body.find("<span class=\"seen c7\">never</span>"), std::string::npos);
  // The two escaped bytes are the middle dot in UTF-8. A count of one takes the singular "BBS";
  // the JSON test below covers the plural.
  EXPECT_NE(body.find("id=\"counts\">1 online \xc2\xb7 1 BBS \xc2\xb7 0 chatting<"), std::string::npos);
  // The id of the newest line, 42, and not that of the first, 7, is the point to carry on from.
  EXPECT_NE(body.find("data-after=\"42\""), std::string::npos);
  // A spoken line is split into speaker, board, game tag and text, each with its own colour, while
  // a [Lobby] notice stays in one piece.
  EXPECT_NE(body.find("<p class=\"line\" data-id=\"42\" data-at=\"1798776720\"><span class=\"c8 time\">04:12</span> "
                      "<span class=\"c11\">Ann</span><span class=\"c8\"> @ Dark Realm</span>"
                      "<span class=\"c13\"> [kerluglint]</span><span class=\"c15\">: hi</span></p>"),
            std::string::npos);
  EXPECT_NE(body.find("<span class=\"c14\">[Lobby] Ann joined</span>"), std::string::npos);
  // The notice is in the page even when there are lines, only hidden. Once the lines are cleared,
  // the same element appears without the attribute.
  EXPECT_NE(body.find("id=\"nolines\" hidden>"), std::string::npos);
  // The page names its assets by their contents, so a new build is fetched anew.
  EXPECT_NE(body.find("/league.js?v=" + web_asset_version(web_script()) + "\""), std::string::npos);
  EXPECT_NE(body.find("/league.css?v=" + web_asset_version(web_style()) + "\""), std::string::npos);

  page.lines.clear();
  page.boards.clear();
  body = web_page_html(page);
  EXPECT_NE(body.find("data-after=\"0\""), std::string::npos);
  EXPECT_NE(body.find("id=\"nolines\">No one has spoken in the last hour."), std::string::npos);
  EXPECT_NE(body.find("No board has enrolled yet."), std::string::npos);
}

// Collects what read_row parses. Ranks are kept beside the rows, at the same index.
struct ReadRows {
  std::vector<WebScoreRow> rows;
  std::vector<int64_t> ranks;
};

// Called for an object of the scanned array, with the ReadRows passed through as context. A row is
// stored only once all four fields have been read, so rows and ranks stay the same length.
bool read_row(void* context, const char* object) {
  auto* r = static_cast<ReadRows*>(context);
  WebScoreRow row;
  char bbs[33], player[33];
  int64_t rank = 0;
  if (!json_get_string(object, "bbs", bbs, sizeof bbs) || !json_get_string(object, "player", player, sizeof player) ||
      !json_get_int(object, "score", &row.score) || !json_get_int(object, "rank", &rank))
    return false;
  row.bbs = bbs;
  row.player = player;
  r->rows.push_back(row);
  r->ranks.push_back(rank);
  return true;
}

// What a name looks like after the door's reader: a byte outside printable ASCII becomes '?', one
// for one, so an escape byte followed by "[2J" reads as "?[2J". Angle brackets and quotes are
// unchanged.
std::string door_view(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += c >= 0x20 && c <= 0x7E ? (char)c : '?';
  return out;
}

TEST(WebJson, TheLeaderboardReadsThroughTheDoorsReader) {
  WebBoardView view;
  view.mode = WEB_STORY;
  for (size_t i = 0; i < std::size(HOSTILE); i++)
    view.rows.push_back({HOSTILE[(i + 2) % std::size(HOSTILE)], HOSTILE[i], 5000000 - (int64_t)i * 7});
  const std::string body = web_leaderboard_json(view);
  char game[64], mode[64];
  ASSERT_TRUE(json_get_string(body.c_str(), "game", game, sizeof game));
  ASSERT_TRUE(json_get_string(body.c_str(), "mode", mode, sizeof mode));
  EXPECT_STREQ(game, "kerluglint");
  EXPECT_STREQ(mode, "story");
  ReadRows read;
  ASSERT_TRUE(json_scan_objects(body.c_str(), "scores", read_row, &read));
  ASSERT_EQ(read.rows.size(), view.rows.size());
  for (size_t i = 0; i < view.rows.size(); i++) {
    EXPECT_EQ(read.rows[i].player, door_view(view.rows[i].player));
    EXPECT_EQ(read.rows[i].bbs, door_view(view.rows[i].bbs));
    EXPECT_EQ(read.rows[i].score, view.rows[i].score);
    // Ranks follow the order of the rows in the view, counting from 1.
    EXPECT_EQ(read.ranks[i], (int64_t)i + 1);
  }
  // The names do contain '<', and the comparisons above got it back, so it must travel as an
  // escape that the reader undoes.
  EXPECT_EQ(body.find('<'), std::string::npos);
  EXPECT_EQ(body.find("\"day\""), std::string::npos);  // the day belongs to the daily board
}

TEST(WebJson, BoardsAndLinesAfterAnId) {
  const std::string boards = web_boards_json({{"Dark Realm", 3, 100, 50}});
  int64_t v = 0;
  EXPECT_TRUE(json_get_int(boards.c_str(), "players", &v) && v == 3);
  EXPECT_TRUE(json_get_int(boards.c_str(), "last_seen", &v) && v == 100);
  EXPECT_TRUE(json_get_int(boards.c_str(), "enrolled", &v) && v == 50);
  // With no boards the array is still present, only empty.
  EXPECT_EQ(web_boards_json({}), "{\"boards\":[]}");

  const std::vector<WebLine> lines = {{8, 1000, "Ann @ X [kerluglint]: <b>hi</b>"}, {9, 1001, "[Lobby] hey"}};
  // The last two arguments are the current time and the id the caller already has. The newest
  // line's id, 9, replaces that 7 in "last".
  const std::string some = web_lines_json(lines, {4, 2, 1}, 1002, 7);
  EXPECT_TRUE(json_get_int(some.c_str(), "last", &v) && v == 9);
  EXPECT_TRUE(json_get_int(some.c_str(), "now", &v) && v == 1002);
  EXPECT_TRUE(json_get_int(some.c_str(), "chatting", &v) && v == 1);
  EXPECT_NE(some.find("\"text\":\"4 online \\u00b7 2 BBSes \\u00b7 1 chatting\""), std::string::npos);
  EXPECT_EQ(some.find('<'), std::string::npos);
  // Pieces carry a colour number and their text; 13 is the colour the page gives the game tag as
  // class c13.
  EXPECT_NE(some.find("{\"c\":13,\"t\":\" [kerluglint]\"}"), std::string::npos);
  const std::string none = web_lines_json({}, {}, 1002, 7);
  EXPECT_TRUE(json_get_int(none.c_str(), "last", &v) && v == 7);  // nothing newer: the same id back
}

}  // namespace
