// Directory locks shared by all nodes: create to take, remove to release,
// re-check under a break guard to break a stale one.
//
// A lock is only ever a real directory that this program made. Whatever else
// sits at a lock's name (a symbolic link, a file) is reported and left alone:
// the lock code never follows a link and never deletes anything but the
// entries of a directory it has itself moved out of the lock's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys.h"

namespace {

constexpr size_t LOCK_PATH_SIZE = 300;

// A breaker holds its guard only while it checks and deletes.
constexpr int64_t BREAK_GUARD_STALE_SECONDS = 10;

// The name a breaker moves the lock to, inside its guard.
bool moved_name(const char* guard, char* out, size_t size) {
  return text_format(out, size, "%s/lock", guard);
}

bool older_than_check(void* ctx, const char* path) {
  return sys_dir_older_than(path, *static_cast<const int64_t*>(ctx));
}

// The process id in the tail ".<pid>.new" or ".<pid>.old" of a name that a
// process building or removing a lock gives it; 0 for any other tail.
int64_t building_pid(const char* tail) {
  if (tail[0] != '.') return 0;
  char* end = nullptr;
  long pid = strtol(tail + 1, &end, 10);
  if (end == tail + 1 || tail[1] < '0' || tail[1] > '9') return 0;
  if (strcmp(end, ".new") != 0 && strcmp(end, ".old") != 0) return 0;
  return pid;
}

// The lock exists but is not a directory we could have made.
void report_not_a_lock(const char* path) {
  FileStatus st;
  sys_lstat(path, &st);
  sys_report("Lock %s is %s, not a lock directory; it is left alone: remove it by hand", path,
             st.is_link ? "a symbolic link" : "not a directory");
}

}  // namespace

bool sys_remove_dir_entries(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Gone already is fine; a link or a file in its place is not ours.
    return errno == ENOENT;
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  // Entries are removed relative to the directory actually opened, so a name
  // that is a link removes the link itself, never what it points to. A
  // directory inside is left (unlinkat without AT_REMOVEDIR refuses it) and
  // makes the final rmdir fail.
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    unlinkat(fd, e->d_name, 0);
  }
  closedir(d);
  return rmdir(dir) == 0 || errno == ENOENT;
}

bool sys_dir_older_than(const char* path, int64_t stale_seconds) {
  FileStatus st;
  if (!sys_lstat(path, &st) || !st.is_dir) return false;
  return sys_now() - st.mtime > stale_seconds;
}

bool sys_lock_break(const char* path, LockBreakCheck check, void* ctx) {
  char guard[LOCK_PATH_SIZE];
  char moved[LOCK_PATH_SIZE];
  if (!text_format(guard, sizeof guard, "%s.break", path) ||
      !moved_name(guard, moved, sizeof moved)) {
    return false;
  }
  if (mkdir(guard, 0777) != 0) {
    // Someone is breaking this lock right now; their guard lives for
    // microseconds, so an old one was left by a breaker that died (perhaps
    // with the lock it had moved inside).
    if (errno != EEXIST || !sys_dir_older_than(guard, BREAK_GUARD_STALE_SECONDS)) return false;
    sys_remove_dir_entries(moved);
    rmdir(guard);
    if (mkdir(guard, 0777) != 0) return false;
  }
  // Under the guard nobody else removes the lock, so what we check is what
  // we delete: a lock that another breaker has just made again looks fresh.
  // The lock leaves its name in one step (moved into the guard), so a breaker
  // killed at any point leaves either the whole lock or none at its name.
  FileStatus st;
  bool broken = sys_lstat(path, &st) && st.is_dir && check(ctx, path) &&
                rename(path, moved) == 0 && sys_remove_dir_entries(moved);
  if (!broken) sys_remove_dir_entries(moved);  // a lock moved but not cleaned
  rmdir(guard);
  return broken;
}

bool sys_lock_take(const char* path, int attempts, int pause_ms, int64_t stale_seconds) {
  for (int i = 0; i < attempts; ++i) {
    if (mkdir(path, 0777) == 0) return true;
    if (errno != EEXIST) return false;  // no parent, no permission: waiting won't help
    FileStatus st;
    if (sys_lstat(path, &st) && !st.is_dir) {
      report_not_a_lock(path);
      return false;
    }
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

LockTake sys_lock_take_owned(const char* path, const char* owner_name, const char* owner_text) {
  char building[LOCK_PATH_SIZE];
  char owner[LOCK_PATH_SIZE + 64];
  if (!text_format(building, sizeof building, "%s.%ld.new", path, static_cast<long>(sys_pid())) ||
      !text_format(owner, sizeof owner, "%s/%s", building, owner_name)) {
    return LOCK_TAKE_ERROR;
  }
  // A directory of this name was left by an earlier process with our id that
  // died while building; it was never a lock.
  sys_remove_dir_entries(building);
  if (mkdir(building, 0777) != 0) return LOCK_TAKE_ERROR;
  int fd = open(owner, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  bool written = fd >= 0;
  if (fd >= 0) {
    size_t n = strlen(owner_text);
    written = write(fd, owner_text, n) == static_cast<ssize_t>(n);
    close(fd);
  }
  if (!written) {
    // The lock can still be had the plain way, owner file or not.
    sys_remove_dir_entries(building);
    if (mkdir(path, 0777) == 0) return LOCK_TAKE_TAKEN;
    return errno == EEXIST ? LOCK_TAKE_HELD : LOCK_TAKE_ERROR;
  }
  // The finished lock appears under its name in one step, owner included;
  // an existing lock of that name (even an empty one) is never replaced.
  if (renameat2(AT_FDCWD, building, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return LOCK_TAKE_TAKEN;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without atomic no-replace moves: create, then write the
    // owner, as close together as we can.
    if (mkdir(path, 0777) == 0) {
      char final_owner[LOCK_PATH_SIZE + 64];
      if (text_format(final_owner, sizeof final_owner, "%s/%s", path, owner_name) &&
          rename(owner, final_owner) == 0) {
        rmdir(building);
      } else {
        sys_remove_dir_entries(building);
      }
      return LOCK_TAKE_TAKEN;
    }
    err = errno;
  }
  sys_remove_dir_entries(building);
  return err == EEXIST || err == ENOTEMPTY ? LOCK_TAKE_HELD : LOCK_TAKE_ERROR;
}

void sys_lock_sweep(const char* path) {
  char parent[LOCK_PATH_SIZE];
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  if (!slash) {
    text_copy(parent, sizeof parent, ".");
  } else {
    size_t n = static_cast<size_t>(slash - path);
    if (n == 0 || n >= sizeof parent) return;
    memcpy(parent, path, n);
    parent[n] = '\0';
  }
  // A break guard whose breaker died, with the lock it may have moved inside.
  char guard[LOCK_PATH_SIZE];
  char moved[LOCK_PATH_SIZE];
  if (text_format(guard, sizeof guard, "%s.break", path) && moved_name(guard, moved, sizeof moved) &&
      sys_dir_older_than(guard, BREAK_GUARD_STALE_SECONDS)) {
    sys_remove_dir_entries(moved);
    rmdir(guard);
  }
  DIR* d = opendir(parent);
  if (!d) return;
  size_t base_len = strlen(base);
  while (struct dirent* e = readdir(d)) {
    // "<lock>.<pid>.new" or "<lock>.<pid>.old" of a process that has ended.
    const char* name = e->d_name;
    if (strncmp(name, base, base_len) != 0 || name[base_len] != '.') continue;
    int64_t pid = building_pid(name + base_len);
    if (pid <= 0 || pid == sys_pid() || sys_process_alive(pid)) continue;
    char leftover[LOCK_PATH_SIZE];
    if (text_format(leftover, sizeof leftover, "%s/%s", parent, name))
      sys_remove_dir_entries(leftover);
  }
  closedir(d);
}

void sys_lock_remove(const char* path) {
  char leaving[LOCK_PATH_SIZE];
  if (!text_format(leaving, sizeof leaving, "%s.%ld.old", path, static_cast<long>(sys_pid()))) {
    sys_remove_dir_entries(path);
    return;
  }
  sys_remove_dir_entries(leaving);  // left by an earlier process with our id
  // The lock leaves its name in one step; only then is it emptied, so a
  // process killed half-way never leaves an ownerless lock behind.
  FileStatus st;
  if (!sys_lstat(path, &st) || !st.is_dir) return;
  if (rename(path, leaving) == 0) {
    sys_remove_dir_entries(leaving);
  } else {
    sys_remove_dir_entries(path);
  }
}

LockLeftover sys_lock_leftover(const char* path, char* lock, size_t lock_size) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  size_t n = strlen(name);
  constexpr const char GUARD_TAIL[] = ".break";
  constexpr size_t GUARD_TAIL_LEN = sizeof GUARD_TAIL - 1;
  if (n > GUARD_TAIL_LEN && strcmp(name + n - GUARD_TAIL_LEN, GUARD_TAIL) == 0) {
    size_t keep = strlen(path) - GUARD_TAIL_LEN;
    if (keep >= lock_size) return LOCK_LEFTOVER_NONE;
    memcpy(lock, path, keep);
    lock[keep] = '\0';
    return sys_dir_older_than(path, BREAK_GUARD_STALE_SECONDS) ? LOCK_LEFTOVER_DEAD
                                                               : LOCK_LEFTOVER_LIVE;
  }
  // The tail starts at the last dot that is followed by digits and ".new" or ".old".
  for (const char* dot = strchr(name, '.'); dot; dot = strchr(dot + 1, '.')) {
    int64_t pid = building_pid(dot);
    if (pid == 0 || dot == name) continue;
    size_t keep = static_cast<size_t>(dot - path);
    if (keep >= lock_size) return LOCK_LEFTOVER_NONE;
    memcpy(lock, path, keep);
    lock[keep] = '\0';
    if (pid < 0 || pid == sys_pid() || sys_process_alive(pid)) return LOCK_LEFTOVER_LIVE;
    return LOCK_LEFTOVER_DEAD;
  }
  return LOCK_LEFTOVER_NONE;
}

bool sys_lock_break_stale(const char* path, int64_t stale_seconds) {
  if (!sys_dir_older_than(path, stale_seconds)) return false;
  int64_t age = stale_seconds;
  return sys_lock_break(path, older_than_check, &age);
}
