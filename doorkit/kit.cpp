// The kit's own policy above the backend: the control record, the time limit
// with its warnings, carrier loss turned into one orderly exit, and the exit
// path through before_exit. The raw device work lives in the backend.
#include "kit.h"
#include "kit_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

KitControl g_control;
const KitBackend* g_backend = nullptr;
bool g_exiting = false;

// Time-limit warnings are given once each as the session crosses these marks.
constexpr int WARN_MINUTES[] = {3, 2, 1};
int g_warned_mask = 0;

// After the carrier is gone (or the time is up) the game has this long to
// unwind on its own before the kit ends the session itself, so a forgotten
// loop never pins the node. It is generous so that a busy machine still
// settles the caller's last run before the kit steps in.
constexpr uint64_t HANGUP_GRACE_MS = 2000;
uint64_t g_carrier_lost_at = 0;
bool g_carrier_lost = false;
// The time limit was reached: the line reads as lost to the game so that it
// unwinds the same way, and the exit says "time used up".
bool g_time_up = false;
uint64_t g_time_up_at = 0;

// The caller's line as the game sees it: up, and with time left.
bool line_up(const KitBackend& b) { return !g_time_up && b.carrier(b.ctx); }

// Whether the caller's bytes are still read: not once the time is up (the
// game is unwinding and the keys no longer count), except during the exit
// itself, whose drain takes what the terminal still sends (an audio answer,
// late mouse reports) so that none of it reaches the BBS after the door.
bool reading_input() { return !g_time_up || g_exiting; }

// The pacing budget: what a line of `pace_bps` still has to carry of the
// bytes sent, in thousandths of a bit (an 8N1 byte is 10 bits), so the line
// drains exactly `pace_bps` units per millisecond with no rounding drift.
constexpr uint64_t BUDGET_UNITS_PER_BYTE = 10 * 1000;
uint64_t g_budget_units = 0;
uint64_t g_budget_at = 0;

void budget_drain() {
  uint64_t now = kit_now_ms();
  uint64_t carried = (now - g_budget_at) * g_control.pace_bps;
  g_budget_units = carried >= g_budget_units ? 0 : g_budget_units - carried;
  g_budget_at = now;
}

int64_t seconds_left() {
  if (g_control.time_limit_seconds <= 0) return -1;
  uint64_t used_ms = kit_now_ms() - g_control.start_ms;
  // Past the limit is no time left, never "no limit": a check that comes
  // late (after a long wait) must still end the session.
  const int64_t left = g_control.time_limit_seconds - (int64_t)(used_ms / 1000);
  return left < 0 ? 0 : left;
}

void show_notice(const char* text) {
  if (g_control.notice) {
    g_control.notice(text);
    return;
  }
  char line[160];
  snprintf(line, sizeof line, "\x1b" "7\x1b[24;1H\x1b[0;1;33;41m %s \x1b[0m\x1b" "8", text);
  kit_send(line, strlen(line), false);
}

// Calls that take input already waiting are the hot path of a flood: they
// look at the clock (for the time limit) only every so many calls, and every
// call that finds nothing waiting looks at it anyway.
constexpr unsigned CLOCK_CHECK_EVERY = 64;
unsigned g_light_calls = 0;

// Runs inside every kit call that may wait: signal requests, carrier loss and
// the time limit all become the normal exit path here, never in a handler.
// A light run skips the time limit (and so the clock) most of the time.
void kernel(bool light = false) {
  if (g_exiting) return;
  const KitBackend& b = kit_backend();
  if (b.pending_exit) {
    int code = b.pending_exit(b.ctx);
    if (code >= 0) {
      kit_log("Session ended by signal");
      kit_exit(code, false);
    }
  }
  if (!b.carrier(b.ctx)) {
    uint64_t now = kit_now_ms();
    if (!g_carrier_lost) {
      g_carrier_lost = true;
      g_carrier_lost_at = now;
    }
    // The sysop's console has nobody to unwind for; a caller's line gets a
    // grace period to save and leave through its own loops.
    if (g_control.local_console || now - g_carrier_lost_at >= HANGUP_GRACE_MS)
      kit_exit(KIT_EXIT_CARRIER_LOST, false);
  }
  if (light && ++g_light_calls % CLOCK_CHECK_EVERY != 0) return;
  if (g_time_up) {
    if (kit_now_ms() - g_time_up_at >= HANGUP_GRACE_MS) kit_exit(KIT_EXIT_TIME_UP, false);
    return;
  }
  int64_t left = seconds_left();
  if (left < 0) return;  // no limit
  if (left == 0) {
    // The game sees a dropped line and settles its run; the session then
    // leaves with "time used up" (at the latest after the grace period).
    kit_log("Time limit reached");
    g_time_up = true;
    g_time_up_at = kit_now_ms();
    return;
  }
  for (int i = 0; i < 3; i++) {
    int mark = WARN_MINUTES[i];
    if (left <= mark * 60 && !(g_warned_mask & (1 << i))) {
      // Crossing several marks at once (a short session) warns only once.
      for (int j = i; j < 3; j++)
        if (left <= WARN_MINUTES[j] * 60) g_warned_mask |= 1 << j;
      char text[80];
      int minutes = (int)((left + 59) / 60);
      snprintf(text, sizeof text, "Time is almost up: %d minute%s left.", minutes,
               minutes == 1 ? "" : "s");
      kit_log("Warned caller: %d minute(s) left", minutes);
      show_notice(text);
      break;
    }
  }
}

}  // namespace

KitControl& kit_control() { return g_control; }

void kit_set_backend(const KitBackend* backend) {
  g_backend = backend;
  g_exiting = false;
  g_warned_mask = 0;
  g_carrier_lost = false;
  g_carrier_lost_at = 0;
  g_time_up = false;
  g_time_up_at = 0;
  g_budget_units = 0;
  g_budget_at = 0;
}

const KitBackend& kit_backend() {
  return g_backend ? *g_backend : kit_linux_backend();
}

uint64_t kit_now_ms() {
  const KitBackend& b = kit_backend();
  return b.now_ms(b.ctx);
}

void kit_exit(int errorlevel, bool hang_up) {
  const KitBackend& b = kit_backend();
  if (!g_exiting) {
    g_exiting = true;
    // A caller who is gone turns any exit into "carrier lost", and one whose
    // time ran out into "time used up", so the sysop's log and errorlevel say
    // what really happened.
    if (g_time_up && errorlevel != KIT_EXIT_ERROR) errorlevel = KIT_EXIT_TIME_UP;
    if (!g_control.local_console && !b.carrier(b.ctx) && errorlevel != KIT_EXIT_TIME_UP)
      errorlevel = KIT_EXIT_CARRIER_LOST;
    if (g_control.before_exit) g_control.before_exit();
    if (errorlevel == KIT_EXIT_TIME_UP) {
      static const char msg[] = "\r\nYour time is up. Returning you to the BBS.\r\n";
      kit_send(msg, sizeof msg - 1, false);
    }
    static const char* const reasons[] = {"normal exit", "carrier lost", "error",
                                          "time used up", "inactivity"};
    const char* reason = errorlevel >= 0 && errorlevel <= 4 ? reasons[errorlevel] : "exit";
    kit_log("Exit with errorlevel %d (%s)", errorlevel, reason);
  }
  b.terminate(b.ctx, errorlevel, hang_up);
  // The real backend never comes back; this is only a last resort.
  std::_Exit(errorlevel);
}

bool kit_get_input(KitInputEvent* event, int wait_ms, int flags) {
  (void)flags;
  kernel(true);
  const KitBackend& b = kit_backend();
  if (wait_ms < 0) wait_ms = 0;
  if (reading_input() && b.get_input(b.ctx, event, 0)) return true;  // already waiting
  kernel();
  if (!reading_input()) {
    // The caller's keys no longer count; the game is unwinding.
    b.sleep_ms(b.ctx, wait_ms < 50 ? wait_ms : 50);
    return false;
  }
  if (wait_ms == 0) return false;
  // Long waits are cut into slices so the time limit and signals are seen.
  uint64_t deadline = kit_now_ms() + (uint64_t)wait_ms;
  for (;;) {
    uint64_t now = kit_now_ms();
    int slice = now >= deadline ? 0 : (int)(deadline - now);
    if (slice > 1000) slice = 1000;
    if (b.get_input(b.ctx, event, slice)) return true;
    if (kit_now_ms() >= deadline) return false;
    kernel();
    if (!reading_input() || !b.carrier(b.ctx)) {
      // Nothing more will come; wait out a little of the time instead of
      // letting a careless caller spin.
      b.sleep_ms(b.ctx, slice < 50 ? slice : 50);
      return false;
    }
  }
}

int kit_get_key(bool wait) {
  KitInputEvent ev;
  for (;;) {
    if (kit_get_input(&ev, wait ? 1000 : 0, 1)) {
      if (ev.type == KIT_EVENT_CHAR) return ev.key;
      continue;
    }
    if (!wait || !kit_carrier()) return 0;
  }
}

void kit_send(const char* bytes, size_t length, bool local_echo) {
  (void)local_echo;  // there is no separate local mirror: the caller's stream is the screen
  const KitBackend& b = kit_backend();
  if (!length) return;
  if (g_control.pace_bps) {
    budget_drain();
    g_budget_units += (uint64_t)length * BUDGET_UNITS_PER_BYTE;
  }
  b.send(b.ctx, bytes, length);
}

size_t kit_output_backlog() {
  const KitBackend& b = kit_backend();
  long queued = b.output_queued ? b.output_queued(b.ctx) : -1;
  size_t backlog = queued > 0 ? (size_t)queued : 0;
  if (g_control.pace_bps) {
    budget_drain();
    size_t budget = (size_t)((g_budget_units + BUDGET_UNITS_PER_BYTE - 1) / BUDGET_UNITS_PER_BYTE);
    if (budget > backlog) backlog = budget;
  }
  return backlog;
}

uint32_t kit_line_rate() { return g_control.pace_bps / 10; }

void kit_send_text(const char* text) { kit_send(text, strlen(text), false); }

void kit_send_emulated(const char* text, bool remote) {
  if (remote) kit_send(text, strlen(text), false);
}

int kit_carrier() {
  kernel(true);
  return line_up(kit_backend()) ? 1 : 0;
}

int kit_line_connected() {
  kernel(true);
  const KitBackend& b = kit_backend();
  return b.carrier(b.ctx) ? 1 : 0;
}

void kit_sleep(int ms) {
  if (ms <= 0) return;
  kernel();
  const KitBackend& b = kit_backend();
  b.sleep_ms(b.ctx, ms);
}

void kit_set_status_line(int setting) { (void)setting; }

void kit_log(const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  kit_log_write(line);
}
