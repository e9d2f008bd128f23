// --new-season --yes: the season's standing goes into data/seasons/<date>/
// and every player starts afresh.
//
// DESIGN
// The run holds the names lock, the score table's lock and every player's
// session lock from before it reads anything until it has finished, and
// touches the two shared locks every few seconds so that no waiting node
// takes them for stale; a player who is playing makes the run refuse, with
// nothing changed. Every step is linear in the number of players: the
// folder is read once, locks are taken without each one reading the folder
// again, and the files are flushed to disk together (one syncfs) instead of
// one by one.
//
// Crash safety: before anything else the run writes its intent,
// data/season.intent (its process, the archive being built and the name it
// will get), made only where none is: it is the season's own lock too. The archive is built under "<date>.<pid>.new" and moved to its
// name in one step; the live records are then rewritten from the archive's
// copies, so redoing that step gives the same files however often it runs.
// A run killed at any moment therefore leaves an intent whose owner has
// ended: without the named archive nothing live has changed and the intent
// is rolled back (the half-built copy removed); with it, the reset is
// finished. Every tool that changes data, a --check --repair and the door
// at a caller's start do that before anything else; a door that finds a
// season still running waits for it, so a caller who arrives meanwhile
// plays in the new season whole.
//
// What a new season keeps: the names (data/names.dat), so nobody is asked
// again or loses the name they chose; each player's options (mouse, sound,
// music, ticker), first visit and last visit, since those are the caller's,
// not the season's; and, when the player has already played today's Daily
// Glint, that fact, so the new season does not hand out a second run of the
// same puzzle. Everything else of the record (story, upgrades, shards,
// career, wins, daily and gauntlet bests) starts from nothing, and the
// season's lines leave the score table, so the Hall of Fame fills again as
// people play. The InterBBS outbox, its cursor and the leaderboard caches
// belong to the network, not to the board's season, and are left alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "check_local.h"
#include "store.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

std::string owner_path(const char* lock) { return std::string(lock) + "/" + SEASON_LOCK_OWNER; }

constexpr int MAX_SAME_DAY = 99;
// The shared locks are touched this often; nodes break them after 60 s.
constexpr int64_t LOCK_TOUCH_SECONDS = 5;
// How long a door waits for a running season before it plays anyway.
constexpr int DOOR_WAIT_MS = 120000;
constexpr int DOOR_POLL_MS = 100;

SysopSeam g_seam = nullptr;
int g_step = 0;

void step_done() { sysop_step(); }

// Without --yes the command only says what it would do, and says so in its
// exit code too: neither done (0), nor failed (1), nor a usage error (2).
constexpr int SEASON_DRY_RUN_EXIT = 3;

// Every lock the run holds, released on every way out.
struct SeasonLocks {
  bool scores = false;
  bool names = false;
  std::vector<SessionLock> sessions;

  ~SeasonLocks() {
    for (SessionLock& lock : sessions) session_lock_release(&lock);
    if (names) {
      unmark(NAME_FILE_LOCK);
      names_lock_release();
    }
    if (scores) {
      unmark(SCORE_TABLE_LOCK);
      score_lock_release();
    }
  }
  // The shared locks carry no owner for the nodes; the season leaves its
  // process id inside, so that what a killed run left can be told apart
  // from a node's lock and cleared at once (season_lock_orphaned).
  static void mark(const char* lock) {
    std::string text = std::to_string(sys_pid()) + "\n";
    int fd = open(owner_path(lock).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd < 0) return;
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  static void unmark(const char* lock) { unlink(owner_path(lock).c_str()); }
  // A lock's age is its folder's time: touching it keeps it ours. Looked at
  // on every step, so no stretch of the run lets one grow old.
  void keep_fresh() {
    if (names) touch(NAME_FILE_LOCK);
    if (scores) touch(SCORE_TABLE_LOCK);
  }
  static void touch(const char* lock) {
    if (!sys_dir_older_than(lock, LOCK_TOUCH_SECONDS)) return;
    utimensat(AT_FDCWD, lock, nullptr, AT_SYMLINK_NOFOLLOW);
  }
};

bool orphaned_check(void*, const char* lock) { return season_lock_orphaned(lock); }

// Clears a shared lock that a killed season left (its owner has ended).
void break_orphaned(const char* lock) {
  if (season_lock_orphaned(lock)) sys_lock_break(lock, orphaned_check, nullptr);
}

// One player's files in data/players: the record (if any) and its lock.
struct PlayerFiles {
  std::string stem;  // "data/players/<slug>-<hex>"
  bool has_record = false;
};

// What the run is about to do, or what an interrupted run meant to do.
struct Intent {
  int64_t pid = 0;
  std::string build;    // the archive while it is being built
  std::string archive;  // its final name
};

std::string printable(const std::string& text) {
  std::string out(text.size() * 4 + 1, '\0');
  text_printable(out.data(), out.size(), text.c_str());
  out.resize(strlen(out.c_str()));
  return out;
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The sorted names in a real folder (a link is not read through).
std::vector<std::string> folder_names(const char* dir) {
  std::vector<std::string> names;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return names;
  }
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Every record and every player's lock, by stem, in name order.
std::vector<PlayerFiles> list_players() {
  std::vector<std::string> names = folder_names("data/players");
  std::vector<PlayerFiles> players;
  players.reserve(names.size());
  for (const std::string& name : names) {
    bool record = ends_with(name, ".ply");
    if (!record && !ends_with(name, ".lock")) continue;
    players.push_back({"data/players/" + name.substr(0, name.size() - (record ? 4 : 5)), record});
  }
  // "x.lock" sorts before "x.ply": neighbours after sorting by stem.
  std::stable_sort(players.begin(), players.end(),
                   [](const PlayerFiles& a, const PlayerFiles& b) { return a.stem < b.stem; });
  std::vector<PlayerFiles> merged;
  merged.reserve(players.size());
  for (const PlayerFiles& p : players) {
    if (!merged.empty() && merged.back().stem == p.stem) {
      merged.back().has_record = merged.back().has_record || p.has_record;
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

// "YYYY-MM-DD" of today (UTC), with "-<n>" from the second season of a day.
std::string season_name(int n) {
  int32_t day = sys_utc_today();
  char text[32];
  text_format(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return n <= 1 ? std::string(text) : std::string(text) + "-" + std::to_string(n);
}

// The first name of the day that no archive has yet.
bool free_archive_name(std::string* out) {
  struct stat st;
  for (int n = 1; n <= MAX_SAME_DAY; ++n) {
    *out = std::string(SEASONS_DIR) + "/" + season_name(n);
    if (lstat(out->c_str(), &st) != 0 && errno == ENOENT) return true;
  }
  errno = EEXIST;
  return false;
}

bool plain_file(const std::string& path, bool* exists) {
  struct stat st;
  *exists = lstat(path.c_str(), &st) == 0;
  return *exists && S_ISREG(st.st_mode);
}

bool write_all(int fd, const char* data, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t w = write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Copies a plain file whole; the copy keeps the original's modification
// time. Never follows a link at either end. Not flushed: the run flushes
// the whole file system once (flush_all).
bool copy_file(const std::string& from, const std::string& to) {
  int in = sys_open_plain(from.c_str(), O_RDONLY, true);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[16384];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(out, buf, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  struct stat st;
  if (ok && fstat(in, &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  if (close(out) != 0) ok = false;
  close(in);
  return ok;
}

// Everything written so far reaches the disk: one flush for thousands of files.
bool flush_all(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = syncfs(fd) == 0;
  close(fd);
  return ok;
}

bool sync_dir(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// The intent is also the season's own lock: made only where none is, so two
// seasons never run at once, and a door that sees it waits. False with errno
// EEXIST when another season's intent is there.
bool create_intent(const Intent& intent) {
  std::string text = "pid=" + std::to_string(intent.pid) + "\nbuild=" + intent.build +
                     "\narchive=" + intent.archive + "\n";
  std::string tmp = std::string(SEASON_INTENT_PATH) + "." + std::to_string(sys_pid()) + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  ok = ok && renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, SEASON_INTENT_PATH, RENAME_NOREPLACE) == 0;
  int err = errno;
  unlink(tmp.c_str());
  if (ok) sync_dir("data");
  errno = err;
  return ok;
}

// Until the archive is in place nothing live has changed: a run that stops
// before that takes its intent away again.
struct IntentGuard {
  bool keep = false;
  ~IntentGuard() {
    if (!keep) sys_remove_file(SEASON_INTENT_PATH);
  }
};

// 1 read, 0 none, -1 present but unreadable or damaged.
int read_intent(Intent* intent) {
  int fd = open(SEASON_INTENT_PATH, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  char text[1024];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    if (strncmp(line, "pid=", 4) == 0) intent->pid = atoll(line + 4);
    if (strncmp(line, "build=", 6) == 0) intent->build = line + 6;
    if (strncmp(line, "archive=", 8) == 0) intent->archive = line + 8;
  }
  // Only names this program gives: nothing outside data/seasons is touched.
  std::string prefix = std::string(SEASONS_DIR) + "/";
  auto ours = [&](const std::string& p) {
    return p.rfind(prefix, 0) == 0 && p.find('/', prefix.size()) == std::string::npos &&
           p.find("..") == std::string::npos;
  };
  if (intent->pid <= 0 || !ours(intent->build) || !ours(intent->archive)) return -1;
  return 1;
}

// The record a player keeps into the new season (see the file's header).
PlayerRecord fresh_record(const PlayerRecord& old) {
  PlayerRecord fresh;
  record_defaults(&fresh, old.name);
  fresh.pref_mouse = old.pref_mouse;
  fresh.pref_sound = old.pref_sound;
  fresh.pref_music = old.pref_music;
  fresh.pref_ticker = old.pref_ticker;
  fresh.first_seen = old.first_seen;
  fresh.last_seen = old.last_seen;
  if (old.daily_date == sys_utc_today() && old.daily_done) {
    fresh.daily_date = old.daily_date;
    fresh.daily_done = old.daily_done;
  }
  return fresh;
}

int refuse(FILE* err, const std::string& why) {
  fprintf(err, "Refused: %s; nothing was changed.\n", why.c_str());
  return 1;
}

// The player's name for a message: the record's, else the lock's path.
std::string player_label(const PlayerFiles& p) {
  PlayerRecord r;
  record_defaults(&r, "");
  if (p.has_record && record_load_file(&r, (p.stem + ".ply").c_str()) && r.name[0]) {
    return "\"" + printable(r.name) + "\"";
  }
  return "the owner of " + printable(p.stem + ".lock");
}

// Why a lock could not be taken: something that is not a lock in its
// place, or else what `busy` says.
std::string lock_refusal(const std::string& lock, const std::string& busy) {
  struct stat st;
  if (lstat(lock.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return printable(lock) + " is not a lock folder (remove it by hand; see kerluglint --check)";
  }
  return busy;
}

// In the doors' own order: the names lock (a name choice may rename a
// record, which saves it), then the score lock, then the players' locks,
// listed under the score lock: a record saved from now on is a new
// player's, who holds their own lock and is not part of this season. Empty
// on success, else why not.
std::string take_locks(SeasonLocks* locks, std::vector<PlayerFiles>* players) {
  break_orphaned(NAME_FILE_LOCK);
  break_orphaned(SCORE_TABLE_LOCK);
  locks->names = names_lock_take();
  if (locks->names) SeasonLocks::mark(NAME_FILE_LOCK);
  if (!locks->names) return lock_refusal(NAME_FILE_LOCK, "a name is being chosen");
  locks->scores = score_lock_take();
  if (locks->scores) SeasonLocks::mark(SCORE_TABLE_LOCK);
  if (!locks->scores) return lock_refusal(SCORE_TABLE_LOCK, "the score table is being written");
  locks->keep_fresh();
  *players = list_players();
  locks->sessions.reserve(players->size());
  for (const PlayerFiles& p : *players) {
    SessionLock lock;
    if (!session_lock_take_path(&lock, (p.stem + ".lock").c_str(), false)) {
      return lock_refusal(p.stem + ".lock", player_label(p) + " is playing");
    }
    locks->sessions.push_back(lock);
    locks->keep_fresh();
  }
  return "";
}

// Copies the season into the intent's build folder. On failure `failed`
// names the file.
bool build_archive(const std::vector<PlayerFiles>& players, bool scores, bool names,
                   const Intent& intent, SeasonLocks* locks, std::string* failed) {
  const std::string& build = intent.build;
  check_remove_tree(build.c_str());  // left by an earlier run with our id
  std::vector<std::pair<std::string, std::string>> copies;
  for (const PlayerFiles& p : players) {
    if (!p.has_record) continue;
    std::string from = p.stem + ".ply";
    copies.emplace_back(from, build + "/players/" + from.substr(strlen("data/players/")));
  }
  if (scores) copies.emplace_back(SCORE_TABLE_PATH, build + "/scores.tsv");
  if (names) copies.emplace_back(NAME_FILE_PATH, build + "/names.dat");

  if (mkdir(build.c_str(), 0777) != 0) {
    *failed = build;
    return false;
  }
  if (mkdir((build + "/players").c_str(), 0777) != 0) {
    *failed = build + "/players";
    return false;
  }
  for (const auto& copy : copies) {
    locks->keep_fresh();
    if (!copy_file(copy.first, copy.second)) {
      *failed = copy.first;
      return false;
    }
  }
  if (!flush_all(build.c_str()) || !sync_dir(build + "/players") || !sync_dir(build)) {
    *failed = build;
    return false;
  }
  return true;
}

// The season's lines leave the score table: those the archive holds, byte
// for byte. A line a node wrote since (a new player's) is a line of the new
// season and stays. No table left: the file goes.
bool clear_score_table(const std::string& archive) {
  std::unordered_set<std::string> old;
  FILE* f = fopen((archive + "/scores.tsv").c_str(), "re");
  char line[512];
  if (f) {
    while (fgets(line, sizeof line, f)) old.insert(line);
    fclose(f);
  }
  int fd = open(SCORE_TABLE_PATH, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  FILE* live = fdopen(fd, "r");
  if (!live) {
    close(fd);
    return false;
  }
  std::string kept;
  bool dropped = false;
  while (fgets(line, sizeof line, live)) {
    if (old.count(line)) {
      dropped = true;
    } else {
      kept += line;
    }
  }
  bool read_ok = !ferror(live);
  fclose(live);
  if (!read_ok) return false;
  if (kept.empty()) return sys_remove_file(SCORE_TABLE_PATH);
  return !dropped || file_replace(SCORE_TABLE_PATH, kept.c_str(), kept.size());
}

// Rewrites every archived player's live record from the archive's copy,
// then clears the table and the intent. The same result however often it
// runs. Returns how many records failed.
int finish_season(const Intent& intent, SeasonLocks* locks, int* records, FILE* err) {
  std::string copies = intent.archive + "/players";
  struct Rewrite {
    std::string live;
    bool remove;
  };
  std::vector<Rewrite> rewrites;
  int failures = 0;
  for (const std::string& file : folder_names(copies.c_str())) {
    if (!ends_with(file, ".ply")) continue;
    locks->keep_fresh();
    std::string live = "data/players/" + file;
    PlayerRecord old;
    record_defaults(&old, "");
    if (!record_load_file(&old, (copies + "/" + file).c_str())) {
      fprintf(err, "Could not read %s/%s; %s was left as it is.\n", printable(copies).c_str(),
              printable(file).c_str(), printable(live).c_str());
      ++failures;
      continue;
    }
    // A record whose name does not lead back to its own file (damaged, or
    // copied in by hand) is not rewritten: that would write another
    // player's file. Its copy is in the archive, so it is removed.
    char own[STORE_PATH_SIZE];
    if (!old.name[0] || !record_path(old.name, "ply", own, sizeof own) || live != own) {
      rewrites.push_back({live, true});
      continue;
    }
    char text[RECORD_TEXT_CAPACITY];
    std::string tmp = live + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && record_format(fresh_record(old), text, sizeof text) &&
              write_all(fd, text, strlen(text));
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) {
      unlink(tmp.c_str());
      fprintf(err, "Could not start %s afresh; its season is in %s.\n", printable(live).c_str(),
              printable(intent.archive).c_str());
      ++failures;
      continue;
    }
    rewrites.push_back({live, false});
  }
  *records = static_cast<int>(rewrites.size()) + failures;
  if (!flush_all("data/players")) ++failures;
  for (const Rewrite& r : rewrites) {
    locks->keep_fresh();
    bool ok = r.remove ? sys_remove_file(r.live.c_str())
                       : rename((r.live + ".tmp").c_str(), r.live.c_str()) == 0;
    if (!ok) {
      fprintf(err, "Could not start %s afresh; its season is in %s.\n",
              printable(r.live).c_str(), printable(intent.archive).c_str());
      ++failures;
    }
    step_done();
  }
  sync_dir("data/players");
  if (!clear_score_table(intent.archive)) {
    fprintf(err, "Could not clear %s; its copy is in %s.\n", SCORE_TABLE_PATH,
            printable(intent.archive).c_str());
    ++failures;
  }
  step_done();
  // A failure keeps the intent, so the next run tries the rest again.
  if (failures == 0 && !sys_remove_file(SEASON_INTENT_PATH)) ++failures;
  sync_dir("data");
  step_done();
  return failures;
}

int usage() {
  fputs("Usage: kerluglint --new-season --yes\n", stderr);
  return 2;
}

struct Plan {
  int records = 0;
  bool scores = false;
  bool names = false;
};

Plan make_plan(const std::vector<PlayerFiles>& players) {
  Plan plan;
  for (const PlayerFiles& p : players) plan.records += p.has_record ? 1 : 0;
  struct stat st;
  plan.scores = lstat(SCORE_TABLE_PATH, &st) == 0;
  plan.names = lstat(NAME_FILE_PATH, &st) == 0;
  return plan;
}

int explain(const Plan& plan) {
  std::string what = std::to_string(plan.records) + " player record(s)";
  if (plan.scores) what += plan.names ? ", data/scores.tsv" : " and data/scores.tsv";
  if (plan.names) what += " and data/names.dat";
  std::string target;
  free_archive_name(&target);
  printf("kerluglint --new-season --yes would archive %s into %s/\n", what.c_str(),
         target.c_str());
  printf("and start every player afresh: story, upgrades, shards, career and bests are cleared "
         "and the score table is removed; names, options and first and last visits are "
         "kept.\n");
  printf("Nothing was changed. Add --yes to do it (refused while anyone is playing).\n");
  return SEASON_DRY_RUN_EXIT;
}

}  // namespace

bool season_lock_orphaned(const char* lock) {
  FileStatus st;
  if (!sys_lstat(lock, &st) || !st.is_dir) return false;
  int fd = open(owner_path(lock).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  int64_t pid = atoll(text);
  return pid > 0 && pid != sys_pid() && !sys_process_alive(pid);
}

bool season_lock_break_orphaned(const char* lock) {
  return season_lock_orphaned(lock) && sys_lock_break(lock, orphaned_check, nullptr);
}

void sysop_set_seam(SysopSeam seam) {
  g_seam = seam;
  g_step = 0;
}

void sysop_step() {
  ++g_step;
  if (g_seam) g_seam(g_step);
}

SeasonState season_state(int64_t* pid) {
  Intent intent;
  int got = read_intent(&intent);
  if (pid) *pid = intent.pid;
  if (got == 0) return SEASON_NONE;
  if (got < 0) return SEASON_DAMAGED;
  if (intent.pid == sys_pid() || sys_process_alive(intent.pid)) return SEASON_RUNNING;
  return SEASON_INTERRUPTED;
}

int season_resume(FILE* out, FILE* err) {
  Intent intent;
  int got = read_intent(&intent);
  if (got == 0) return 0;
  if (got < 0) {
    fprintf(err, "%s is damaged or cannot be read; look at data/seasons and remove it by hand.\n",
            SEASON_INTENT_PATH);
    return 1;
  }
  if (intent.pid == sys_pid() || sys_process_alive(intent.pid)) return 0;  // still running
  SeasonLocks locks;
  std::vector<PlayerFiles> players;
  std::string why = take_locks(&locks, &players);
  if (!why.empty()) {
    fprintf(err, "An interrupted new season waits to be finished, but %s; try again shortly.\n",
            why.c_str());
    return 1;
  }
  // Under the locks again: another tool may have finished it meanwhile.
  Intent now;
  if (read_intent(&now) != 1 || now.pid != intent.pid) return 0;
  struct stat st;
  if (lstat(intent.archive.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    int records = 0;
    int failures = finish_season(intent, &locks, &records, err);
    fprintf(out, "Finished the new season that process %lld began: %d player record(s) start "
                 "afresh; the old season is in %s/.\n",
            static_cast<long long>(intent.pid), records, printable(intent.archive).c_str());
    return failures == 0 ? 0 : 1;
  }
  // The archive was never placed: nothing live changed.
  if (!check_remove_tree(intent.build.c_str()) || !sys_remove_file(SEASON_INTENT_PATH)) {
    fprintf(err, "Could not roll back the new season that process %lld began (%s).\n",
            static_cast<long long>(intent.pid), strerror(errno));
    return 1;
  }
  sync_dir("data");
  fprintf(out, "Rolled back the new season that process %lld began: nothing had changed yet.\n",
          static_cast<long long>(intent.pid));
  return 0;
}

void season_door_gate() {
  if (admin_intent_state(nullptr) == 2) {
    FILE* sink = fopen("/dev/null", "we");
    if (admin_resume(sink ? sink : stderr, sink ? sink : stderr) != 0)
      sys_report("A rename or delete left half done could not be finished; run kerluglint --check --repair");
    if (sink) fclose(sink);
  }
  for (int waited = 0; waited < DOOR_WAIT_MS; waited += DOOR_POLL_MS) {
    SeasonState state = season_state(nullptr);
    if (state == SEASON_NONE || state == SEASON_DAMAGED) return;
    if (state == SEASON_INTERRUPTED) {
      FILE* sink = fopen("/dev/null", "we");
      int code = season_resume(sink ? sink : stderr, sink ? sink : stderr);
      if (sink) fclose(sink);
      if (code != 0) sys_report("An interrupted new season could not be finished; run kerluglint --check --repair");
      return;
    }
    sys_sleep_ms(DOOR_POLL_MS);
  }
}

int sysop_new_season(int argc, char** argv) {
  bool yes = false;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--yes") == 0 && !yes) {
      yes = true;
    } else {
      return usage();
    }
  }
  if (!yes) return explain(make_plan(list_players()));
  if (season_resume(stdout, stderr) != 0) return 1;

  Intent intent;
  intent.pid = sys_pid();
  intent.build = std::string(SEASONS_DIR) + "/" + season_name(1) + "." +
                 std::to_string(sys_pid()) + ".new";
  if (!free_archive_name(&intent.archive)) {
    return refuse(stderr, std::string("no free archive name is left for today in ") + SEASONS_DIR);
  }
  // First of all, so that a caller arriving from now on waits for the season.
  if (!create_intent(intent)) {
    if (errno == EEXIST) return refuse(stderr, "a new season is being started right now");
    return refuse(stderr, std::string("cannot write ") + SEASON_INTENT_PATH + ": " +
                              strerror(errno));
  }
  IntentGuard guard;
  step_done();

  SeasonLocks locks;
  std::vector<PlayerFiles> players;
  std::string why = take_locks(&locks, &players);
  if (!why.empty()) return refuse(stderr, why);
  step_done();
  Plan plan = make_plan(players);
  // Only plain files are copied or reset: a link is the sysop's to sort out.
  std::vector<std::string> files;
  for (const PlayerFiles& p : players)
    if (p.has_record) files.push_back(p.stem + ".ply");
  files.push_back(SCORE_TABLE_PATH);
  files.push_back(NAME_FILE_PATH);
  for (const std::string& f : files) {
    bool exists;
    if (!plain_file(f, &exists) && exists) {
      return refuse(stderr, printable(f) + " is not a plain file (run kerluglint --check)");
    }
  }
  if (!sys_make_real_dir(SEASONS_DIR)) {
    return refuse(stderr,
                  std::string("cannot make the folder ") + SEASONS_DIR + ": " + strerror(errno));
  }

  std::string failed;
  bool built = build_archive(players, plan.scores, plan.names, intent, &locks, &failed);
  int build_err = errno;
  if (built) step_done();
  // In one step, never over an archive of that name.
  bool placed = built && renameat2(AT_FDCWD, intent.build.c_str(), AT_FDCWD,
                                   intent.archive.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed) {
    int err = built ? errno : build_err;
    check_remove_tree(intent.build.c_str());
    if (!built) {
      fprintf(stderr, "Could not copy %s into the archive (%s); nothing was changed.\n",
              printable(failed).c_str(), strerror(err));
    } else {
      fprintf(stderr, "Could not name the archive %s (%s); nothing was changed.\n",
              intent.archive.c_str(), strerror(err));
    }
    return 1;
  }
  guard.keep = true;  // the season is decided: finishing it removes the intent
  sync_dir(SEASONS_DIR);
  step_done();

  // The archive is whole: now the live files start afresh from its copies.
  int records = 0;
  int failures = finish_season(intent, &locks, &records, stderr);
  std::string what = std::to_string(plan.records) + " player record(s)";
  if (plan.scores) what += plan.names ? ", the score table" : " and the score table";
  if (plan.names) what += " and the name file";
  printf("Archived %s into %s/; every player starts afresh (names and options kept).\n",
         what.c_str(), intent.archive.c_str());
  return failures == 0 ? 0 : 1;
}
