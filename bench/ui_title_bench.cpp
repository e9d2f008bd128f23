// What the title screen costs while a caller just sits on it: the time to
// draw and flush one animation frame, and, over a real socket with the door
// kit's Linux transport, the share of one core the door spends between
// keys and the bytes per second the idle animation sends. Reported, never
// asserted.
//
// BM_TitleIdle runs the real title loop (real clock, the transport's poll()
// waits) for the given number of seconds against a caller thread that only
// reads; the door's own thread CPU time is measured from its first frame
// after a one-second warm-up to its last, so the opening full paint is not
// counted.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "counting_kit.h"
#include "input.h"
#include "kit.h"
#include "screen.h"
#include "store.h"
#include "transport.h"
#include "ui.h"

namespace {

uint64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// One idle title frame: the whole picture drawn into the grid and the
// difference flushed, the animation one step further each time.
void BM_TitleFrame(benchmark::State& state) {
  CountingKit kit;
  input_reset();
  screen_take_over();
  PlayerRecord record;
  record_defaults(&record, "Benchmark Player");
  TitleState title;
  title_draw(title, record);
  screen_flush();
  kit.bytes = 0;
  for (auto _ : state) {
    title.frame++;
    title_draw(title, record);
    screen_flush();
  }
  state.counters["bytes_per_frame"] = benchmark::Counter((double)kit.bytes / (double)state.iterations());
  state.counters["bytes_per_s_at_110ms"] =
      benchmark::Counter((double)kit.bytes / (double)state.iterations() * 1000.0 / TITLE_STEP_MS);
}
BENCHMARK(BM_TitleFrame);

// What the idle loop samples after each frame.
struct IdleProbe {
  std::atomic<uint64_t>* received;
  std::chrono::steady_clock::time_point start;
  bool warm = false;
  std::chrono::steady_clock::time_point t0, t1;
  uint64_t cpu0 = 0, cpu1 = 0, bytes0 = 0, bytes1 = 0;
  int frame0 = 0, frame1 = 0;
};

void probe_frame(void* context, const TitleState& state) {
  auto* p = static_cast<IdleProbe*>(context);
  auto now = std::chrono::steady_clock::now();
  if (!p->warm) {
    if (now - p->start < std::chrono::seconds(1)) return;
    p->warm = true;
    p->t0 = now;
    p->cpu0 = thread_cpu_ns();
    p->bytes0 = p->received->load();
    p->frame0 = state.frame;
  }
  p->t1 = now;
  p->cpu1 = thread_cpu_ns();
  p->bytes1 = p->received->load();
  p->frame1 = state.frame;
}

void BM_TitleIdle(benchmark::State& state) {
  const int seconds = (int)state.range(0);
  for (auto _ : state) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
      state.SkipWithError("socketpair failed");
      return;
    }
    char error[128];
    TransportSetup setup;
    setup.kind = TRANSPORT_SOCKET;
    setup.socket_fd = pair[0];
    if (!transport_open(setup, error, sizeof error)) {
      state.SkipWithError(error);
      return;
    }
    kit_set_backend(nullptr);
    kit_control() = KitControl{};
    kit_control().line_speed = 38400;
    input_reset();
    screen_take_over();

    // The caller: reads everything and counts it. Closing its end after the
    // measured time is a hang-up, which ends the title loop.
    std::atomic<uint64_t> received{0};
    std::thread caller([&] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(pair[1], buf, sizeof buf);
        if (n <= 0) break;
        received += (uint64_t)n;
      }
    });
    std::thread timer([&] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      shutdown(pair[1], SHUT_RDWR);
    });

    IdleProbe probe;
    probe.received = &received;
    probe.start = std::chrono::steady_clock::now();
    title_set_observer(probe_frame, &probe);
    PlayerRecord record;
    record_defaults(&record, "Benchmark Player");
    title_run(record);
    title_set_observer(nullptr, nullptr);

    timer.join();
    caller.join();
    close(pair[0]);
    close(pair[1]);

    double wall_s = std::chrono::duration<double>(probe.t1 - probe.t0).count();
    if (!probe.warm || wall_s <= 0) {
      state.SkipWithError("the title loop ended before the warm-up was over");
      return;
    }
    double cpu_s = (double)(probe.cpu1 - probe.cpu0) / 1e9;
    state.SetIterationTime(wall_s);
    state.counters["cpu_pct_of_core"] = benchmark::Counter(100.0 * cpu_s / wall_s);
    state.counters["bytes_per_s"] = benchmark::Counter((double)(probe.bytes1 - probe.bytes0) / wall_s);
    state.counters["frames_per_s"] = benchmark::Counter((double)(probe.frame1 - probe.frame0) / wall_s);
  }
}
BENCHMARK(BM_TitleIdle)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
