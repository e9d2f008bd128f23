// Start-up chores of the entry that run before the door kit (see startup.h).
#include "startup.h"

#include "sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Strips the switch prefix the kit accepts: "-", "/" or "--".
const char* switch_word(const char* a) {
  if (a[0] != '-' && a[0] != '/') return nullptr;
  const char* w = a + 1;
  if (a[0] == '-' && *w == '-') w++;
  return w;
}

bool ends_with_door32(const char* name) {
  size_t n = strlen(name);
  return n >= 10 && strcasecmp(name + n - 10, "door32.sys") == 0;
}

}  // namespace

int find_drop_file_arg(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i++) {
    const char* w = switch_word(argv[i]);
    if (w && (strcasecmp(w, "D") == 0 || strcasecmp(w, "DROPFILE") == 0)) return i + 1;
  }
  return -1;
}

namespace {

// A relative -D path names the same file after a change of directory.
void make_drop_file_absolute(int argc, char** argv) {
  int at = find_drop_file_arg(argc, argv);
  if (at > 0 && argv[at][0] != '/') {
    static char absolute[1024];
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd)) {
      int len = snprintf(absolute, sizeof absolute, "%s/%s", cwd, argv[at]);
      if (len > 0 && len < (int)sizeof absolute) argv[at] = absolute;
    }
  }
}

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

void move_to_program_dir(int argc, char** argv) {
  // A board's folder: the BBS started the door where its enrollment lies.
  struct stat st;
  if (stat("hub/sync.json", &st) == 0 && S_ISREG(st.st_mode)) return;
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  if (n <= 0 || n >= (ssize_t)sizeof exe) return;  // failed, or cut short
  exe[n] = '\0';
  char* sep = strrchr(exe, '/');
  if (!sep) return;
  // The program itself lies here, as a file or a link to it (how a sysop
  // puts one installed program into each board's folder): this is its folder.
  // Anything else of that name (a folder, another program) is not.
  if (same_file(sep + 1, exe)) return;
  if (sep == exe)
    sep[1] = '\0';  // the root stays a root
  else
    *sep = '\0';
  if (same_file(".", exe)) return;  // already in the program's own folder
  make_drop_file_absolute(argc, argv);
  if (chdir(exe) != 0) return;
}

int take_word_switch(int* argc, char** argv, const char* name, bool with_value,
                     const char** value) {
  int found = 0;
  int out = 1;
  for (int i = 1; i < *argc; i++) {
    if (strcmp(argv[i], name) == 0) {
      if (with_value) {
        if (i + 1 >= *argc) return -1;
        if (value) *value = argv[++i];
      }
      found = 1;
      continue;
    }
    argv[out++] = argv[i];
  }
  *argc = out;
  argv[out] = nullptr;
  return found;
}

bool move_to_named_dir(int argc, char** argv, const char* dir) {
  make_drop_file_absolute(argc, argv);
  return chdir(dir) == 0;
}

void prepare_door32_drop_file(int argc, char** argv, char* written) {
  written[0] = '\0';
  int at = find_drop_file_arg(argc, argv);
  if (at < 0) return;
  FILE* in = sys_fopen_plain(argv[at]);
  if (!in) return;
  if (!ends_with_door32(argv[at])) {
    fclose(in);
    return;
  }
  char line1[64], line2[64];
  if (!fgets(line1, sizeof line1, in) || !fgets(line2, sizeof line2, in)) {
    fclose(in);
    return;
  }
  int kind = atoi(line1);
  int handle = atoi(line2);
  if (handle >= 0 && kind != 0) {  // a live remote connection: leave it alone
    fclose(in);
    return;
  }
  char name[64];
  snprintf(name, sizeof name, "od%ddoor32.sys", (int)getpid());
  // A fresh file of our own: a link or a file planted under this name is
  // removed (the name itself, never what it points to), never written through.
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST && unlink(name) == 0)
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    if (fd >= 0) close(fd);
    fclose(in);
    return;
  }
  rewind(in);
  char piece[256];
  int line = 0;
  bool ok = true;
  while (fgets(piece, sizeof piece, in)) {
    line++;
    const char* text = piece;
    if ((line <= 2 && handle < 0) || line == 3) text = "0\n";
    if (fputs(text, out) == EOF) ok = false;
  }
  fclose(in);
  if (fclose(out) != 0) ok = false;
  if (!ok) {
    // A half-written copy would describe the wrong caller; use the original.
    remove(name);
    return;
  }
  static char copy_name[64];
  snprintf(copy_name, sizeof copy_name, "%s", name);
  argv[at] = copy_name;
  snprintf(written, 64, "%s", name);
}
