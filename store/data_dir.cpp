// Whether this account can use the door's data folder at all: asked once by
// the door before a caller's game and by the sysop's commands before they
// read, so that a folder the account cannot read or write is said plainly
// instead of looking like an empty board or a busy player.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store.h"
#include "store_local.h"
#include "sys.h"

namespace {

bool refuse(char* why, size_t size, const char* path, const char* problem) {
  text_format(why, size, "%s: %s", path, problem);
  return false;
}

// The access this account has (its effective ids, as the door runs).
bool may(const char* path, int want) { return faccessat(AT_FDCWD, path, want, AT_EACCESS) == 0; }

// A data file the door reads, and with `write` appends to: absent is fine,
// anything but a plain file (a link is the door's to replace) is not.
bool file_usable(const char* path, bool write, char* why, size_t size) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT || refuse(why, size, path, strerror(errno));
  if (S_ISLNK(st.st_mode)) return true;
  if (!S_ISREG(st.st_mode)) {
    char problem[96];
    text_format(problem, sizeof problem, "%s, not a plain file", sys_file_kind(st.st_mode));
    return refuse(why, size, path, problem);
  }
  if (!may(path, R_OK | (write ? W_OK : 0))) return refuse(why, size, path, strerror(errno));
  return true;
}

}  // namespace

bool store_data_usable(bool write, char* why, size_t size) {
  const int dir_access = R_OK | X_OK | (write ? W_OK : 0);
  struct stat st;
  // data/ itself may be a link the sysop made (the package's is one).
  if (stat("data", &st) != 0) return refuse(why, size, "data", strerror(errno));
  if (!S_ISDIR(st.st_mode)) {
    char problem[96];
    text_format(problem, sizeof problem, "%s, not a folder", sys_file_kind(st.st_mode));
    return refuse(why, size, "data", problem);
  }
  if (!may("data", dir_access)) return refuse(why, size, "data", strerror(errno));
  // The players' folder must be a real one: the door never follows a link
  // there, so a link in its place would refuse every caller's lock.
  if (lstat("data/players", &st) != 0) {
    if (errno != ENOENT) return refuse(why, size, "data/players", strerror(errno));
  } else if (S_ISLNK(st.st_mode)) {
    return refuse(why, size, "data/players",
                  "a symbolic link; the door never follows one there (put the real folder back)");
  } else if (!S_ISDIR(st.st_mode)) {
    char problem[96];
    text_format(problem, sizeof problem, "%s, not a folder", sys_file_kind(st.st_mode));
    return refuse(why, size, "data/players", problem);
  } else if (!may("data/players", dir_access)) {
    return refuse(why, size, "data/players", strerror(errno));
  }
  return file_usable(NAME_FILE_PATH, write, why, size) &&
         file_usable(SCORE_TABLE_PATH, false, why, size);
}
