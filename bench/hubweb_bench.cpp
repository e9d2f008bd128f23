// What the league's page costs the hub: the page, the leaderboard JSON and
// the lobby lines rendered from full records (100 rows of 32-character
// names, 60 boards, an hour of busy lobby), and the entity tag over a page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "api/routes.h"
#include "chat/chat.h"
#include "store/migrations.h"
#include "store/store.h"
#include "web.h"

namespace {

std::string name(const char* prefix, int i) {
  std::string s = prefix + std::to_string(i);
  s.resize(32, 'x');
  return s;
}

WebPage full_page() {
  WebPage page;
  page.now = 1799107200;
  page.board.mode = WEB_DAILY;
  page.board.day = 20270105;
  for (int i = 0; i < WEB_TOP_ROWS; i++)
    page.board.rows.push_back({name("Board ", i % 60), name("Player <&> ", i), 100000000 - i * 977});
  for (int i = 0; i < 60; i++) page.boards.push_back({name("Board ", i), i * 7, page.now - i * 60, page.now - 86400});
  for (int i = 0; i < 200; i++)
    page.lines.push_back({i + 1, page.now - 3000 + i * 15,
                          name("Player ", i) + " @ Board [kerluglint]: a line of chat that runs on a while"});
  page.counts = {120, 60, 14};
  return page;
}

void BM_Page(benchmark::State& state) {
  const WebPage page = full_page();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body = web_page_html(page);
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bytes"] = (double)bytes;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Page);

void BM_PageWithTag(benchmark::State& state) {
  const WebPage page = full_page();
  for (auto _ : state) {
    std::string body = web_page_html(page);
    std::string tag = web_etag(body);
    benchmark::DoNotOptimize(tag);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageWithTag);

void BM_LeaderboardJson(benchmark::State& state) {
  const WebPage page = full_page();
  for (auto _ : state) {
    std::string body = web_leaderboard_json(page.board);
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LeaderboardJson);

void BM_LinesJson(benchmark::State& state) {
  const WebPage page = full_page();
  const std::vector<WebLine> few(page.lines.end() - 3, page.lines.end());
  const std::vector<WebLine>& lines = state.range(0) ? page.lines : few;
  for (auto _ : state) {
    std::string body = web_lines_json(lines, page.counts, page.now, 0);
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinesJson)->Arg(0)->Arg(1);

// --- whole requests through the route table on a SQLite file ----------------

// A league of 40 boards with 50 players each on every board and an hour of
// busy lobby; the clock stands.
struct League {
  std::string dir;
  std::unique_ptr<DbPool> pool;
  HubContext ctx;
  int64_t now_ms = 1799107200000 + 3600000;

  League() {
    char tmpl[] = "/tmp/kerlu-webbench-XXXXXX";
    dir = mkdtemp(tmpl);
    const std::string url = "sqlite:" + dir + "/hub.db";
    DbError err;
    auto first = db_connect(url, &err);
    if (!first || !migrate(*first, &err)) std::abort();
    pool = db_pool(url);
    ctx.pool = pool.get();
    ctx.now_ms = [this] { return now_ms; };
    int64_t first_board_id = -1;
    {
    auto db = pool->lease(&err);
    int events = 0;
    for (int b = 0; b < 40; b++) {
      BoardRecord board;
      board.name = "Board " + std::to_string(b);
      board.secret = std::string(64, 'a');
      board.state = "active";
      board.enrolled_at_ms = now_ms - 86400000;
      store_add_board(*db, board, &err);
      const int64_t id = store_find_board(*db, board.name, &err)->id;
      if (first_board_id < 0) first_board_id = id;
      for (int p = 0; p < 50; p++)
        for (const char* mode : {"story", "daily", "gauntlet"}) {
          ScoreUpload up;
          up.board_id = id;
          up.event_id = std::to_string(++events);
          up.event_id.resize(64, 'e');
          up.game = "kerluglint";
          up.mode = mode;
          up.day = std::string(mode) == "daily" ? 20270105 : 0;
          up.player = name("Player ", p);
          up.score = (p * 7919 + b * 104729) % 1000000;
          up.received_ms = now_ms;
          store_record_score(*db, up, &err);
        }
    }
    }
    lobby(first_board_id);
  }
  // 200 lines said over the last hour by 50 callers on 10 boards, through
  // the lobby's own request path.
  void lobby(int64_t first_board_id) {
    DbError err;
    auto db = pool->lease(&err);
    const int64_t end = now_ms;
    std::map<std::string, int64_t> seqs;
    for (int i = 0; i < 200; i++) {
      ChatRequest r;
      const int caller = i % 50;
      r.board_id = first_board_id + caller % 10;
      r.board = "Board " + std::to_string(caller % 10);
      r.game = "kerluglint";
      r.session = "5e55" + std::to_string(1000000000000 + caller);
      r.op = "message";
      r.seq = ++seqs[r.session];
      r.player = name("Player ", caller);
      r.caller = std::string(63, 'c') + (char)('a' + caller % 6);
      r.caller[0] = (char)('a' + caller / 6 % 6);
      r.location = "chat";
      r.text = "a line of chat that runs on a while, number " + std::to_string(i);
      r.event = "e" + std::to_string(1000000000000000 + i);
      now_ms = end - 3000000 + i * 15000;
      chat_handle(*db, ctx.chat, r, now_ms);
    }
    now_ms = end;
  }

  ~League() {
    pool.reset();
    std::system(("rm -rf " + dir).c_str());
  }

  HubReply get(const std::string& path, const std::string& query, const std::string& inm = "") {
    HubRequest req;
    req.method = "GET";
    req.path = path;
    req.query = query;
    req.target = path + (query.empty() ? "" : "?" + query);
    if (!inm.empty()) req.headers.emplace_back("if-none-match", inm);
    return hub_handle(req, ctx, nullptr);
  }
};

League& league() {
  static League l;
  return l;
}

std::string tag_of(const HubReply& r) {
  for (const auto& [k, v] : r.headers)
    if (k == "ETag") return v;
  return "";
}

// Arg 0: every request rebuilt (as after a score, or in another hub process);
// 1: served from the second-long cache; 2: a refresh answered with 304.
void route(benchmark::State& state, const char* path, const char* query) {
  League& l = league();
  const std::string tag = tag_of(l.get(path, query));
  size_t bytes = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) l.ctx.boards.invalidate_all();
    HubReply r = l.get(path, query, state.range(0) == 2 ? tag : "");
    bytes = r.body.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = (double)bytes;
  state.SetItemsProcessed(state.iterations());
}

void BM_RoutePage(benchmark::State& state) { route(state, "/", "mode=daily"); }
BENCHMARK(BM_RoutePage)->Arg(0)->Arg(1)->Arg(2);
void BM_RoutePageOneBoard(benchmark::State& state) { route(state, "/", "mode=story&bbs=Board+7"); }
BENCHMARK(BM_RoutePageOneBoard)->Arg(0)->Arg(2);
void BM_RouteLeaderboard(benchmark::State& state) { route(state, "/v1/league/leaderboard", "mode=story"); }
BENCHMARK(BM_RouteLeaderboard)->Arg(0)->Arg(1)->Arg(2);
void BM_RouteBoards(benchmark::State& state) { route(state, "/v1/league/boards", ""); }
BENCHMARK(BM_RouteBoards)->Arg(0)->Arg(1)->Arg(2);
void BM_RouteLobby(benchmark::State& state) { route(state, "/v1/league/lobby", "after=0"); }
BENCHMARK(BM_RouteLobby)->Arg(0);
void BM_RouteLobbyNothingNew(benchmark::State& state) { route(state, "/v1/league/lobby", "after=999999"); }
BENCHMARK(BM_RouteLobbyNothingNew)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
