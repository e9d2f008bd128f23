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

// Pacing by the terminal's answers (see kit.h).
struct AnswerPacing {
  bool on = false;        // the terminal answers the probe
  bool silent = false;    // it stopped answering position requests: no more asking
  bool slow = false;      // the answers show a line slower than declared
  bool answered_once = false;
  bool outstanding = false;
  uint64_t sent_total = 0;       // bytes ever sent
  uint64_t confirmed_total = 0;  // of them, before the last answered request
  uint64_t request_total = 0;    // sent_total right after the outstanding request
  uint64_t request_at = 0;
  uint64_t carrying_since = 0;   // when the line began on the unconfirmed bytes
  uint32_t rate = 0;             // bytes a second, from the answers
  int misses = 0;                // requests in a row that got no answer
  bool fast = false;             // an answer has shown the line as fast as declared
  unsigned long answers = 0;
};
AnswerPacing g_pace;
// A request unanswered this long (plus the time its bytes take at the
// slowest rate believable) is taken as lost; a few in a row, or the first
// one, and the terminal counts as one that does not answer.
constexpr uint64_t PACE_ANSWER_WAIT_MS = 5000;
constexpr uint32_t PACE_SLOWEST_RATE = 120;  // 1200 bps
constexpr int PACE_MISSES_TO_GIVE_UP = 3;

// The declared line's bytes a second: the pacing speed, else the drop file's.
uint32_t declared_rate() {
  const uint32_t bps = g_control.pace_bps ? g_control.pace_bps : g_control.line_speed;
  return bps / 10;
}

void pace_request(const KitBackend& b) {
  b.send(b.ctx, KIT_POSITION_REQUEST, sizeof KIT_POSITION_REQUEST - 1);
  g_pace.sent_total += sizeof KIT_POSITION_REQUEST - 1;
  g_pace.outstanding = true;
  g_pace.request_total = g_pace.sent_total;
  g_pace.request_at = kit_now_ms();
}

// A request whose answer is overdue is given up, so a terminal that stops
// answering never holds the frames back for long.
void pace_check_overdue() {
  if (!g_pace.outstanding) return;
  const uint64_t now = kit_now_ms();
  const uint64_t bytes = g_pace.request_total - g_pace.confirmed_total;
  const uint32_t rate = g_pace.rate ? g_pace.rate : PACE_SLOWEST_RATE;
  if (now - g_pace.request_at < PACE_ANSWER_WAIT_MS + 4 * bytes * 1000 / rate) return;
  g_pace.outstanding = false;
  g_pace.confirmed_total = g_pace.request_total;
  g_pace.carrying_since = now;
  if (!g_pace.answered_once || ++g_pace.misses >= PACE_MISSES_TO_GIVE_UP) {
    g_pace.silent = true;
    g_pace.slow = false;
    kit_log("The terminal does not answer position requests; pacing by the line's speed");
  }
}

// The bytes no answer has confirmed that may still be on the way, for a
// terminal that has answered before. Until an answer has shown the line as
// fast as declared, and on a line the answers have shown to be slower, all
// of them: at most about one frame is ever out, so the first screen of a
// slow call already holds the frames behind it back. On a line shown fast,
// what the declared speed cannot have carried yet, and all of them again
// once an answer is later than that speed allows. A terminal that never
// answered is never waited for.
uint64_t pace_backlog() {
  if (g_pace.silent || !g_pace.on || !g_pace.answered_once) return 0;
  const uint64_t unanswered = g_pace.sent_total - g_pace.confirmed_total;
  const uint32_t declared = declared_rate();
  if (g_pace.slow || !g_pace.fast || !declared) return unanswered;
  const uint64_t since = kit_now_ms() - g_pace.carrying_since;
  const uint64_t requested = g_pace.request_total - g_pace.confirmed_total;
  if (g_pace.outstanding && since > requested * 1000 / declared + KIT_PACE_SLOW_EXCESS_MS)
    return unanswered;
  const uint64_t carried = since * declared / 1000;
  return unanswered > carried ? unanswered - carried : 0;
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
  snprintf(line, sizeof line, "\x1b" "7\x1b[24;1H\x1b[0;1;33;41m %s \x1b[0;37;40m\x1b" "8", text);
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
  g_pace = AnswerPacing{};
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
  if (g_pace.sent_total == g_pace.confirmed_total) g_pace.carrying_since = kit_now_ms();
  b.send(b.ctx, bytes, length);
  g_pace.sent_total += length;
  // Never once the exit has begun: an answer must not reach the BBS's prompt.
  if (g_pace.on && !g_pace.silent && !g_pace.outstanding && !g_exiting) pace_request(b);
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
  pace_check_overdue();
  const size_t unanswered = (size_t)pace_backlog();
  if (unanswered > backlog) backlog = unanswered;
  return backlog;
}

uint32_t kit_line_rate() {
  const uint32_t declared = g_control.pace_bps / 10;
  if (!g_pace.slow || g_pace.silent || !g_pace.rate) return declared;
  return declared && declared < g_pace.rate ? declared : g_pace.rate;
}

void kit_pace_by_answers(bool on) {
  g_pace.on = on;
  if (!on) g_pace.outstanding = false;  // an answer still coming is no longer waited for
  // The first request goes out on a quiet line, so its answer soon shows
  // whether this terminal answers at all, before a screen's worth is on
  // the way.
  if (on && !g_pace.silent && !g_pace.outstanding && !g_exiting) {
    g_pace.carrying_since = kit_now_ms();
    pace_request(kit_backend());
  }
}

bool kit_position_request_outstanding() { return g_pace.outstanding; }

void kit_position_answered() {
  if (!g_pace.outstanding) return;
  const uint64_t now = kit_now_ms();
  const uint64_t bytes = g_pace.request_total - g_pace.confirmed_total;
  const uint64_t took = now > g_pace.carrying_since ? now - g_pace.carrying_since : 1;
  g_pace.outstanding = false;
  g_pace.confirmed_total = g_pace.request_total;
  g_pace.carrying_since = now;
  g_pace.answered_once = true;
  g_pace.misses = 0;
  g_pace.answers++;
  const uint32_t declared = declared_rate();
  if (bytes >= KIT_PACE_SAMPLE_MIN_BYTES && declared) {
    // What the declared speed predicts, and what the answer shows.
    const uint64_t predicted = bytes * 1000 / declared;
    const uint32_t sample = (uint32_t)(bytes * 1000 / took);
    if (took > predicted + KIT_PACE_SLOW_EXCESS_MS) {
      g_pace.rate = g_pace.slow && g_pace.rate ? (3 * g_pace.rate + sample) / 4 : sample;
      if (!g_pace.slow) kit_log("The line carries about %u bytes a second, less than declared", sample);
      g_pace.slow = true;
    } else if (!g_pace.slow) {
      g_pace.fast = true;
    } else {
      // A sample as fast as declared: the line has recovered, or it is
      // still slow and this one happened to be quick; both count.
      g_pace.rate = (3 * g_pace.rate + sample) / 4;
      if (bytes >= 4 * KIT_PACE_SAMPLE_MIN_BYTES && g_pace.rate >= declared) {
        g_pace.slow = false;
        g_pace.fast = true;
      }
    }
  }
  // What was sent while the request was out is confirmed by the next one.
  if (g_pace.sent_total > g_pace.confirmed_total && !g_exiting) pace_request(kit_backend());
}

KitPaceState kit_pace_state() {
  return KitPaceState{g_pace.on && !g_pace.silent, g_pace.slow && !g_pace.silent,
                      g_pace.fast && !g_pace.slow, g_pace.rate,
                      g_pace.sent_total - g_pace.confirmed_total, g_pace.answers};
}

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
