// The bulletins' write pass for a board of 20 and of 10,000 players: when no
// page changed (three table reads, six renders, six compares: most saves)
// and when all six files are rewritten (a new day's stamp: the worst case,
// each file_replace flushing to disk). The door runs it on the caller's
// thread, so it must stay a small pause.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bulletin_local.h"
#include "sys.h"

namespace {

struct Board {
  char dir[40] = "/tmp/bulletin-bench-XXXXXX";
  char old_cwd[1024];
  explicit Board(int players) {
    if (!mkdtemp(dir) || !getcwd(old_cwd, sizeof old_cwd) || chdir(dir) != 0) abort();
    sys_make_dir("data");
    const std::string today = std::to_string(sys_utc_today());
    std::string table;
    for (int i = 0; i < players; ++i) {
      table += "Player number " + std::to_string(i) + "\t" + std::to_string(i * 13 % 9973) + "\t" +
               std::to_string(i % 700) + "\t" + std::to_string(i % 500) + "\t3\t0\t" + today + "\n";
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

void BM_PassNothingChanged(benchmark::State& state) {
  Board board(static_cast<int>(state.range(0)));
  const int64_t now = sys_now();
  BulletinPass pass;
  bulletins_write_all(now, 1, &pass);
  for (auto _ : state) {
    if (!bulletins_write_all(now, 1, &pass) || pass.written != 0) state.SkipWithError("pass");
  }
}
BENCHMARK(BM_PassNothingChanged)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassAllSixRewritten(benchmark::State& state) {
  Board board(static_cast<int>(state.range(0)));
  int64_t now = sys_now();
  BulletinPass pass;
  for (auto _ : state) {
    now += 86400;  // a new day: every page's stamp changes
    if (!bulletins_write_all(now, 1, &pass) || pass.written != BULLETIN_FILES)
      state.SkipWithError("pass");
  }
}
BENCHMARK(BM_PassAllSixRewritten)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
