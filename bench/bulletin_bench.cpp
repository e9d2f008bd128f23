// The bulletins' write pass for a board of 20 and of 10,000 players: when no
// page changed (three table reads, six renders, six compares: most saves)
// and when all six files are rewritten (a new day's stamp: the worst case,
// each file_replace flushing to disk). The door runs it in a background
// child; what the caller pays is measured as a record save with 10,000
// players: alone, with the pass run in place (what a save cost when the door
// wrote the pages itself), and with the door's service starting the child.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bulletin_local.h"
#include "sys.h"
#include "hub_tools.h"
#include "sysop.h"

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

// ---- a save as the caller pays for it -----------------------------------------

int64_t g_now = 0;
int64_t bench_clock(void*) { return g_now; }

// Every save is a minute after the last: each one starts a pass (the worst
// case; a real session starts at most one a minute).
void save_loop(benchmark::State& state, bool pass_in_place) {
  PlayerRecord r;
  record_defaults(&r, "Bench Player");
  BulletinPass pass;
  for (auto _ : state) {
    ++r.career;
    g_now += 61;
    if (record_save(r) != 1) state.SkipWithError("save failed");
    if (pass_in_place) bulletins_write_all(g_now, 1, &pass);
  }
}

void BM_SaveWith10000Players(benchmark::State& state) {
  Board board(10000);
  save_loop(state, false);
}
BENCHMARK(BM_SaveWith10000Players)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveWith10000PlayersAndThePassInPlace(benchmark::State& state) {
  Board board(10000);
  save_loop(state, true);
}
BENCHMARK(BM_SaveWith10000PlayersAndThePassInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KERLU_DOOR_EXE
// The door's binary started for real; a link of that name in the board's
// folder keeps the child there, as the door's own folder does.
bool spawn_door_pass(void*) {
  static const char* const args[] = {"--bulletins", "--quiet", "data/door.log", "1", nullptr};
  return spawn_detached(KERLU_DOOR_EXE, args);
}

void BM_SaveWith10000PlayersAndTheBulletinService(benchmark::State& state) {
  Board board(10000);
  if (symlink(KERLU_DOOR_EXE, "kerluglint") != 0) state.SkipWithError("link");
  bulletins_set_runner(spawn_door_pass, nullptr);
  g_now = sys_now();
  bulletins_session_start_with(bench_clock, nullptr);
  save_loop(state, false);
  bulletins_session_end();
  bulletins_set_runner(nullptr, nullptr);
  // After the timed loop: the children write in the board's folder, so the
  // last of them finishes before it is removed (bounded; never hangs).
  for (int quiet = 0, i = 0; quiet < 5 && i < 200; ++i) {
    FileStatus st;
    quiet = sys_stat(BULLETIN_LOCK, &st) ? 0 : quiet + 1;
    usleep(100 * 1000);
  }
  FileStatus st;
  if (!sys_stat("data/bulletins/story.ans", &st)) state.SkipWithError("no child wrote the pages");
}
BENCHMARK(BM_SaveWith10000PlayersAndTheBulletinService)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);
#endif

}  // namespace
BENCHMARK_MAIN();
