// The platform layer with real files and real processes: whole-file
// replacement and its failures, directory locks between processes, stale-lock
// breaking, process liveness, UTC dates and bounded text.
#include "test_files.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kill_points.h"
#include "sys.h"

namespace {

constexpr uid_t NOBODY = 65534;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/sys-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { system(("chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static void age(const std::string& p, int seconds) {
    // On the clock the lock code reads (sys_now, whole seconds of time()),
    // which can lag gettimeofday by a tick across a second boundary: an age
    // set from gettimeofday could read a second younger than asked.
    struct timeval tv[2];
    tv[0].tv_sec = static_cast<time_t>(sys_now() - seconds);
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    ASSERT_EQ(utimes(p.c_str(), tv), 0);
  }
  std::string dir_;
};

// Runs `body` in a child process and returns its exit status (or -1).
template <typename F>
int in_child(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- whole-file replacement ------------------------------------------------

using FileReplace = TempDir;

// ---- plain files only --------------------------------------------------------

using PlainOpen = TempDir;

std::vector<std::string> g_reported;
void note_report(const char* line) { g_reported.emplace_back(line); }

TEST_F(PlainOpen, OnlyAPlainFileOpensAndNothingElseIsWaitedOn) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // nobody at the other end
  ASSERT_EQ(mkfifo(path("fifo2").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
  { std::ofstream(path("plain")) << "text\n"; }
  ASSERT_EQ(symlink("plain", path("link").c_str()), 0);
  struct Case {
    const char* name;
    int flags;
    bool no_follow;
    int err;  // 0: opens
    bool reported;
  };
  const Case cases[] = {
      {"plain", O_RDONLY, true, 0, false},
      {"plain", O_WRONLY | O_APPEND | O_CREAT, true, 0, false},
      {"link", O_RDONLY, false, 0, false},
      {"link", O_RDONLY, true, ELOOP, false},
      {"fifo", O_RDONLY, false, EINVAL, true},
      {"fifo2", O_WRONLY | O_APPEND | O_CREAT, true, EINVAL, true},
      {"fifo2", O_RDONLY, true, EINVAL, false},  // said once, not at every read
      {"dir", O_RDONLY, true, EISDIR, false},
      {"none", O_RDONLY, true, ENOENT, false},
  };
  sys_set_file_reporter(note_report);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.flags == O_RDONLY ? " read" : " append"));
    g_reported.clear();
    int fd = sys_open_plain(path(c.name).c_str(), c.flags, c.no_follow, 0600);
    if (c.err == 0) {
      ASSERT_GE(fd, 0) << strerror(errno);
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "handed back blocking";
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.err) << strerror(errno);
    }
    if (c.reported) {
      ASSERT_EQ(g_reported.size(), 1u);
      EXPECT_EQ(g_reported[0], path(c.name) +
                                   " is a FIFO, not a plain file; the door neither reads nor "
                                   "writes it (remove it by hand)");
    } else {
      EXPECT_TRUE(g_reported.empty()) << g_reported[0];
    }
  }
  sys_set_file_reporter(nullptr);
  // A file replaced whole never waits on a FIFO planted as its temporary file.
  ASSERT_EQ(mkfifo(path("table.tmp").c_str(), 0600), 0);
  EXPECT_TRUE(file_replace(path("table").c_str(), "whole\n"));
  std::ifstream in(path("table"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "whole");
}


TEST_F(FileReplace, ReplacesTheWholeFileAndLeavesNoTemporary) {
  std::string target = path("scores.tsv");
  write_text(target, "old text that is longer than the new one\n");
  ASSERT_TRUE(file_replace(target.c_str(), "new\n"));
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_FALSE(sys_file_exists((target + ".tmp").c_str()));

  std::string with_zero("a\0b", 3);
  ASSERT_TRUE(file_replace(target.c_str(), with_zero.data(), with_zero.size()));
  EXPECT_EQ(slurp(target), with_zero);
}

TEST_F(FileReplace, FailureKeepsTheOldFileAndRemovesTheTemporary) {
  struct Case {
    const char* label;
    std::string target;
    bool is_directory;  // the target itself is a directory
  };
  ASSERT_EQ(mkdir(path("adir").c_str(), 0777), 0);
  const Case cases[] = {
      {"rename onto a directory", path("adir"), true},
      {"directory that does not exist", path("missing/file"), false},
      {"temporary path beyond 299 bytes", path(std::string(300, 'x')), false},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(file_replace(c.target.c_str(), "text\n")) << c.label;
    EXPECT_FALSE(sys_file_exists((c.target + ".tmp").c_str())) << c.label;
    FileStatus st;
    EXPECT_EQ(sys_stat(c.target.c_str(), &st) && st.is_dir, c.is_directory) << c.label;
  }
}

TEST_F(FileReplace, UnwritableDirectoryKeepsTheOldFile) {
  std::string locked = path("ro");
  ASSERT_EQ(mkdir(locked.c_str(), 0777), 0);
  std::string target = locked + "/record.ply";
  write_text(target, "name=Bob\n");
  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // Root writes anywhere; the check runs as an ordinary user.
  int rc = in_child([&] {
    if (getuid() == 0 && setuid(NOBODY) != 0) return 3;
    if (access(target.c_str(), W_OK) != 0) return 4;  // the file itself is writable
    return file_replace(target.c_str(), "name=Eve\n") ? 1 : 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(slurp(target), "name=Bob\n");
  EXPECT_FALSE(sys_file_exists((target + ".tmp").c_str()));
}

TEST_F(FileReplace, AKilledWriterLeavesTheOldOrTheNewFileWhole) {
  std::string target = path("table");
  const std::string a(20000, 'a');
  const std::string b(30000, 'b');
  ASSERT_TRUE(file_replace(target.c_str(), a.c_str()));
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) {
        file_replace(target.c_str(), b.c_str());
        file_replace(target.c_str(), a.c_str());
      }
    }
    usleep(1000 + round * 700);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string now = slurp(target);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

TEST_F(FileReplace, WritersOfOneFileAtOnceNeverMoveAMixtureIntoPlace) {
  std::string target = path("shared");
  const int WRITERS = 4;
  std::vector<pid_t> kids;
  for (int w = 0; w < WRITERS; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string text(200000, static_cast<char>('a' + w));
      for (int i = 0; i < 40; ++i) file_replace(target.c_str(), text.c_str());
      _exit(0);
    }
    kids.push_back(pid);
  }
  int checks = 0;
  int mixed = 0;
  bool running = true;
  while (running) {
    std::string now = slurp(target);
    if (now != "<missing>") {
      ++checks;
      bool whole = now.size() == 200000 && now.find_first_not_of(now[0]) == std::string::npos;
      mixed += !whole;
    }
    running = false;
    for (pid_t k : kids) running |= waitpid(k, nullptr, WNOHANG) == 0;
  }
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  EXPECT_EQ(mixed, 0) << "of " << checks << " reads";
  std::string last = slurp(target);
  EXPECT_EQ(last.size(), 200000u);
  EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
}

// ---- directory locks ---------------------------------------------------------

using DirLock = TempDir;

TEST_F(DirLock, TakenOnceUntilReleased) {
  std::string lock = path("scores.lock");
  ASSERT_TRUE(sys_lock_take(lock.c_str(), 1, 0, 60));
  EXPECT_FALSE(sys_lock_take(lock.c_str(), 3, 1, 60));
  sys_lock_release(lock.c_str());
  EXPECT_TRUE(sys_lock_take(lock.c_str(), 1, 0, 60));
}

TEST_F(DirLock, HopelessPathsFailAtOnce) {
  write_text(path("plainfile"), "x");
  EXPECT_FALSE(sys_lock_take(path("missing/x.lock").c_str(), 100, 1000, 60));
  EXPECT_FALSE(sys_lock_take(path("plainfile").c_str(), 100, 1000, 60));
}

TEST_F(DirLock, AnotherProcessWaitsForTheHolder) {
  std::string lock = path("names.lock");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    bool got = sys_lock_take(lock.c_str(), 1, 0, 60);
    char c = got ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) _exit(2);
    sys_sleep_ms(400);
    sys_lock_release(lock.c_str());
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(sys_lock_take(lock.c_str(), 3, 10, 60)) << "taken while the holder had it";
  EXPECT_TRUE(sys_lock_take(lock.c_str(), 100, 20, 60)) << "not taken after the holder let go";
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(DirLock, StaleLockIsBrokenAndAFreshOneRespected) {
  std::string lock = path("scores.lock");
  ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
  age(lock, 30);
  EXPECT_FALSE(sys_lock_take(lock.c_str(), 2, 1, 60));
  age(lock, 61);
  EXPECT_TRUE(sys_lock_take(lock.c_str(), 1, 0, 60));
  FileStatus st;
  ASSERT_TRUE(sys_stat(lock.c_str(), &st));
  EXPECT_GE(st.mtime, sys_now() - 5) << "the lock now held is a new directory";
}

TEST_F(DirLock, ManyProcessesBreakingOneStaleLockLeaveOneHolder) {
  for (int round = 0; round < 10; ++round) {
    std::string lock = path("race" + std::to_string(round) + ".lock");
    ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
    age(lock, 120);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const int N = 8;
    pid_t kids[N];
    for (int i = 0; i < N; ++i) {
      kids[i] = fork();
      if (kids[i] == 0) {
        close(go[1]);
        char c;
        if (::read(go[0], &c, 1) < 0) _exit(3);
        _exit(sys_lock_take(lock.c_str(), 1, 0, 60) ? 1 : 0);  // holders never release
      }
    }
    close(go[0]);
    close(go[1]);  // everyone starts at once
    int holders = 0;
    for (pid_t k : kids) {
      int status;
      waitpid(k, &status, 0);
      holders += WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(holders, 1) << "round " << round;
    FileStatus st;
    EXPECT_TRUE(sys_stat(lock.c_str(), &st) && st.is_dir) << "round " << round;
  }
}

TEST_F(DirLock, BreakDeletesOnlyWhatTheCheckAllows) {
  std::string lock = path("player.lock");
  ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
  write_text(lock + "/pid", "123\n");
  auto refuse = [](void*, const char*) { return false; };
  auto allow = [](void*, const char*) { return true; };
  FileStatus st;

  EXPECT_FALSE(sys_lock_break(lock.c_str(), refuse, nullptr));
  EXPECT_EQ(slurp(lock + "/pid"), "123\n");

  // Another node is breaking it right now: leave it to them.
  ASSERT_EQ(mkdir((lock + ".break").c_str(), 0777), 0);
  EXPECT_FALSE(sys_lock_break(lock.c_str(), allow, nullptr));
  EXPECT_TRUE(sys_stat(lock.c_str(), &st));
  // ...unless that breaker died long ago.
  age(lock + ".break", 11);
  EXPECT_TRUE(sys_lock_break(lock.c_str(), allow, nullptr));
  EXPECT_FALSE(sys_stat(lock.c_str(), &st));
  EXPECT_FALSE(sys_stat((lock + ".break").c_str(), &st)) << "the guard was left behind";
}

// What the lock code tells the sysop, collected.
std::vector<std::string> g_reports;
void collect_report(const char* line) { g_reports.push_back(line); }

class LockLinks : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    g_reports.clear();
    sys_set_reporter(collect_report);
    // Somewhere outside the locks: an old directory with files in it.
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0777), 0);
    write_text(path("elsewhere/precious"), "keep me\n");
    write_text(path("elsewhere/pid"), "1\n");
    age(path("elsewhere"), 7200);
  }
  void TearDown() override {
    sys_set_reporter(nullptr);
    TempDir::TearDown();
  }
  void expect_elsewhere_untouched() {
    EXPECT_EQ(slurp(path("elsewhere/precious")), "keep me\n");
    EXPECT_EQ(slurp(path("elsewhere/pid")), "1\n");
  }
};

TEST_F(LockLinks, ALinkOrAFileAtALocksNameIsReportedNeverFollowedOrCleaned) {
  std::string link = path("scores.lock");
  ASSERT_EQ(symlink(path("elsewhere").c_str(), link.c_str()), 0);
  std::string file = path("names.lock");
  write_text(file, "not a lock\n");
  for (int round = 0; round < 2; ++round) {  // every save tries again
    EXPECT_FALSE(sys_lock_take(link.c_str(), 3, 1, 60));
    EXPECT_FALSE(sys_lock_take(file.c_str(), 3, 1, 60));
    EXPECT_EQ(sys_lock_take_owned(link.c_str(), "pid", "5\n"), LOCK_TAKE_HELD);
  }
  auto always = [](void*, const char*) { return true; };
  EXPECT_FALSE(sys_lock_break(link.c_str(), always, nullptr));
  sys_lock_remove(link.c_str());
  EXPECT_FALSE(sys_remove_dir_entries(link.c_str()));

  expect_elsewhere_untouched();
  FileStatus st;
  EXPECT_TRUE(sys_lstat(link.c_str(), &st) && st.is_link) << "the link itself is the sysop's to remove";
  EXPECT_EQ(slurp(file), "not a lock\n");
  ASSERT_EQ(g_reports.size(), 4u);
  EXPECT_NE(g_reports[0].find(link + " is a symbolic link"), std::string::npos) << g_reports[0];
  EXPECT_NE(g_reports[1].find(file + " is not a directory"), std::string::npos) << g_reports[1];
}

TEST_F(LockLinks, BreakingAStaleLockRemovesItsOwnEntriesNotWhatTheyPointTo) {
  std::string lock = path("player.lock");
  ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
  ASSERT_EQ(symlink(path("elsewhere/precious").c_str(), (lock + "/pid").c_str()), 0);
  ASSERT_EQ(symlink(path("elsewhere").c_str(), (lock + "/dir").c_str()), 0);
  age(lock, 120);
  EXPECT_TRUE(sys_lock_take(lock.c_str(), 1, 0, 60));
  expect_elsewhere_untouched();
  FileStatus st;
  EXPECT_FALSE(sys_lstat((lock + "/pid").c_str(), &st)) << "the new lock is a fresh directory";
  EXPECT_FALSE(sys_lstat((lock + ".break").c_str(), &st));
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(LockLinks, AGuardLeftByADeadBreakerIsClearedWithTheLockItHadMoved) {
  std::string lock = path("player.lock");
  ASSERT_EQ(mkdir((lock + ".break").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((lock + ".break/lock").c_str(), 0777), 0);
  write_text(lock + ".break/lock/pid", "77\n");
  age(lock + ".break", 11);
  ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
  age(lock, 120);
  EXPECT_TRUE(sys_lock_take(lock.c_str(), 1, 0, 60));
  FileStatus st;
  EXPECT_FALSE(sys_lstat((lock + ".break").c_str(), &st));
}

TEST(OwnedLock, OwnerAndLockAppearTogetherAndNothingExistingIsReplaced) {
  char dir[] = "/tmp/owned-lock-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string lock = std::string(dir) + "/p.lock";
  EXPECT_EQ(sys_lock_take_owned(lock.c_str(), "pid", "42\n"), LOCK_TAKE_TAKEN);
  EXPECT_EQ(slurp(lock + "/pid"), "42\n");
  EXPECT_EQ(sys_lock_take_owned(lock.c_str(), "pid", "43\n"), LOCK_TAKE_HELD);
  EXPECT_EQ(slurp(lock + "/pid"), "42\n");
  sys_lock_remove(lock.c_str());
  FileStatus st;
  EXPECT_FALSE(sys_lstat(lock.c_str(), &st));
  // An ownerless lock (an empty directory) is held, not taken over.
  ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
  EXPECT_EQ(sys_lock_take_owned(lock.c_str(), "pid", "44\n"), LOCK_TAKE_HELD);
  EXPECT_EQ(slurp(lock + "/pid"), "<missing>");
  EXPECT_EQ(sys_lock_take_owned((std::string(dir) + "/none/p.lock").c_str(), "pid", "1\n"),
            LOCK_TAKE_ERROR);
  system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// ---- process liveness ----------------------------------------------------------

TEST(ProcessAlive, SelfIsAliveAndImpossibleIdsAreNot) {
  EXPECT_TRUE(sys_process_alive(sys_pid()));
  for (int64_t pid : {int64_t{0}, int64_t{-1}, int64_t{INT_MAX} + 1, int64_t{1} << 40}) {
    EXPECT_FALSE(sys_process_alive(pid)) << pid;
  }
}

TEST(ProcessAlive, AnEndedChildIsGoneReapedOrNot) {
  pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  // Not reaped yet: the process table still holds it, but its session is over.
  for (int i = 0; i < 200 && sys_process_alive(zombie); ++i) usleep(5000);
  EXPECT_FALSE(sys_process_alive(zombie)) << "zombie counted as alive";
  waitpid(zombie, nullptr, 0);
  EXPECT_FALSE(sys_process_alive(zombie)) << "reaped child counted as alive";
}

TEST(ProcessAlive, AProcessOfAnotherUserIsAlive) {
  const pid_t me = getpid();
  if (getuid() != 0) {
    // As an ordinary user, init belongs to someone else.
    EXPECT_TRUE(sys_process_alive(1));
    return;
  }
  // As root, become another user and look back at this root process.
  int rc = in_child([&] {
    if (setuid(NOBODY) != 0) return 3;
    if (kill(me, 0) == 0 || errno != EPERM) return 4;  // the case under test is real
    return sys_process_alive(me) ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

// ---- dates and text -------------------------------------------------------------

TEST(UtcDate, DaysAndLabels) {
  struct Case {
    int64_t seconds;
    int32_t date;
    const char* label;
  };
  const Case cases[] = {
      {0, 19700101, "Thu Jan 1"},
      {1797379199, 20261215, "Tue Dec 15"},  // the last second of the day
      {1709164800, 20240229, "Thu Feb 29"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys_utc_date(c.seconds), c.date) << c.seconds;
    char label[16];
    ASSERT_TRUE(sys_utc_date_label(c.seconds, label, sizeof label));
    EXPECT_STREQ(label, c.label);
  }
}

TEST(UtcDate, UnconvertibleTimeFallsBack) {
  const int64_t far = INT64_MAX;
  EXPECT_EQ(sys_utc_date(far), 20260101);
  char label[16];
  ASSERT_TRUE(sys_utc_date_label(far, label, sizeof label));
  EXPECT_STREQ(label, "today");
}

TEST(UtcDate, ALabelThatDoesNotFitFails) {
  char small[8];
  EXPECT_FALSE(sys_utc_date_label(1797379199, small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST(BoundedText, PrintableCopiesEscapeEveryByteATerminalWouldActOn) {
  struct {
    const char* in;
    size_t size;
    const char* out;
  } const cases[] = {
      {"Plain name 1", 64, "Plain name 1"},
      {"\x1b]0;pwn\x07\rEvil\x7f", 64, "\\x1B]0;pwn\\x07\\x0DEvil\\x7F"},
      {"back\\slash \x9b\xff\n", 64, "back\\\\slash \\x9B\\xFF\\x0A"},
      {"ab\x1b", 6, "ab"},  // an escape that does not fit is left out whole
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    char out[64];
    text_printable(out, c.size, c.in);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(BoundedText, ValuesThatDoNotFitFailInsteadOfBeingCut) {
  char buf[6];
  EXPECT_TRUE(text_copy(buf, sizeof buf, "12345"));
  EXPECT_STREQ(buf, "12345");
  EXPECT_FALSE(text_copy(buf, sizeof buf, "123456"));
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(text_format(buf, sizeof buf, "%d-%d", 12, 34));
  EXPECT_FALSE(text_format(buf, sizeof buf, "%d-%d", 123, 456));
  EXPECT_STREQ(buf, "");
  text_cut(buf, sizeof buf, "abcdefgh", 3);
  EXPECT_STREQ(buf, "abc");
  text_cut(buf, sizeof buf, "abcdefgh", 40);
  EXPECT_STREQ(buf, "abcde");
}

// ---- leftovers of ended writers ---------------------------------------------------

using Leftovers = TempDir;

TEST_F(Leftovers, ATemporaryFileIsOrphanedOnlyWhenNobodyHoldsItAndItIsOld) {
  std::string tmp = path("t.tmp");
  EXPECT_EQ(sys_tmp_state(tmp.c_str(), 60), TMP_GONE);
  write_text(tmp, "half");
  EXPECT_EQ(sys_tmp_state(tmp.c_str(), 60), TMP_KEEP) << "young";
  age(tmp, 120);
  EXPECT_EQ(sys_tmp_state(tmp.c_str(), 60), TMP_ORPHANED);
  // A writer that holds it, however old it looks.
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  pid_t writer = fork();
  if (writer == 0) {
    close(stop[1]);
    int fd = open(tmp.c_str(), O_WRONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    char c;
    (void)!read(stop[0], &c, 1);
    _exit(0);
  }
  close(stop[0]);
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(sys_tmp_state(tmp.c_str(), 60), TMP_KEEP);
  EXPECT_FALSE(sys_tmp_remove_orphan(tmp.c_str(), 60));
  EXPECT_EQ(slurp(tmp), "half");
  close(stop[1]);
  waitpid(writer, nullptr, 0);
  EXPECT_TRUE(sys_tmp_remove_orphan(tmp.c_str(), 60));
  EXPECT_EQ(sys_tmp_state(tmp.c_str(), 60), TMP_GONE);
  // A link or a folder of that name is never taken for one.
  ASSERT_EQ(symlink("elsewhere", tmp.c_str()), 0);
  EXPECT_EQ(sys_tmp_state(tmp.c_str(), -1), TMP_KEEP);
  EXPECT_FALSE(sys_tmp_remove_orphan(tmp.c_str(), -1));
  ASSERT_EQ(unlink(tmp.c_str()), 0);
  ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
  EXPECT_FALSE(sys_tmp_remove_orphan(tmp.c_str(), -1));
}

TEST_F(Leftovers, RemovingOrphansWhileAWriterReplacesTheFileNeverLosesAWrite) {
  std::string target = path("table.tsv");
  std::string tmp = target + ".tmp";
  pid_t writer = fork();
  if (writer == 0) {
    for (int i = 0; i < 300; ++i) {
      std::string text = "version " + std::to_string(i) + "\n";
      if (!file_replace(target.c_str(), text.c_str())) _exit(1);
    }
    _exit(0);
  }
  // Any age counts: every moment the writer does not hold its file is one
  // at which the remover may strike.
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    sys_tmp_remove_orphan(tmp.c_str(), -1);
    sched_yield();
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "every replacement succeeded";
  EXPECT_EQ(slurp(target), "version 299\n");
}

TEST_F(Leftovers, WhatKilledLockTakersLeftIsToldApartFromLiveOnes) {
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  std::string lock = path("x.lock");
  ASSERT_EQ(mkdir((lock + ".break").c_str(), 0755), 0);
  struct Case {
    std::string name;
    LockLeftover state;
  };
  const Case cases[] = {
      {"x.lock." + std::to_string(ended) + ".new", LOCK_LEFTOVER_DEAD},
      {"x.lock." + std::to_string(ended) + ".old", LOCK_LEFTOVER_DEAD},
      {"x.lock." + std::to_string(getpid()) + ".new", LOCK_LEFTOVER_LIVE},
      {"x.lock.1.old", LOCK_LEFTOVER_LIVE},  // init runs
      {"x.lock.break", LOCK_LEFTOVER_LIVE},  // a breaker at work
      {"x.lock.12ab.new", LOCK_LEFTOVER_NONE},
      {"x.lock.new", LOCK_LEFTOVER_NONE},
      {"x.lock", LOCK_LEFTOVER_NONE},
      {"scores.tsv.tmp", LOCK_LEFTOVER_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char owner[300] = "unchanged";
    EXPECT_EQ(sys_lock_leftover(path(c.name).c_str(), owner, sizeof owner), c.state);
    if (c.state != LOCK_LEFTOVER_NONE) {
      EXPECT_EQ(std::string(owner), lock);
    }
  }
  age(lock + ".break", 60);
  char owner[300];
  EXPECT_EQ(sys_lock_leftover((lock + ".break").c_str(), owner, sizeof owner), LOCK_LEFTOVER_DEAD);
  // What the sweep clears is exactly what was told dead.
  std::string dead = lock + "." + std::to_string(ended) + ".new";
  std::string live = lock + "." + std::to_string(getpid()) + ".new";
  ASSERT_EQ(mkdir(dead.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(live.c_str(), 0755), 0);
  sys_lock_sweep(lock.c_str());
  EXPECT_FALSE(sys_file_exists(dead.c_str()) || access(dead.c_str(), F_OK) == 0);
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
  EXPECT_NE(access((lock + ".break").c_str(), F_OK), 0);
}

TEST_F(Leftovers, AStaleLockIsBrokenOnlyWhenOlderThanItsAge) {
  std::string lock = path("scores.lock");
  ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
  age(lock, 30);
  EXPECT_FALSE(sys_lock_break_stale(lock.c_str(), 60));
  EXPECT_EQ(access(lock.c_str(), F_OK), 0);
  age(lock, 90);
  EXPECT_TRUE(sys_lock_break_stale(lock.c_str(), 60));
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

}  // namespace
