// Directory locks shared by all nodes: create to take, remove to release,
// re-check under a break guard to break a stale one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys.h"

namespace {

constexpr size_t LOCK_PATH_SIZE = 300;

// A breaker holds its guard only while it checks and deletes.
constexpr int64_t BREAK_GUARD_STALE_SECONDS = 10;

// Deletes the plain files inside `dir`, then the directory itself.
bool remove_dir_with_files(const char* dir) {
  DIR* d = opendir(dir);
  if (d) {
    int fd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
  }
  return rmdir(dir) == 0;
}

bool older_than_check(void* ctx, const char* path) {
  return sys_dir_older_than(path, *static_cast<const int64_t*>(ctx));
}

}  // namespace

bool sys_dir_older_than(const char* path, int64_t stale_seconds) {
  FileStatus st;
  if (!sys_stat(path, &st) || !st.is_dir) return false;
  return sys_now() - st.mtime > stale_seconds;
}

bool sys_lock_break(const char* path, LockBreakCheck check, void* ctx) {
  char guard[LOCK_PATH_SIZE];
  if (!text_format(guard, sizeof guard, "%s.break", path)) return false;
  if (mkdir(guard, 0777) != 0) {
    // Someone is breaking this lock right now; their guard lives for
    // microseconds, so an old one was left by a breaker that died.
    if (errno != EEXIST || !sys_dir_older_than(guard, BREAK_GUARD_STALE_SECONDS)) return false;
    rmdir(guard);
    if (mkdir(guard, 0777) != 0) return false;
  }
  // Under the guard nobody else removes the lock, so what we check is what
  // we delete: a lock that another breaker has just made again looks fresh.
  bool broken = check(ctx, path) && remove_dir_with_files(path);
  rmdir(guard);
  return broken;
}

bool sys_lock_take(const char* path, int attempts, int pause_ms, int64_t stale_seconds) {
  for (int i = 0; i < attempts; ++i) {
    if (mkdir(path, 0777) == 0) return true;
    if (errno != EEXIST) return false;  // no parent, no permission: waiting won't help
    FileStatus st;
    if (sys_stat(path, &st) && !st.is_dir) return false;
    if (sys_dir_older_than(path, stale_seconds)) {
      int64_t age = stale_seconds;
      // Broken: try again at once, within this attempt.
      if (sys_lock_break(path, older_than_check, &age) && mkdir(path, 0777) == 0) return true;
    }
    if (i + 1 < attempts) sys_sleep_ms(pause_ms);
  }
  return false;
}

void sys_lock_release(const char* path) { rmdir(path); }
