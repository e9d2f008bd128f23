// Whole-file replacement, file status and directories.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys.h"

void sys_report_file(const char* line);  // report.cpp

namespace {

constexpr size_t TMP_PATH_SIZE = 300;

bool write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes the directory that holds `path`, so the rename itself survives a
// power loss. Best effort: the new file is already in place and whole, and
// reporting failure now would tell the caller the old file is still there.
void sync_parent_dir(const char* path) {
  char dir[TMP_PATH_SIZE];
  const char* slash = strrchr(path, '/');
  if (!slash) {
    text_copy(dir, sizeof dir, ".");
  } else if (slash == path) {
    text_copy(dir, sizeof dir, "/");
  } else {
    size_t n = static_cast<size_t>(slash - path);
    if (n >= sizeof dir) return;
    memcpy(dir, path, n);
    dir[n] = '\0';
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Opens "<path>.tmp" for this writer alone. Two processes replacing the same
// file at once would otherwise write into one temporary file and move a
// mixture into place; the second waits on the first's flock instead. After
// the wait the name may already have been moved away (or removed), so the
// descriptor is kept only if it is still the file of that name.
int open_temporary(const char* tmp) {
  for (int tries = 0; tries < 100; ++tries) {
    // O_NOFOLLOW: a planted symlink named like our temporary file must not
    // redirect the write elsewhere.
    // O_NONBLOCK: a FIFO planted there fails at once (ENXIO) or is opened
    // and then refused below as not a plain file, never waited on.
    int fd = open(tmp, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO && unlink(tmp) == 0) continue;  // a FIFO nobody reads
    if (fd < 0) return -1;
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    if (rc == 0 && fstat(fd, &held) == 0 && stat(tmp, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // A second name for the file (a hard link planted in its place) would
      // have us truncate a file elsewhere: drop this name and start afresh.
      if (S_ISREG(held.st_mode) && held.st_nlink == 1) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        return fd;
      }
      unlink(tmp);
      close(fd);
      continue;
    }
    close(fd);
    if (rc != 0) return -1;
  }
  return -1;
}

}  // namespace

bool file_replace(const char* path, const char* text, size_t length) {
  char tmp[TMP_PATH_SIZE];
  if (!path || !*path || !text_format(tmp, sizeof tmp, "%s.tmp", path)) return false;

  int fd = open_temporary(tmp);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, 0) == 0 && write_all(fd, text, length) && fsync(fd) == 0;
  // The move happens while we still hold the temporary file's lock: a writer
  // waiting for it must not start refilling this file before it has moved.
  if (ok && rename(tmp, path) != 0) ok = false;
  if (!ok) unlink(tmp);
  // After fsync, close has nothing left to report that the data needs.
  close(fd);
  if (!ok) return false;
  sync_parent_dir(path);
  return true;
}

bool file_replace(const char* path, const char* text) {
  return file_replace(path, text, text ? strlen(text) : 0);
}

bool sys_stat(const char* path, FileStatus* status) {
  *status = FileStatus{};
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  status->exists = true;
  status->is_dir = S_ISDIR(st.st_mode);
  status->mtime = static_cast<int64_t>(st.st_mtime);
  status->size = static_cast<int64_t>(st.st_size);
  return true;
}

bool sys_lstat(const char* path, FileStatus* status) {
  *status = FileStatus{};
  struct stat st;
  if (!path || lstat(path, &st) != 0) return false;
  status->exists = true;
  status->is_dir = S_ISDIR(st.st_mode);
  status->is_link = S_ISLNK(st.st_mode);
  status->mtime = static_cast<int64_t>(st.st_mtime);
  status->size = static_cast<int64_t>(st.st_size);
  return true;
}

bool sys_file_exists(const char* path) {
  FileStatus st;
  return sys_stat(path, &st) && !st.is_dir;
}

bool sys_make_dir(const char* path) {
  if (mkdir(path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  FileStatus st;
  return sys_stat(path, &st) && st.is_dir;
}

bool sys_make_real_dir(const char* path) {
  if (mkdir(path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  FileStatus st;
  return sys_lstat(path, &st) && st.is_dir;
}

bool sys_make_dir_new(const char* path) { return mkdir(path, 0777) == 0; }

bool sys_remove_file(const char* path) {
  if (unlink(path) == 0) return true;
  return errno == ENOENT;
}

const char* sys_file_kind(unsigned mode) {
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

namespace {

// A node reads the same files again and again: one line per file (until
// another file is reported) keeps the sysop log readable.
void report_not_plain(const char* path, const char* kind) {
  static char last[TMP_PATH_SIZE] = "";
  if (strcmp(last, path) == 0) return;
  text_cut(last, sizeof last, path, sizeof last - 1);
  char line[512];
  snprintf(line, sizeof line, "%s is %s, not a plain file; the door neither reads nor writes it "
           "(remove it by hand)", path, kind);
  sys_report_file(line);
}

}  // namespace

int sys_open_plain(const char* path, int flags, bool no_follow, unsigned mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK makes the open of a FIFO return at once (reading: always;
  // writing: ENXIO when nobody reads it) and keeps a device's open from
  // waiting for a carrier; the file's kind is then asked of the descriptor.
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0),
                static_cast<mode_t>(mode));
  if (fd < 0) {
    if (errno == ENXIO) {
      // A FIFO opened for writing with no reader.
      report_not_plain(path, "a FIFO");
      errno = EINVAL;
    }
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (!S_ISDIR(st.st_mode)) {
      report_not_plain(path, sys_file_kind(st.st_mode));
    }
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

FILE* sys_fopen_plain(const char* path, bool no_follow) {
  int fd = sys_open_plain(path, O_RDONLY, no_follow);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

namespace {

// Opens the temporary file and takes a writer's hold on it without waiting.
// -1 when it is gone, is not a plain file of that name, or a writer holds it.
int hold_temporary(const char* tmp, TmpState* state, int64_t min_age_seconds) {
  *state = TMP_KEEP;
  int fd = open(tmp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) *state = TMP_GONE;
    return -1;
  }
  struct stat held, named;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
      lstat(tmp, &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino ||
      sys_now() - static_cast<int64_t>(held.st_mtime) <= min_age_seconds) {
    close(fd);
    return -1;
  }
  *state = TMP_ORPHANED;
  return fd;
}

}  // namespace

TmpState sys_tmp_state(const char* tmp_path, int64_t min_age_seconds) {
  TmpState state;
  int fd = hold_temporary(tmp_path, &state, min_age_seconds);
  if (fd >= 0) close(fd);
  return state;
}

bool sys_tmp_remove_orphan(const char* tmp_path, int64_t min_age_seconds) {
  TmpState state;
  int fd = hold_temporary(tmp_path, &state, min_age_seconds);
  if (fd < 0) return false;
  // Removed while held: a writer that opened the name meanwhile finds, once
  // it gets the hold, that the name no longer leads to its file, and retries.
  bool removed = unlink(tmp_path) == 0;
  close(fd);
  return removed;
}
