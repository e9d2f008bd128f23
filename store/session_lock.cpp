// One game per player at a time: a lock directory beside the player's record,
// holding the owner's process id.
//
// DESIGN
// Creating the directory is the only atomic step. A lock is broken when its
// owner process has ended, or in any case once the directory is more than six
// hours old; a lock without a readable owner counts as owned by a live
// process, since its owner may be between creating the directory and writing
// the file. Breaking re-checks the lock under the break guard
// (sys_lock_break), so two nodes breaking one dead lock at once cannot both
// end up holding it. Release removes the lock only while the owner file
// still names this process: a session that outlived its lock does not delete
// the next session's one.
#include <cstdio>
#include <cstring>

#include "store.h"
#include "store_local.h"
#include "sys.h"

namespace {

// The owner's process id from "<dir>/pid", 0 when there is none to read.
int64_t read_owner(const char* dir) {
  char path[STORE_PATH_SIZE + 64];
  if (!text_format(path, sizeof path, "%s/pid", dir)) return 0;
  FILE* f = fopen(path, "re");
  if (!f) return 0;
  long pid = 0;
  if (fscanf(f, "%ld", &pid) != 1) pid = 0;
  fclose(f);
  return pid;
}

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
  char owner[sizeof lock->owner_file];
  if (!name || strlen(name) > PLAYER_NAME_MAX || !store_make_dirs() ||
      !record_path(name, "lock", dir, sizeof dir) ||
      !text_format(owner, sizeof owner, "%s/pid", dir)) {
    return false;
  }

  if (!sys_make_dir_new(dir)) {
    FileStatus st;
    if (!sys_stat(dir, &st) || !st.is_dir) return false;
    bool alive = owner_alive(read_owner(dir));
    if (alive && !sys_dir_older_than(dir, SESSION_LOCK_STALE_SECONDS)) return false;
    if (!sys_lock_break(dir, still_breakable, nullptr)) return false;
    if (!sys_make_dir_new(dir)) return false;  // another node was quicker
  }

  text_copy(lock->dir, sizeof lock->dir, dir);
  text_copy(lock->owner_file, sizeof lock->owner_file, owner);
  char text[32];
  text_format(text, sizeof text, "%ld\n", static_cast<long>(sys_pid()));
  file_replace(owner, text);  // the lock is held even if this fails
  return true;
}

void session_lock_release(SessionLock* lock) {
  if (!lock->dir[0]) return;
  int64_t owner = read_owner(lock->dir);
  if (owner <= 0 || owner == sys_pid()) {
    sys_remove_file(lock->owner_file);
    sys_lock_release(lock->dir);
  }
  clear(lock);
}
