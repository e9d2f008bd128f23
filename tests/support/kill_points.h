// Kills a piece of work at a chosen system call: the work runs in a child
// process traced with ptrace, which is killed (SIGKILL) as it enters its n-th
// system call, so that call never happens. Walking n from 1 until the work
// completes visits every point at which a door can die.
#pragma once

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

enum class KillResult { KILLED, FINISHED, NO_TRACING };

// Runs `work` in a child and kills it on entering its n-th system call
// (counted from the start of `work`, n >= 1). FINISHED when the work ended
// first; NO_TRACING when this system forbids tracing a child.
template <typename Work>
KillResult run_killed_at(int n, Work work) {
  pid_t child = fork();
  if (child < 0) return KillResult::NO_TRACING;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(99);
    raise(SIGSTOP);
    work();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    waitpid(child, &status, 0);
    return KillResult::NO_TRACING;
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int entered = 0;
  bool inside = false;  // between a call's entry stop and its exit stop
  int pass_signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(long{pass_signal})) != 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return KillResult::NO_TRACING;
    }
    pass_signal = 0;
    if (waitpid(child, &status, 0) != child) return KillResult::NO_TRACING;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return KillResult::FINISHED;
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      inside = !inside;
      if (inside && ++entered == n) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
        return KillResult::KILLED;
      }
    } else {
      pass_signal = sig;  // the child's own signals go on to it
    }
  }
}
