// `kerluglint --who`: the players in the door right now, read from the live
// session locks in data/players (a lock whose owner process runs), with the
// node each door said it runs on and since when (the lock's time).
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin_local.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

struct Playing {
  std::string name;  // shown form; the lock's file name when no record names it
  int node;
  int64_t since;
};

// The record beside the lock names the player; a first visit has none yet.
std::string player_of(const std::string& stem) {
  PlayerRecord r;
  record_defaults(&r, "");
  std::string path = stem + ".ply";
  FileStatus st;
  if (sys_lstat(path.c_str(), &st) && !st.is_link && !st.is_dir &&
      record_load_file(&r, path.c_str()) && r.name[0]) {
    char shown[ADMIN_SHOWN_SIZE];
    admin_shown_name(r.name, shown, sizeof shown);
    return shown;
  }
  char shown[STORE_PATH_SIZE * 4];
  text_printable(shown, sizeof shown, (stem + ".lock").c_str());
  return std::string("(new player: ") + shown + ")";
}

}  // namespace

int admin_who(int argc, char**, FILE* out, FILE* err) {
  if (argc != 2) {
    fputs("Usage: kerluglint --who\n", err);
    return 2;
  }
  DIR* d = opendir("data/players");
  std::vector<Playing> playing;
  if (d) {
    std::vector<std::string> locks;
    while (const dirent* e = readdir(d)) {
      size_t n = strlen(e->d_name);
      if (n > 5 && strcmp(e->d_name + n - 5, ".lock") == 0) locks.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& lock : locks) {
      std::string dir = "data/players/" + lock;
      FileStatus st;
      int64_t pid = session_lock_owner(dir.c_str());
      // A lock whose owner ended is a leftover (see --check), not a player.
      if (!sys_lstat(dir.c_str(), &st) || !st.is_dir || pid <= 0 || !sys_process_alive(pid) ||
          session_lock_stale(dir.c_str())) {
        continue;
      }
      std::string stem = dir.substr(0, dir.size() - 5);
      playing.push_back({player_of(stem), session_lock_node(dir.c_str()), st.mtime});
    }
  }
  std::sort(playing.begin(), playing.end(), [](const Playing& a, const Playing& b) {
    return a.node != b.node ? a.node < b.node : a.name < b.name;
  });
  if (playing.empty()) {
    fputs("Nobody is playing right now.\n", out);
    return 0;
  }
  fprintf(out, "%-5s %-8s %s\n", "Node", "Since", "Player");
  for (const Playing& p : playing) {
    char node[16], since[16];
    if (p.node > 0) {
      text_format(node, sizeof node, "%d", p.node);
    } else {
      text_copy(node, sizeof node, "-");
    }
    int64_t t = p.since % 86400;
    text_format(since, sizeof since, "%02d:%02d", static_cast<int>(t / 3600),
                static_cast<int>(t / 60 % 60));
    fprintf(out, "%-5s %-8s %s\n", node, since, p.name.c_str());
  }
  fprintf(out, "%zu in the door (times UTC).\n", playing.size());
  return 0;
}

int sysop_who(int argc, char** argv) { return admin_who(argc, argv, stdout, stderr); }
