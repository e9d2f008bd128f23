// Wall clock, UTC calendar days and the pauses between lock attempts.
#include <cerrno>
#include <ctime>

#include "sys.h"

namespace {

constexpr int32_t FALLBACK_DATE = 20260101;

const char* const WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool utc_fields(int64_t seconds, struct tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return gmtime_r(&t, out) != nullptr;
}

WallClock g_wall_clock = nullptr;
void* g_wall_clock_context = nullptr;

}  // namespace

int64_t sys_now() {
  if (g_wall_clock) return g_wall_clock(g_wall_clock_context);
  return static_cast<int64_t>(time(nullptr));
}

void sys_set_wall_clock(WallClock clock, void* context) {
  g_wall_clock = clock;
  g_wall_clock_context = context;
}

int32_t sys_utc_date(int64_t seconds) {
  struct tm tm;
  if (!utc_fields(seconds, &tm)) return FALLBACK_DATE;
  return static_cast<int32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

int32_t sys_utc_today() { return sys_utc_date(sys_now()); }

bool sys_utc_date_label(int64_t seconds, char* out, size_t size) {
  struct tm tm;
  if (!utc_fields(seconds, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 ||
      tm.tm_mon > 11) {
    return text_copy(out, size, "today");
  }
  return text_format(out, size, "%s %s %d", WEEKDAYS[tm.tm_wday], MONTHS[tm.tm_mon], tm.tm_mday);
}

bool sys_utc_today_label(char* out, size_t size) { return sys_utc_date_label(sys_now(), out, size); }

void sys_sleep_ms(int ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
