// --check [--repair]: one line per fault under data/ and hub/, and with
// --repair the removal of what is provably left over by ended processes.
//
// Faults go to standard error, one line each ("<path>:<line>: <problem>");
// removals and the closing summary to standard output. Exit 0 when nothing
// is wrong (or, with --repair, nothing is left wrong), 1 otherwise, 2 for a
// bad command line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin_local.h"
#include "check_local.h"
#include "store.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

constexpr int MAX_TREE_DEPTH = 8;

void say_finding(const CheckFinding& f) {
  if (f.line > 0) {
    fprintf(stderr, "%s:%d: %s\n", f.path.c_str(), f.line, f.problem.c_str());
  } else {
    fprintf(stderr, "%s: %s\n", f.path.c_str(), f.problem.c_str());
  }
  fflush(stderr);
}

const char* fix_word(CheckFix fix) {
  switch (fix) {
    case FIX_TEMPORARY: return "orphaned temporary file";
    case FIX_LOCK_LEFTOVER: return "left over beside a lock";
    case FIX_PLAIN_LOCK: return "stale lock";
    case FIX_SESSION_LOCK: return "stale player lock";
    case FIX_SEASON_BUILD: return "half-built season archive";
    case FIX_SEASON_INTENT: return "interrupted new season";
    case FIX_SEASON_LOCK: return "lock of an ended new season";
    case FIX_ADMIN_INTENT: return "interrupted rename or delete";
    case FIX_NONE: break;
  }
  return "";
}

bool gone(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Removes the entries of the directory open at `fd`, recursing into real
// directories only; a link is removed itself, never what it points to.
bool empty_tree_at(int fd, int depth) {
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  bool ok = true;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || depth >= MAX_TREE_DEPTH || !empty_tree_at(sub, depth + 1)) {
        if (sub >= 0 && depth >= MAX_TREE_DEPTH) close(sub);
        ok = false;
        continue;
      }
      if (unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(d), e->d_name, 0) != 0) {
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

// "1 problem", "12,345 problems".
std::string counted(long long n, const char* one, const char* many) {
  char number[32];
  admin_number(n, 0, number, sizeof number);
  return std::string(number) + " " + (n == 1 ? one : many);
}

int usage() {
  fputs("Usage: kerluglint --check [--repair]\n", stderr);
  return 2;
}

}  // namespace

bool check_remove_tree(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  empty_tree_at(fd, 0);
  return rmdir(path) == 0 || errno == ENOENT;
}

int64_t season_build_pid(const char* name) {
  const char* tail = strrchr(name, '.');
  if (!tail || strcmp(tail, ".new") != 0 || tail == name) return 0;
  const char* dot = tail - 1;
  while (dot > name && *dot != '.') --dot;
  if (*dot != '.' || dot + 1 == tail) return 0;
  int64_t pid = 0;
  for (const char* p = dot + 1; p < tail; ++p) {
    if (*p < '0' || *p > '9') return 0;
    pid = pid * 10 + (*p - '0');
    if (pid > 1 << 30) return 0;
  }
  return pid;
}

bool check_repair(const CheckFinding& f) {
  const char* target = f.target.c_str();
  switch (f.fix) {
    case FIX_TEMPORARY: return sys_tmp_remove_orphan(target, TMP_ORPHAN_SECONDS);
    case FIX_LOCK_LEFTOVER: {
      // The lock's own sweep, which checks the process again.
      sys_lock_sweep(target);
      return gone(f.real_path);
    }
    case FIX_PLAIN_LOCK: return sys_lock_break_stale(target, f.stale_seconds);
    case FIX_SESSION_LOCK: return session_lock_break_stale(target);
    case FIX_SEASON_BUILD: {
      const char* slash = strrchr(target, '/');
      int64_t pid = season_build_pid(slash ? slash + 1 : target);
      if (pid <= 0 || pid == sys_pid() || sys_process_alive(pid)) return false;
      return check_remove_tree(target);
    }
    case FIX_SEASON_LOCK: return season_lock_break_orphaned(target);
    case FIX_ADMIN_INTENT: return admin_resume(stdout, stderr) == 0 && admin_intent_state(nullptr) == 0;
    case FIX_SEASON_INTENT:
      return season_resume(stdout, stderr) == 0 && season_state(nullptr) == SEASON_NONE;
    case FIX_NONE: break;
  }
  return false;
}

int sysop_check(int argc, char** argv) {
  bool repair = false;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--repair") == 0 && !repair) {
      repair = true;
    } else {
      return usage();
    }
  }
  int removed = 0;
  int mended_first = 0;
  if (repair) {
    // A command left half done is finished first: finishing it takes (and
    // so clears) the locks its run left, which the scan would list too.
    CheckReport first;
    check_scan(&first);
    for (const CheckFinding& f : first.findings) {
      if (f.fix != FIX_SEASON_INTENT && f.fix != FIX_ADMIN_INTENT) continue;
      say_finding(f);
      if (check_repair(f)) {
        printf("Mended %s (%s).\n", f.path.c_str(), fix_word(f.fix));
        ++removed;
      } else {
        printf("Left %s: it could not be finished now.\n", f.path.c_str());
      }
      ++mended_first;
      fflush(stdout);
    }
  }
  CheckReport report;
  report.on_finding = say_finding;
  check_scan(&report);
  int repairable = 0;
  for (const CheckFinding& f : report.findings) {
    if (f.fix == FIX_NONE) continue;
    ++repairable;
    if (!repair) continue;
    if (check_repair(f)) {
      printf("%s %s (%s).\n",
             f.fix == FIX_SEASON_INTENT || f.fix == FIX_ADMIN_INTENT ? "Mended" : "Removed",
             f.path.c_str(), fix_word(f.fix));
      ++removed;
    } else {
      printf("Left %s: it changed meanwhile (in use again, or removed by a node).\n",
             f.path.c_str());
    }
    fflush(stdout);
  }
  long long found = static_cast<long long>(report.findings.size()) - report.count_lines +
                   report.unlisted_total + mended_first;
  long long left = found - removed;
  std::string checked = counted(report.entries, "file or folder", "files and folders");
  if (found == 0) {
    printf("Checked %s under data/ and hub/: all is well.\n", checked.c_str());
    return 0;
  }
  std::string problems = counted(found, "problem", "problems");
  if (repair) {
    printf("Checked %s: %s found, %s removed, %s left for the sysop.\n", checked.c_str(),
           problems.c_str(), std::to_string(removed).c_str(), std::to_string(left).c_str());
    return left == 0 ? 0 : 1;
  }
  if (repairable > 0) {
    printf("Checked %s: %s found; kerluglint --check --repair removes the %s.\n",
           checked.c_str(), problems.c_str(),
           repairable == 1 ? "stale or orphaned one"
                           : (std::to_string(repairable) + " stale or orphaned ones").c_str());
  } else {
    printf("Checked %s: %s found.\n", checked.c_str(), problems.c_str());
  }
  return 1;
}
