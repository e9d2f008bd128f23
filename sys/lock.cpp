// Directory locks shared by all nodes: create to take, remove to release,
// move aside and re-check to break a stale one.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys.h"

namespace {

constexpr size_t LOCK_PATH_SIZE = 300;

std::atomic<unsigned> g_aside_counter{0};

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

bool older_than_check(void* ctx, const char* aside) {
  return sys_dir_older_than(aside, *static_cast<const int64_t*>(ctx));
}

}  // namespace

bool sys_dir_older_than(const char* path, int64_t stale_seconds) {
  FileStatus st;
  if (!sys_stat(path, &st) || !st.is_dir) return false;
  return sys_now() - st.mtime > stale_seconds;
}

bool sys_lock_break(const char* path, LockBreakCheck check, void* ctx) {
  char aside[LOCK_PATH_SIZE];
  unsigned n = ++g_aside_counter;
  if (!text_format(aside, sizeof aside, "%s.broken.%lld.%u", path,
                   static_cast<long long>(sys_pid()), n)) {
    return false;
  }
  // RENAME_NOREPLACE: a directory renamed onto an existing empty directory
  // would silently replace it, which here would mean deleting someone's lock.
  if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) != 0) return false;
  if (check(ctx, aside)) return remove_dir_with_files(aside);
  // We moved a lock that another node took a moment ago: give it back.
  if (renameat2(AT_FDCWD, aside, AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
    // A third node took the lock in between; the moved one cannot return
    // without deleting that one, so it is discarded.
    remove_dir_with_files(aside);
  }
  return false;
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
