// One game per player at a time: a lock directory beside the player's record,
// holding the owner's process id.
//
// DESIGN
// The lock is built complete (directory and owner file) under a temporary
// name and moved to its name in one step that never replaces an existing
// lock, so a door killed at any point leaves either a whole lock or none: a
// killed door never locks its player out. A lock is broken when its owner
// process has ended, or in any case once the directory is more than six
// hours old; a lock without a readable owner (left by an older version, or
// made on a file system without atomic moves) counts as owned by a live
// process. Breaking re-checks the lock under the break guard
// (sys_lock_break), so two nodes breaking one dead lock at once cannot both
// end up holding it. Release removes the lock only while the owner file
// still names this process: a session that outlived its lock does not delete
// the next session's one. Release too takes the lock away from its name in
// one step before emptying it. Anything but a real directory at the lock's
// name is reported to the sysop and refused, never cleaned.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "store.h"
#include "store_local.h"
#include "sys.h"

namespace {

constexpr const char* OWNER_NAME = "pid";

// The owner's process id from "<dir>/pid", 0 when there is none to read.
int64_t read_owner(const char* dir) {
  char path[STORE_PATH_SIZE + 64];
  if (!text_format(path, sizeof path, "%s/%s", dir, OWNER_NAME)) return 0;
  int fd = sys_open_plain(path, O_RDONLY, true);
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  long pid = 0;
  if (sscanf(text, "%ld", &pid) != 1) pid = 0;
  return pid;
}

int g_node = 0;

bool owner_alive(int64_t pid) { return pid <= 0 || sys_process_alive(pid); }

// Asked again under the break guard: another node may have broken the dead
// lock and taken a fresh one since we looked.
bool still_breakable(void*, const char* dir) {
  return !owner_alive(read_owner(dir)) || sys_dir_older_than(dir, SESSION_LOCK_STALE_SECONDS);
}

void clear(SessionLock* lock) {
  lock->dir[0] = '\0';
  lock->owner_file[0] = '\0';
}

}  // namespace

bool session_lock_take(SessionLock* lock, const char* name) {
  clear(lock);
  char dir[STORE_PATH_SIZE];
  if (!name || strlen(name) > PLAYER_NAME_MAX || !record_path(name, "lock", dir, sizeof dir)) {
    return false;
  }
  return session_lock_take_path(lock, dir);
}

bool session_lock_take_path(SessionLock* lock, const char* dir, bool sweep) {
  clear(lock);
  char owner[sizeof lock->owner_file];
  if (!dir || strlen(dir) >= sizeof lock->dir || !store_make_dirs() ||
      !text_format(owner, sizeof owner, "%s/%s", dir, OWNER_NAME)) {
    return false;
  }
  char text[48];
  if (g_node > 0) {
    text_format(text, sizeof text, "%ld\nnode=%d\n", static_cast<long>(sys_pid()), g_node);
  } else {
    text_format(text, sizeof text, "%ld\n", static_cast<long>(sys_pid()));
  }

  LockTake taken = sys_lock_take_owned(dir, OWNER_NAME, text);
  if (taken == LOCK_TAKE_HELD) {
    FileStatus st;
    if (!sys_lstat(dir, &st)) return false;
    if (!st.is_dir) {
      sys_report("Player lock %s is %s, not a lock directory; that player cannot play until it "
                 "is removed by hand",
                 dir, st.is_link ? "a symbolic link" : "not a directory");
      return false;
    }
    if (!session_lock_break_stale(dir)) return false;
    taken = sys_lock_take_owned(dir, OWNER_NAME, text);  // another node may be quicker
  }
  if (taken != LOCK_TAKE_TAKEN) return false;
  if (sweep) sys_lock_sweep(dir);  // what killed doors of this player left half-built
  text_copy(lock->dir, sizeof lock->dir, dir);
  text_copy(lock->owner_file, sizeof lock->owner_file, owner);
  return true;
}

int64_t session_lock_owner(const char* lock_dir) { return read_owner(lock_dir); }

void session_lock_set_node(int node) { g_node = node > 0 ? node : 0; }

int session_lock_node(const char* lock_dir) {
  char path[STORE_PATH_SIZE + 64];
  if (!text_format(path, sizeof path, "%s/%s", lock_dir, OWNER_NAME)) return 0;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* at = strstr(text, "\nnode=");
  return at ? atoi(at + 6) : 0;
}

bool session_lock_stale(const char* lock_dir) {
  FileStatus st;
  return sys_lstat(lock_dir, &st) && st.is_dir && still_breakable(nullptr, lock_dir);
}

bool session_lock_break_stale(const char* lock_dir) {
  return session_lock_stale(lock_dir) && sys_lock_break(lock_dir, still_breakable, nullptr);
}

void session_lock_release(SessionLock* lock) {
  if (!lock->dir[0]) return;
  int64_t owner = read_owner(lock->dir);
  if (owner <= 0 || owner == sys_pid()) sys_lock_remove(lock->dir);
  clear(lock);
}
