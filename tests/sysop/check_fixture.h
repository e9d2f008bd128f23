// A scratch program folder for the check and new-season tests: data/ made by
// the store's own calls, a snapshot of every file to prove what a command
// left untouched, and helpers that run a command and keep what it printed.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "store.h"
#include "sys.h"
#include "sysop_local.h"
#include "test_files.h"

// What one command printed and returned.
struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
  int err_lines() const {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
  }
};

// A process that stays alive until the test ends it: its id names live
// owners, and it can hold a temporary file the way a writer does.
class LiveProcess {
 public:
  // `hold`: a file the child opens and holds (flock) while it lives.
  explicit LiveProcess(const std::string& hold = "") {
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      if (!hold.empty()) {
        int fd = open(hold.c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      }
      (void)!write(ready[1], "r", 1);
      char c;
      (void)!read(stop[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char c = 0;
    ready_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~LiveProcess() {
    if (stop_ >= 0) close(stop_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }
  int64_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool ready_ = false;
};

// The id of a process that has ended (and been reaped).
inline int64_t ended_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class CheckFolder : public ::testing::Test {
 public:
  void SetUp() override {
    char dir[] = "/tmp/sysop-check-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    if (chdir(old_cwd_) != 0) perror("chdir");
    system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
  }

  // Two players who have played, their names chosen, and an enrollment.
  static void make_played_folder() {
    for (const char* name : {"Alice", "Bob Smith"}) {
      PlayerRecord r;
      record_defaults(&r, name);
      r.stage = 3;
      r.career = name[0] == 'A' ? 1200 : 800;
      r.shards = 40;
      r.up_edge = 2;
      r.gauntlet_best = 5000;
      r.pref_sound = 0;
      r.first_seen = 1700000000;
      ASSERT_EQ(record_save(r), 1);
      NameChoiceHost host = name_choice_store_host("KerluGLINT");
      NameChoiceCaller caller{name, name, 1};
      char chosen[CHOSEN_NAME_SIZE];
      ASSERT_TRUE(name_choose(host, nullptr, caller, chosen, sizeof chosen));
    }
    ASSERT_EQ(mkdir("hub", 0700), 0);
    write_text("hub/sync.json",
               "{\n  \"url\": \"https://hub.example.org\",\n  \"game\": \"kerluglint\",\n"
               "  \"bbs\": \"Test BBS\",\n  \"secret\": \"0123456789abcdef0123456789abcdef\"\n}\n");
    ASSERT_EQ(chmod("hub/sync.json", 0600), 0);
  }

  static std::string path_of(const char* name, const char* ext = "ply") {
    char p[STORE_PATH_SIZE];
    EXPECT_TRUE(record_path(name, ext, p, sizeof p));
    return p;
  }

  static void age(const std::string& p, int seconds) {
    struct timeval tv[2];
    tv[0].tv_sec = static_cast<time_t>(sys_now() - seconds);
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    ASSERT_EQ(lutimes(p.c_str(), tv), 0) << p;
  }

  // Every entry under the folder: its type, mode and contents (or target).
  static std::map<std::string, std::string> snapshot(const std::string& dir = ".") {
    std::map<std::string, std::string> all;
    DIR* d = opendir(dir.c_str());
    if (!d) return all;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      std::string p = dir == "." ? name : dir + "/" + name;
      struct stat st;
      if (lstat(p.c_str(), &st) != 0) continue;
      std::string what = std::to_string(st.st_mode) + " ";
      if (S_ISLNK(st.st_mode)) {
        char target[512];
        ssize_t n = readlink(p.c_str(), target, sizeof target);
        what += "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
      } else if (S_ISDIR(st.st_mode)) {
        auto inside = snapshot(p);
        all.insert(inside.begin(), inside.end());
        what += "dir";
      } else {
        chmod(p.c_str(), st.st_mode | S_IRUSR);
        what += slurp(p);
        chmod(p.c_str(), st.st_mode);
      }
      all[p] = what;
    }
    return all;
  }

  // Runs a sysop command in this process, keeping what it printed.
  static CommandRun run(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "kerluglint";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    CommandRun r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = command(static_cast<int>(argv.size()) - 1, argv.data());
    fflush(stdout);
    fflush(stderr);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
  }
  static CommandRun check(bool repair = false) {
    return run(sysop_check, repair ? std::vector<std::string>{"--check", "--repair"}
                                   : std::vector<std::string>{"--check"});
  }

  std::string dir_;
  char old_cwd_[1024];
  mode_t old_mask_ = 022;
};
