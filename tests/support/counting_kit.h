// A door-kit backend for benchmarks: counts the bytes that would reach the
// caller, keeps nothing, and runs a virtual clock that moves when the code
// under measurement waits or sleeps, so measured loops never really sleep.
#pragma once

#include <cstdint>

#include "kit.h"

struct CountingKit {
  uint64_t bytes = 0;
  uint64_t clock = 1;
  KitBackend backend;

  CountingKit() {
    backend.ctx = this;
    backend.get_input = [](void* ctx, KitInputEvent*, int wait_ms) {
      static_cast<CountingKit*>(ctx)->clock += (uint64_t)(wait_ms > 0 ? wait_ms : 0);
      return false;
    };
    backend.send = [](void* ctx, const char*, size_t n) {
      static_cast<CountingKit*>(ctx)->bytes += n;
    };
    backend.carrier = [](void*) { return 1; };
    backend.sleep_ms = [](void* ctx, int ms) {
      static_cast<CountingKit*>(ctx)->clock += (uint64_t)ms;
    };
    backend.now_ms = [](void* ctx) { return static_cast<CountingKit*>(ctx)->clock; };
    backend.terminate = [](void*, int, bool) {};
    kit_control() = KitControl{};
    kit_control().line_speed = 38400;
    kit_set_backend(&backend);
  }
  ~CountingKit() { kit_set_backend(nullptr); }
  CountingKit(const CountingKit&) = delete;
  CountingKit& operator=(const CountingKit&) = delete;
};
