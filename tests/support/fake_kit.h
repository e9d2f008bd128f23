// A fake door-kit backend for unit tests: records every byte sent to the
// caller and feeds scripted input on a virtual clock, so timing rules are
// checked exactly and instantly.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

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
  // Milliseconds the clock moves at every reading, as a real clock moves
  // while the code between two readings runs (0: only waits move it).
  uint64_t ms_per_clock_read = 0;
  std::string sent;        // every byte sent to the caller
  std::deque<Arrival> script;
  uint64_t hangup_at = UINT64_MAX;  // carrier drops at this virtual time
  int exit_code = -1;
  int get_input_calls = 0;

  // Every send as it happened: when (virtual time) and how many bytes.
  struct Send {
    uint64_t at_ms;
    size_t bytes;
  };
  std::vector<Send> sends;

  // A caller's line of this speed (bits per second, 8N1) behind the device:
  // what it has not carried yet is the device's queue. 0: an instant line
  // whose queue the device cannot report.
  uint32_t line_bps = 0;
  // The line sits behind buffers the device never shows (a relay, a modem
  // gateway): the device reports an empty queue while the line still has
  // `line_queue()` to carry.
  bool line_hidden = false;
  // The caller's terminal answers each cursor-position request ("\e[6n") as
  // a real one does: once the request has come through the line, and
  // `answer_delay_ms` later (the way back).
  bool answers_position = false;
  uint64_t answer_delay_ms = 5;
  unsigned long position_requests = 0;  // requests seen
  // The line's queue now, and when it will have carried everything sent so far.
  size_t line_queue() const;
  uint64_t line_idle_at() const { return line_done_at_; }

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
  // Bytes that arrive at `at_ms`, in time order among what is scripted.
  void arrive_at(uint64_t at_ms, const std::string& bytes);

  std::string take_sent() {
    std::string s;
    s.swap(sent);
    return s;
  }

 private:
  friend void fake_kit_record_send(FakeKit&, size_t);
  uint64_t last_arrival() const { return script.empty() ? now : script.back().at_ms; }
  // The line carries bytes one after another; this is when the last sent byte
  // is through, in thousandths of a millisecond.
  uint64_t line_done_at_us_ = 0;
  uint64_t line_done_at_ = 0;
  KitBackend backend_;
};
