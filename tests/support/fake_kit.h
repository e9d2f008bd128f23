// A fake door-kit backend for unit tests: records every byte sent to the
// caller and feeds scripted input on a virtual clock, so timing rules are
// checked exactly and instantly.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "kit.h"

// Thrown by the fake's terminate so kit_exit never returns in a test.
struct FakeKitExit {
  int code;
};

struct FakeKit {
  struct Arrival {
    uint64_t at_ms;
    KitInputEvent event;
  };

  uint64_t now = 1000000;  // virtual monotonic clock
  std::string sent;        // every byte sent to the caller
  std::deque<Arrival> script;
  uint64_t hangup_at = UINT64_MAX;  // carrier drops at this virtual time
  int exit_code = -1;
  int get_input_calls = 0;

  // Installs this fake as the kit backend and resets the control record to a
  // remote session (line speed 38400) unless the sysop's local console is
  // asked for.
  void install(bool local = false);
  void uninstall();

  // Bytes that arrive after `delay_ms` from the time of the last scripted
  // arrival (or from now when the script is empty): queue("\x1b[A") types at
  // once, queue("[A", 1000) a second later.
  void queue(const std::string& bytes, uint64_t delay_ms = 0);
  // An extended key (scan code) from the local keyboard.
  void queue_scan(unsigned char scan, uint64_t delay_ms = 0);
  void hang_up_after(uint64_t delay_ms) { hangup_at = now + delay_ms; }

  std::string take_sent() {
    std::string s;
    s.swap(sent);
    return s;
  }

 private:
  uint64_t last_arrival() const { return script.empty() ? now : script.back().at_ms; }
  KitBackend backend_;
};
