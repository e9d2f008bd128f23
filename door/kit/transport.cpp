// Linux transports (placeholder: stdio only until the full kit lands).
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kit_local.h"

namespace {
bool stdio_get(void*, KitInputEvent* ev, int wait_ms) {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  unsigned char c;
  if (read(0, &c, 1) != 1) return false;
  ev->type = KIT_EVENT_CHAR;
  ev->key = c;
  return true;
}
void stdio_send(void*, const char* b, size_t n) { (void)!write(1, b, n); }
int stdio_carrier(void*) { return 1; }
void stdio_sleep(void*, int ms) { usleep((useconds_t)ms * 1000); }
uint64_t mono(void*) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}
void term(void*, int code, bool) { std::_Exit(code); }
const KitBackend g_stdio{nullptr, stdio_get, stdio_send, stdio_carrier, stdio_sleep, mono, term, nullptr};
}  // namespace

const KitBackend& kit_linux_backend() { return g_stdio; }
void kit_log_write(const char* line) { fprintf(stderr, "%s\n", line); }
void od_parse_cmd_line_cons(int, char**) {}
void kit_start() {}
