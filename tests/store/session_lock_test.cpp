// One game per player: the lock beside the record, its owner, and who may
// break it.
#include <sys/stat.h>

#include "store_fixture.h"

namespace {

using SessionLocks = StoreTest;

// The user the tests switch to when they run as root, to act as somebody other than the lock's
// owner.
constexpr uid_t NOBODY = 65534;

// Returns at most 63 bytes, ample for a process id and its line feed. A missing file gives the
// same empty string as an empty one, so this cannot show that a file exists.
std::string read_text(const std::string& p) {
  FILE* f = fopen(p.c_str(), "rb");
  if (!f) return "";
  char buf[64] = "";
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  return std::string(buf, n);
}

// A process id that was just in use and is now certainly gone.
pid_t dead_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Waiting removes the ended child from the process table. Until then its id would still count as
  // existing, and a lock naming it would look alive.
  waitpid(pid, nullptr, 0);
  return pid;
}

// A lock directory as a session of `name` would have left it.
void leave_lock(const char* name, const std::string& owner_text) {
  // The race test has made both directories just before it calls this, so sys_make_dir has to
  // succeed for a directory that is already there.
  ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
  std::string dir = StoreTest::path_of(name, "lock");
  ASSERT_TRUE(sys_make_dir(dir.c_str()));
  if (!owner_text.empty()) write_text(dir + "/pid", owner_text);
}

TEST_F(SessionLocks, ASecondSessionOfThePlayerIsRefusedUntilTheFirstLeaves) {
  SessionLock first{};
  ASSERT_TRUE(session_lock_take(&first, "Bob Smith"));
  std::string dir = path_of("bob smith", "lock");
  EXPECT_STREQ(first.dir, dir.c_str());
  EXPECT_EQ(read_text(dir + "/pid"), std::to_string(getpid()) + "\n");

  SessionLock second{};
  // The lock's path is built like the record's, so another spelling of the name meets the same
  // lock.
  EXPECT_FALSE(session_lock_take(&second, "BOB SMITH"));
  EXPECT_STREQ(second.dir, "") << "a refused take keeps no path";
  session_lock_release(&second);  // harmless: the first session's lock stays
  EXPECT_EQ(read_text(dir + "/pid"), std::to_string(getpid()) + "\n");

  SessionLock other{};
  EXPECT_TRUE(session_lock_take(&other, "Alice")) << "another player is not affected";

  session_lock_release(&first);
  FileStatus st;
  EXPECT_FALSE(sys_stat(dir.c_str(), &st)) << "release left the lock";
  EXPECT_STREQ(first.dir, "");
  // A refused lock object can be used again for a new attempt, here once the first session has
  // left.
  EXPECT_TRUE(session_lock_take(&second, "bob smith"));
  session_lock_release(&second);
  session_lock_release(&other);
}

// The lock is brand new, so age cannot be why it is broken: its owner file names a process that no
// longer exists. After the take, the file must name this process.
TEST_F(SessionLocks, ALockWhoseOwnerHasEndedIsBrokenAtOnce) {
  leave_lock("Bob", std::to_string(dead_pid()) + "\n");
  SessionLock lock{};
  ASSERT_TRUE(session_lock_take(&lock, "Bob"));
  EXPECT_EQ(read_text(path_of("Bob", "lock") + "/pid"), std::to_string(getpid()) + "\n");
  session_lock_release(&lock);
}

// With no usable process id there is nobody to look up, so age alone decides. The limit is 6 *
// 3600 = 21600 seconds.
TEST_F(SessionLocks, AnOwnerlessLockIsRespectedForSixHours) {
  struct Case {
    const char* label;
    std::string owner;  // "" for no owner file
  };
  const Case cases[] = {{"no owner file", ""}, {"unreadable owner", "bogus\n"}, {"owner 0", "0\n"}};
  for (const Case& c : cases) {
    system("rm -rf data");
    leave_lock("Bob", c.owner);
    std::string dir = path_of("Bob", "lock");
    SessionLock lock{};
    // Ageing comes after leave_lock, since writing the owner file would renew the directory's
    // time. 21540 seconds must be refused, and the spare minute keeps a slow run from crossing the
    // limit before the take. 21601 must be accepted.
    age(dir, 6 * 3600 - 60);
    EXPECT_FALSE(session_lock_take(&lock, "Bob")) << c.label;
    age(dir, 6 * 3600 + 1);
    EXPECT_TRUE(session_lock_take(&lock, "Bob")) << c.label;
    session_lock_release(&lock);
  }
}

TEST_F(SessionLocks, ALiveOwnerOfAnotherUserIsRespectedForSixHours) {
  // The owner is this (root or other) process; the taker runs as another user
  // where possible, so it may see the owner exist without being allowed to
  // signal it.
  leave_lock("Bob", std::to_string(getpid()) + "\n");
  std::string dir = path_of("Bob", "lock");
  // The other user needs write access to data/players to remove and remake the lock, and to the
  // lock directory to remove its owner file. Without it the second take would fail for lack of
  // permission, not because of the six-hour rule.
  ASSERT_EQ(chmod(".", 0777) | chmod("data", 0777) | chmod("data/players", 0777) |
                chmod(dir.c_str(), 0777),
            0);
  // Gives 1 if the other user got the lock, 0 if it was refused, 3 if the child could not change
  // user and -1 if it did not exit normally.
  auto take_as_other = [&]() {
    pid_t pid = fork();
    if (pid == 0) {
      if (getuid() == 0 && setuid(NOBODY) != 0) _exit(3);
      SessionLock lock{};
      _exit(session_lock_take(&lock, "Bob") ? 1 : 0);
    }
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  age(dir, 3600);
  EXPECT_EQ(take_as_other(), 0) << "a live owner's lock was broken";
  age(dir, 6 * 3600 + 1);
  EXPECT_EQ(take_as_other(), 1) << "a six-hour-old lock was respected";
}

TEST_F(SessionLocks, DoorsStartedAtOnceForOnePlayerGiveOneLock) {
  struct Case {
    const char* label;
    bool dead_lock_first;  // a crashed session's lock is waiting to be broken
  };
  for (const Case& c : {Case{"fresh", false}, Case{"breaking a dead owner's lock", true}}) {
    for (int round = 0; round < 5; ++round) {
      system("rm -rf data");
      ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
      if (c.dead_lock_first) leave_lock("Bob", std::to_string(dead_pid()) + "\n");
      int go[2];
      ASSERT_EQ(pipe(go), 0);
      const int N = 8;
      // Holders stay alive until told, as a playing door would.
      int hold[2];
      ASSERT_EQ(pipe(hold), 0);
      std::vector<pid_t> kids;
      int results[2];
      ASSERT_EQ(pipe(results), 0);
      for (int i = 0; i < N; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
          // Both pipes signal by being closed, so the child must drop its copies of the write
          // ends, or neither read below would ever return.
          close(go[1]);
          close(hold[1]);
          char ch;
          if (read(go[0], &ch, 1) < 0) _exit(3);
          SessionLock lock{};
          char got = session_lock_take(&lock, i % 2 ? "bob" : "BOB") ? 'y' : 'n';
          if (write(results[1], &got, 1) != 1) _exit(3);
          // The winner keeps its lock until the parent has heard from all eight. If it left
          // earlier, a slower child could rightly take the freed lock and a second 'y' would prove
          // nothing.
          if (read(hold[0], &ch, 1) < 0) _exit(3);
          session_lock_release(&lock);
          _exit(0);
        }
        kids.push_back(pid);
      }
      close(go[0]);
      close(go[1]);
      int holders = 0;
      for (int i = 0; i < N; ++i) {
        char got;
        ASSERT_EQ(read(results[0], &got, 1), 1);
        holders += got == 'y';
      }
      close(hold[1]);  // let them go
      for (pid_t k : kids) waitpid(k, nullptr, 0);
      close(hold[0]);
      close(results[0]);
      close(results[1]);
      EXPECT_EQ(holders, 1) << c.label << ", round " << round;
      FileStatus st;
      EXPECT_FALSE(sys_stat(path_of("Bob", "lock").c_str(), &st))
          << c.label << ": the holder's release left its lock";
    }
  }
}

TEST_F(SessionLocks, ReleaseLeavesALockThatNowBelongsToAnotherSession) {
  SessionLock lock{};
  ASSERT_TRUE(session_lock_take(&lock, "Bob"));
  // Six hours on, another node broke our lock and holds it now.
  std::string dir = path_of("Bob", "lock");
  // Release compares the owner file with its own process id before removing anything. The file now
  // names process 1, so the directory stays, but the lock object forgets its path all the same.
  write_text(dir + "/pid", "1\n");
  session_lock_release(&lock);
  EXPECT_EQ(read_text(dir + "/pid"), "1\n");
  EXPECT_STREQ(lock.dir, "");
}

TEST_F(SessionLocks, UnusableNamesAndPathsAreRefused) {
  SessionLock lock{};
  EXPECT_FALSE(session_lock_take(&lock, std::string(41, 'x').c_str()));
  ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
  // A plain file at the lock's path is not a lock that could be judged by owner or age, so the
  // take is refused.
  write_text(path_of("Bob", "lock"), "a file, not a lock directory");
  EXPECT_FALSE(session_lock_take(&lock, "Bob"));
}

}  // namespace
