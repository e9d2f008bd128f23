// The background launcher: a detached `kerluglint --sync --quiet` (and any
// other background run of the program, such as the score bulletins).
//
// DESIGN
// The child must outlive the door: the BBS hangs up the door's process group
// when the caller leaves, and an upload cut there would have to start over. So
// the launcher forks twice. The middle process starts a new session (no
// controlling terminal, a process group of its own), forks the real child and
// exits at once; the door reaps the middle process straight away, and the
// orphaned child is adopted and reaped by init. No zombie is left behind in
// the door, and the door never waits for the upload itself. Between fork and
// exec only async-signal-safe calls are made, since the door may run other
// threads (the lobby poller). The child gets /dev/null as its standard
// streams and no other descriptor, so the caller's socket never stays open in
// a process that is not the door.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "hub_config.h"
#include "hub_tools.h"
#include "sys.h"

namespace {

constexpr size_t EXE_PATH_SIZE = 1024;
constexpr int SPAWN_MAX_ARGS = 15;

int64_t g_last_launch = 0;
SyncLauncher g_launcher = nullptr;
void* g_launcher_context = nullptr;

// In the grandchild: no descriptor of the door survives but the three streams.
void close_inherited(int max_fd) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  for (int fd = 3; fd < max_fd; ++fd) close(fd);
}

[[noreturn]] void run_child(const char* exe, char* const argv[], int max_fd) {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) _exit(127);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  if (null_fd > 2) close(null_fd);
  close_inherited(max_fd);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(exe, argv);
  _exit(127);
}

}  // namespace

bool spawn_detached(const char* exe_path, const char* const* args) {
  char exe[EXE_PATH_SIZE];
  if (exe_path) {
    size_t len = strlen(exe_path);
    if (len == 0 || len >= sizeof exe) return false;
    memcpy(exe, exe_path, len + 1);
  } else {
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof exe) return false;
    exe[n] = '\0';
  }
  // The argument vector is built before the fork: the child may only make
  // async-signal-safe calls.
  char* argv[SPAWN_MAX_ARGS + 2];
  int argc = 0;
  argv[argc++] = exe;
  for (const char* const* a = args; a && *a; ++a) {
    if (argc > SPAWN_MAX_ARGS) return false;  // more arguments than room
    argv[argc++] = const_cast<char*>(*a);
  }
  argv[argc] = nullptr;
  long open_max = sysconf(_SC_OPEN_MAX);
  int max_fd = (open_max > 0 && open_max < INT_MAX) ? static_cast<int>(open_max) : 1024;

  pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    if (setsid() < 0) _exit(1);
    pid_t child = fork();
    if (child == 0) run_child(exe, argv, max_fd);
    _exit(child < 0 ? 1 : 0);
  }
  // Reap the middle process, which exits at once. ECHILD means someone else
  // reaped it (a SIGCHLD handler of the door): nothing is left either way.
  int status = 0;
  pid_t got;
  while ((got = waitpid(middle, &status, 0)) < 0 && errno == EINTR) {
  }
  return got < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void sync_spawn() {
  static const char* const args[] = {"--sync", "--quiet", nullptr};
  spawn_detached(nullptr, args);
}

void sync_set_launcher(SyncLauncher launcher, void* context) {
  g_launcher = launcher;
  g_launcher_context = context;
}

namespace {
void launch() {
  if (g_launcher) {
    g_launcher(g_launcher_context);
  } else {
    sync_spawn();
  }
}
}  // namespace

void sync_request_now() {
  if (hub_is_configured()) launch();
}

bool sync_request_throttled_at(int64_t now) {
  // A clock set back in time does not hold launches off until it catches up.
  int64_t since = now - g_last_launch;
  if (since >= 0 && since < SYNC_THROTTLE_SECONDS) return false;
  g_last_launch = now;
  if (!hub_is_configured()) return false;
  launch();
  return true;
}

void sync_request_throttled() { sync_request_throttled_at(sys_now()); }
