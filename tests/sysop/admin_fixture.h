// The sysop's player commands under test: a scratch data folder (the store's
// fixture), the command run with its arguments, and what it printed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <map>

#include "../store/store_fixture.h"
#include "admin_local.h"

struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

class AdminTest : public StoreTest {
 public:
  using Command = int (*)(int, char**, FILE*, FILE*);

  static CommandRun run(Command command, std::vector<std::string> args) {
    std::vector<char*> argv;
    args.insert(args.begin(), "kerluglint");
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* out_text = nullptr;
    char* err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    FILE* out = open_memstream(&out_text, &out_size);
    FILE* err = open_memstream(&err_text, &err_size);
    CommandRun r;
    r.code = command(static_cast<int>(args.size()), argv.data(), out, err);
    fclose(out);
    fclose(err);
    r.out.assign(out_text, out_size);
    r.err.assign(err_text, err_size);
    free(out_text);
    free(err_text);
    return r;
  }

  // Every entry under `dir` by path: a file's bytes, "<dir>", or where a
  // link points. Two snapshots compare equal when nothing was changed.
  static std::map<std::string, std::string> snapshot(const std::string& dir = "data") {
    std::map<std::string, std::string> all;
    DIR* d = opendir(dir.c_str());
    if (!d) return all;
    while (const dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        char target[512];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        all[path] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
      } else if (S_ISDIR(st.st_mode)) {
        all[path] = "<dir>";
        for (auto& [p, text] : snapshot(path)) all[p] = text;
      } else {
        all[path] = slurp(path);
      }
    }
    closedir(d);
    return all;
  }

  // A record as a game save writes it, then given fixed stamps.
  static void make_player(const PlayerRecord& r, int32_t last_seen = 1700000000) {
    ASSERT_EQ(record_save(r), 1);
    std::string path = path_of(r.name);
    std::string text = slurp(path);
    size_t at = text.find("last_seen=");
    ASSERT_NE(at, std::string::npos);
    write_text(path, text.substr(0, at) + "last_seen=" + std::to_string(last_seen) + "\n");
  }
};
