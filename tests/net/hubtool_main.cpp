// A stand-in for the program entry, for the hub link's end-to-end tests: it
// offers the command line to the hub tools exactly as the entry does, and
// "--door-session" plays the part of a door session that requests a
// background sync at start-up (the launcher re-runs this executable with
// --sync --quiet, as it re-runs kerluglint in production).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hub_tools.h"
#include "sys.h"

namespace {

// Counts this process's children, and those of them that are zombies.
void count_children(int* children, int* zombies) {
  *children = 0;
  *zombies = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return;
  pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = fopen(path, "r");
    if (!f) continue;
    char buf[512] = "";
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char* close_paren = strrchr(buf, ')');
    if (!close_paren) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(close_paren + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != self) continue;
    ++*children;
    if (state == 'Z') ++*zombies;
  }
  closedir(proc);
}

int door_session(double wait_seconds) {
  hub_tools_set_quiet(true);
  sync_request_now();
  printf("spawned\n");
  fflush(stdout);
  int waited_ms = 0;
  while (!sys_file_exists(SYNC_LOG_PATH) && waited_ms < wait_seconds * 1000) {
    sys_sleep_ms(50);
    waited_ms += 50;
  }
  sys_sleep_ms(300);  // time for the child to exit after writing its log
  int children = 0, zombies = 0;
  count_children(&children, &zombies);
  printf("log=%d children=%d zombies=%d\n", sys_file_exists(SYNC_LOG_PATH) ? 1 : 0, children,
         zombies);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sys_make_dir("data");
  int code = hub_tools_dispatch(argc, argv);
  if (code >= 0) return code;
  if (argc == 3 && strcmp(argv[1], "--door-session") == 0) return door_session(atof(argv[2]));
  printf("not a hub tool\n");
  return 3;
}
