// The league page's routes on a real SQLite file and a test clock: the page's
// rows are the JSON's rows for every tab and filter, today's daily board is
// today's, a board filter keeps to its board, entity tags give 304s and change
// with a new score, the assets' caching follows their version, and what a
// client may send is checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <ctime>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "api/routes.h"
#include "chat/chat.h"
#include "json.h"
#include "store/migrations.h"
#include "store/store.h"
#include "web.h"

namespace {

constexpr int64_t DAY_MS = 86400000;
constexpr int64_t JAN5_2027_MS = 1799107200000;  // 2027-01-05 00:00 UTC

struct Row {
  std::string bbs, player;
  int64_t score;
  bool operator==(const Row& o) const { return bbs == o.bbs && player == o.player && score == o.score; }
  friend void PrintTo(const Row& r, std::ostream* os) { *os << r.bbs << "/" << r.player << "/" << r.score; }
};

std::string unescape_html(std::string s) {
  const std::pair<const char*, const char*> refs[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [ref, ch] : refs)
    for (size_t at = s.find(ref); at != std::string::npos; at = s.find(ref, at + 1)) s.replace(at, strlen(ref), ch);
  return s;
}

std::vector<Row> page_rows(const std::string& page) {
  static const std::regex row(
      "<div class=\"row c\\d+\"><span class=\"rank\">\\d+</span><span class=\"player\">([^<]*)</span>"
      "<span class=\"bbs\">([^<]*)</span><span class=\"score\">([0-9,]+)</span></div>");
  std::vector<Row> out;
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) {
    std::string digits = (*it)[3];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    out.push_back({unescape_html((*it)[2]), unescape_html((*it)[1]), std::stoll(digits)});
  }
  return out;
}

bool json_row(void* context, const char* object) {
  char bbs[64], player[64];
  int64_t score = 0;
  if (!json_get_string(object, "bbs", bbs, sizeof bbs) || !json_get_string(object, "player", player, sizeof player) ||
      !json_get_int(object, "score", &score))
    return false;
  static_cast<std::vector<Row>*>(context)->push_back({bbs, player, score});
  return true;
}

std::vector<Row> json_rows(const std::string& body) {
  std::vector<Row> out;
  json_scan_objects(body.c_str(), "scores", json_row, &out);
  return out;
}

class WebRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kerlu-webroutes-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string url = "sqlite:" + dir_ + "/hub.db";
    DbError err;
    auto first = db_connect(url, &err);
    ASSERT_TRUE(first && migrate(*first, &err)) << err.message;
    pool_ = db_pool(url);
    ctx_.pool = pool_.get();
    ctx_.now_ms = [this] { return now_ms_; };
  }
  void TearDown() override {
    pool_.reset();
    std::system(("rm -rf " + dir_).c_str());
  }

  int64_t board(const std::string& name, const char* state = "active") {
    DbError err;
    auto db = pool_->lease(&err);
    BoardRecord b;
    b.name = name;
    b.secret = std::string(64, 'a');
    b.state = state;
    b.enrolled_at_ms = now_ms_ - DAY_MS;
    EXPECT_TRUE(store_add_board(*db, b, &err)) << err.message;
    return store_find_board(*db, name, &err)->id;
  }

  void score(int64_t board_id, const std::string& player, const std::string& mode, int64_t points) {
    DbError err;
    auto db = pool_->lease(&err);
    ScoreUpload up;
    up.board_id = board_id;
    up.event_id = std::to_string(++events_);
    up.event_id.resize(64, 'e');
    up.game = "kerluglint";
    up.mode = mode;
    const time_t t = (time_t)(now_ms_ / 1000);
    struct tm tm {};
    gmtime_r(&t, &tm);
    up.day = mode == "daily" ? (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday : 0;
    up.player = player;
    up.score = points;
    up.received_ms = now_ms_;
    ASSERT_EQ(store_record_score(*db, up, &err), ScoreOutcome::Stored) << err.message;
    ctx_.boards.invalidate(up.game + "|" + up.mode);  // as the upload's handler does
  }

  HubReply get(const std::string& target, const std::string& if_none_match = "") {
    HubRequest req;
    req.method = "GET";
    req.target = target;
    const size_t q = target.find('?');
    req.path = target.substr(0, q);
    req.query = q == std::string::npos ? "" : target.substr(q + 1);
    if (!if_none_match.empty()) req.headers.emplace_back("if-none-match", if_none_match);
    req.peer = "127.0.0.1";
    return hub_handle(req, ctx_, nullptr);
  }

  static std::string header(const HubReply& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return "";
  }

  // One request of a door's lobby poller, straight to the lobby.
  ChatReply chat(int64_t board_id, const std::string& board, const std::string& session,
                 const std::string& player, const std::string& location, const std::string& text = "") {
    DbError err;
    auto db = pool_->lease(&err);
    ChatRequest r;
    r.board_id = board_id;
    r.board = board;
    r.game = "kerluglint";
    r.session = session;
    r.op = text.empty() ? "poll" : "message";
    r.seq = ++seqs_[session];
    r.player = player;
    r.caller = std::string(64, session[0]);
    r.location = location;
    r.text = text;
    r.event = std::to_string(++events_) + std::string(31, 'e');
    return chat_handle(*db, ctx_.chat, r, now_ms_);
  }

  std::string dir_;
  std::map<std::string, int64_t> seqs_;
  std::unique_ptr<DbPool> pool_;
  HubContext ctx_;
  int64_t now_ms_ = JAN5_2027_MS + 3600000;
  int events_ = 0;
};

TEST_F(WebRoutes, ThePagesRowsAreTheJsonsRowsForEveryTabAndFilter) {
  const int64_t a = board("Dark Realm"), b = board("<b>Evil</b>"), c = board("Quiet Place");
  const int64_t boards[] = {a, b, c};
  for (int i = 0; i < 130; i++) {
    // Ties between boards and players on purpose: the order must still agree.
    score(boards[i % 3], "Player " + std::to_string(i), "story", 1000 + (i * 37) % 400);
    score(boards[(i + 1) % 3], "\"><img src=x onerror=" + std::to_string(i), "gauntlet", 50 + i % 7);
  }
  score(a, "Early Bird", "daily", 999);
  now_ms_ -= DAY_MS;
  score(a, "Yesterday", "daily", 5000);  // yesterday's daily is not today's board
  now_ms_ += DAY_MS;

  struct Case {
    const char* query;
    size_t rows;  // how many the board shows
  };
  const Case cases[] = {
      {"mode=story", 100},           {"mode=gauntlet", 100},          {"mode=daily", 1},
      {"mode=story&bbs=dark+realm", 44}, {"mode=gauntlet&bbs=%3Cb%3EEvil%3C%2Fb%3E", 44},
      {"mode=daily&bbs=Quiet%20Place", 0}, {"mode=story&bbs=Nobody", 0}, {"", 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    const HubReply page = get(std::string("/?") + k.query);
    const HubReply json = get(std::string("/v1/league/leaderboard?") + k.query);
    ASSERT_EQ(page.status, 200);
    ASSERT_EQ(json.status, 200);
    const std::vector<Row> shown = page_rows(page.body), sent = json_rows(json.body);
    EXPECT_EQ(shown.size(), k.rows);
    EXPECT_TRUE(shown == sent);
    for (size_t i = 1; i < shown.size(); i++) EXPECT_GE(shown[i - 1].score, shown[i].score);
    const std::string bbs = web_query_value(k.query, "bbs");
    for (const Row& r : shown) EXPECT_TRUE(bbs.empty() || name_key(r.bbs) == name_key(bbs)) << r.bbs;
  }
  // The daily tab is today's: the earlier day's higher score is not on it.
  EXPECT_EQ(page_rows(get("/?mode=daily").body), (std::vector<Row>{{"Dark Realm", "Early Bird", 999}}));
  // The same rows as the doors' own leaderboard, which they cache and show.
  const std::vector<Row> door = json_rows(get("/v1/leaderboard?game=kerluglint&mode=story").body);
  const std::vector<Row> ours = json_rows(get("/v1/league/leaderboard?mode=story").body);
  ASSERT_GE(door.size(), ours.size());
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), door.begin()));
}

TEST_F(WebRoutes, TagsGiveNotModifiedUntilTheNextScore) {
  const int64_t a = board("Dark Realm");
  score(a, "Ann", "story", 10);
  for (const char* target : {"/", "/?mode=daily", "/v1/league/leaderboard?mode=story", "/v1/league/boards"}) {
    SCOPED_TRACE(target);
    const HubReply first = get(target);
    const std::string tag = header(first, "ETag");
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(header(first, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(first, "Content-Security-Policy"), WEB_CSP);
    const HubReply again = get(target, tag);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(get(target, "\"stale\"").status, 200);
  }
  const std::string before = header(get("/"), "ETag");
  score(a, "Bob", "story", 20);
  const HubReply after = get("/", before);
  EXPECT_EQ(after.status, 200);  // a new score is a new page at once
  EXPECT_NE(after.body.find(">Bob<"), std::string::npos);
  EXPECT_NE(header(after, "ETag"), before);
}

TEST_F(WebRoutes, AtMidnightTheDailyTabIsTheNewDaysAtOnce) {
  const int64_t a = board("Dark Realm");
  now_ms_ = JAN5_2027_MS - 400;  // 23:59:59.6 on the 4th
  score(a, "Late Owl", "daily", 300);
  for (const char* target : {"/?mode=daily", "/v1/league/leaderboard?mode=daily"}) {
    SCOPED_TRACE(target);
    now_ms_ = JAN5_2027_MS - 400;
    ASSERT_NE(get(target).body.find("Late Owl"), std::string::npos);
    now_ms_ = JAN5_2027_MS + 100;  // well within the cache's second, but a new day
    const std::string body = get(target).body;
    EXPECT_EQ(body.find("Late Owl"), std::string::npos);
    EXPECT_TRUE(body.find("Tue Jan 5 2027") != std::string::npos || body.find("\"day\":20270105") != std::string::npos);
  }
}

TEST_F(WebRoutes, OnlyActiveBoardsAreListedWithTheirPlayers) {
  const int64_t a = board("Dark Realm");
  board("Awaiting", "pending");
  board("Shut", "disabled");
  score(a, "Ann", "story", 10);
  score(a, "ann", "gauntlet", 10);  // the same player in another case
  score(a, "Bob", "daily", 10);
  const std::string body = get("/v1/league/boards").body;
  EXPECT_EQ(body.find("Awaiting"), std::string::npos);
  EXPECT_EQ(body.find("Shut"), std::string::npos);
  int64_t players = 0, enrolled = 0;
  ASSERT_TRUE(json_get_int(body.c_str(), "players", &players));
  ASSERT_TRUE(json_get_int(body.c_str(), "enrolled", &enrolled));
  EXPECT_EQ(players, 2);
  EXPECT_EQ(enrolled, (now_ms_ - DAY_MS) / 1000);
  const std::string page = get("/").body;
  EXPECT_NE(page.find("<option value=\"Dark Realm\">Dark Realm</option>"), std::string::npos);
  EXPECT_EQ(page.find("Awaiting"), std::string::npos);
}

TEST_F(WebRoutes, AssetsAreKeptByVersionAndRequestsAreChecked) {
  struct Asset {
    const char* path;
    std::string_view body;
    const char* type;
  };
  for (const Asset& a : {Asset{"/league.js", web_script(), "text/javascript; charset=utf-8"},
                         Asset{"/league.css", web_style(), "text/css; charset=utf-8"},
                         Asset{"/favicon.svg", web_icon(), "image/svg+xml"}}) {
    SCOPED_TRACE(a.path);
    const HubReply named = get(std::string(a.path) + "?v=" + web_asset_version(a.body));
    EXPECT_EQ(named.body, a.body);
    EXPECT_EQ(named.content_type, a.type);
    EXPECT_EQ(header(named, "Cache-Control"), "public, max-age=31536000, immutable");
    const HubReply other = get(std::string(a.path) + "?v=old");
    EXPECT_EQ(header(other, "Cache-Control"), "no-cache");
    EXPECT_EQ(get(a.path, header(named, "ETag")).status, 304);
  }
  const std::pair<const char*, int> checks[] = {
      {"/?mode=nope", 404},
      {"/v1/league/leaderboard?mode=weekly", 404},
      {"/v1/league/lobby?after=-1", 400},
      {"/v1/league/lobby?after=12abc", 400},
      {"/v1/league/lobby?after=9999999999999999999", 400},
      {"/v1/league/lobby?after=", 200},
      {"/v1/league/lobby?after=41", 200},
      {"/v1/league/lobby", 200},
  };
  for (const auto& [target, status] : checks) EXPECT_EQ(get(target).status, status) << target;
  int64_t last = 0;
  ASSERT_TRUE(json_get_int(get("/v1/league/lobby?after=41").body.c_str(), "last", &last));
  EXPECT_EQ(last, 41);  // nothing newer: the client's id comes back
}

struct Line {
  int64_t id;
  std::string text;
};

bool json_line(void* context, const char* object) {
  char text[128];
  int64_t id = 0;
  if (!json_get_int(object, "id", &id) || !json_get_string(object, "text", text, sizeof text)) return false;
  static_cast<std::vector<Line>*>(context)->push_back({id, text});
  return true;
}

std::vector<Line> json_lines(const std::string& body) {
  std::vector<Line> out;
  json_scan_objects(body.c_str(), "lines", json_line, &out);
  return out;
}

TEST_F(WebRoutes, TheLobbyShowsItsPublicLinesOfTheLastHourAndTheDoorsCounts) {
  const int64_t a = board("Dark Realm"), b = board("Elsewhere");
  const std::string ann = "a1a1a1a1a1a1a1a1", bob = "b2b2b2b2b2b2b2b2";
  chat(a, "Dark Realm", ann, "Ann", "chat");
  chat(b, "Elsewhere", bob, "Bob <i>", "playing");
  chat(a, "Dark Realm", ann, "Ann", "chat", "hello <b>all</b> & welcome");
  const ChatReply help = chat(a, "Dark Realm", ann, "Ann", "chat", "/help");  // answered to Ann alone
  const std::string long_text(150, 'x');
  chat(b, "Elsewhere", bob, "Bob <i>", "playing", "long " + long_text);  // goes on over two lines
  seqs_.erase(bob);  // a new session of Bob's door: its first poll
  now_ms_ += CHAT_COUNTS_MS;  // past the counts' lifetime: this poll recounts
  const ChatReply door = chat(b, "Elsewhere", bob + "00", "Bob <i>", "playing");

  const std::vector<Line> all = json_lines(get("/v1/league/lobby?after=0").body);
  std::vector<std::string> texts;
  for (const Line& l : all) texts.push_back(l.text);
  auto said = [&](const std::string& part) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  EXPECT_EQ(said("Ann @ Dark Realm [kerluglint]: hello <b>all</b> & welcome"), 1);
  EXPECT_EQ(said("Bob <i> @ Elsewhere [kerluglint]: long xxx"), 1);
  EXPECT_GE(said(" xxx"), 1);  // the second half, which begins with a space
  // Exactly what a door on another board is sent (its first poll gets the
  // recent talk); /help's answer went to Ann's session only and is kept off.
  EXPECT_EQ(texts, door.lines);
  size_t private_lines = 0;
  for (const std::string& l : help.lines)
    if (std::find(door.lines.begin(), door.lines.end(), l) == door.lines.end()) private_lines++;
  EXPECT_GT(private_lines, 0u);
  for (size_t i = 1; i < all.size(); i++) EXPECT_LT(all[i - 1].id, all[i].id);
  // The doors' own counts.
  const std::string body = get("/v1/league/lobby").body;
  int64_t players = -1, bbses = -1, chatting = -1;
  ASSERT_TRUE(json_get_int(body.c_str(), "players", &players) && json_get_int(body.c_str(), "bbses", &bbses) &&
              json_get_int(body.c_str(), "chatting", &chatting));
  EXPECT_EQ((std::vector<int64_t>{players, bbses, chatting}), (std::vector<int64_t>{door.players, door.bbses, door.chatting}));
  EXPECT_EQ((std::vector<int64_t>{players, bbses, chatting}), (std::vector<int64_t>{2, 2, 1}));
  // After an id: only what came later, and the highest id to ask after next.
  ASSERT_GE(all.size(), 2u);
  const std::vector<Line> later = json_lines(get("/v1/league/lobby?after=" + std::to_string(all[0].id)).body);
  ASSERT_EQ(later.size(), all.size() - 1);
  EXPECT_EQ(later.front().id, all[1].id);
  int64_t last = 0;
  ASSERT_TRUE(json_get_int(get("/v1/league/lobby?after=" + std::to_string(all[0].id)).body.c_str(), "last", &last));
  EXPECT_EQ(last, all.back().id);
  // The page shows the same lines, as text.
  const std::string page = get("/").body;
  EXPECT_NE(page.find("data-after=\"" + std::to_string(all.back().id) + "\""), std::string::npos);
  EXPECT_NE(page.find("<span class=\"c15\">: hello &lt;b&gt;all&lt;/b&gt; &amp; welcome</span>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("id=\"counts\">2 online \xc2\xb7 2 BBSes \xc2\xb7 1 chatting<"), std::string::npos);
  // An hour on, the lines are gone from the page and the JSON.
  now_ms_ += WEB_LOBBY_WINDOW_S * 1000 + 1000;
  EXPECT_TRUE(json_lines(get("/v1/league/lobby?after=0").body).empty());
  EXPECT_NE(get("/").body.find("id=\"nolines\">"), std::string::npos);
}

}  // namespace
