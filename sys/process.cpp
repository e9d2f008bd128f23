// Process liveness for the locks that record their owner's process id.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <unistd.h>

#include "sys.h"

namespace {

// A zombie has ended; only its exit status waits for its parent. Its lock is
// as dead as its session.
bool is_zombie(pid_t pid) {
  char path[64];
  if (!text_format(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid))) return false;
  FILE* f = fopen(path, "re");
  if (!f) return false;
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  // "pid (comm) S ...": the command may itself hold ") ", so take the last one.
  const char* close_paren = strrchr(buf, ')');
  return close_paren && close_paren[1] == ' ' && close_paren[2] == 'Z';
}

}  // namespace

bool sys_process_alive(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  pid_t p = static_cast<pid_t>(pid);
  if (kill(p, 0) == 0) return !is_zombie(p);
  // EPERM: the process exists but belongs to someone else. It is alive.
  return errno == EPERM;
}

int64_t sys_pid() { return static_cast<int64_t>(getpid()); }
