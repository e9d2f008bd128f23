// What the league's page costs the hub: the page, the leaderboard JSON and
// the lobby lines rendered from full records (100 rows of 32-character
// names, 60 boards, an hour of busy lobby), and the entity tag over a page.
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK_MAIN();
