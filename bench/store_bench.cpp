// A record save rewrites the whole score table under its lock; with a
// board of 10,000 players it must still feel instant (well under 50 ms).
// Reading the table for the Hall of Fame is measured alongside.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "store.h"

namespace {

constexpr int PLAYERS = 10000;

// A scratch board in /tmp with a table of `PLAYERS` lines; the current
// directory moves there for the run, as the door's does.
struct Board {
  char dir[32] = "/tmp/store-bench-XXXXXX";
  char old_cwd[1024];
  Board() {
    if (!mkdtemp(dir) || !getcwd(old_cwd, sizeof old_cwd) || chdir(dir) != 0) abort();
    PlayerRecord r;
    record_defaults(&r, "Seed");
    record_save(r);  // makes data/ and the table
    std::string table;
    for (int i = 0; i < PLAYERS; ++i) {
      table += "Player number " + std::to_string(i) + "\t" + std::to_string(i * 13 % 9973) +
               "\t0\t" + std::to_string(i % 500) + "\t3\t0\t20261216\n";
    }
    FILE* f = fopen("data/scores.tsv", "wb");
    fwrite(table.data(), 1, table.size(), f);
    fclose(f);
  }
  ~Board() {
    if (chdir(old_cwd) != 0) perror("chdir");
    system((std::string("rm -rf ") + dir).c_str());
  }
};

void BM_SaveRecordWith10000Players(benchmark::State& state) {
  Board board;
  PlayerRecord r;
  record_defaults(&r, "Bench Player");
  for (auto _ : state) {
    ++r.career;
    if (record_save(r) != 1) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveRecordWith10000Players)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadCareerBoardOf10000Players(benchmark::State& state) {
  Board board;
  ScoreEntry top[15];
  for (auto _ : state) benchmark::DoNotOptimize(score_table_read(top, 15, SCORE_CAREER));
}
BENCHMARK(BM_ReadCareerBoardOf10000Players)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
