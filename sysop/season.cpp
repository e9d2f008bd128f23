// --new-season --yes: the season's standing goes into data/seasons/<date>/
// and every player starts afresh.
//
// DESIGN
// Nothing changes unless the whole archive is on disk: the copy is built
// under "data/seasons/<date>.<pid>.new" (flushed file by file) and moved to
// its final name in one step, and only then are the live files reset. The
// run holds every player's session lock, the score table's lock and the
// names lock from before it reads anything until it has finished, so no door
// writes in the middle; a player who is playing makes the run refuse, with
// nothing changed. A second season on one day gets "-2", "-3", ...
//
// What a new season keeps: the names (data/names.dat), so nobody is asked
// again or loses the name they chose; each player's options (mouse, sound,
// music, ticker) and first visit, since those are the caller's, not the
// season's; and, when the player has already played today's Daily Glint,
// that fact, so the new season does not hand out a second run of the same
// puzzle. Everything else of the record (story, upgrades, shards, career,
// wins, daily and gauntlet bests) starts from nothing, and the score table is
// removed, so the Hall of Fame fills again as people play. The InterBBS
// outbox, its cursor and the leaderboard caches belong to the network, not to
// the board's season, and are left alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check_local.h"
#include "store.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

constexpr int MAX_SAME_DAY = 99;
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
    if (names) names_lock_release();
    if (scores) score_lock_release();
  }
};

// One player's files in data/players: the record (if any) and its lock.
struct PlayerFiles {
  std::string stem;  // "data/players/<slug>-<hex>"
  bool has_record = false;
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

// Every record and every player's lock, by stem, in name order.
std::vector<PlayerFiles> list_players() {
  std::vector<PlayerFiles> players;
  DIR* d = opendir("data/players");
  if (!d) return players;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    bool record = ends_with(name, ".ply");
    if (!record && !ends_with(name, ".lock")) continue;
    std::string stem = "data/players/" + name.substr(0, name.size() - (record ? 4 : 5));
    auto same = std::find_if(players.begin(), players.end(),
                             [&](const PlayerFiles& p) { return p.stem == stem; });
    if (same == players.end()) {
      players.push_back({stem, record});
    } else if (record) {
      same->has_record = true;
    }
  }
  std::sort(players.begin(), players.end(),
            [](const PlayerFiles& a, const PlayerFiles& b) { return a.stem < b.stem; });
  return players;
}

// "YYYY-MM-DD" of today (UTC), with "-<n>" from the second season of a day.
std::string season_name(int n) {
  int32_t day = sys_utc_today();
  char text[32];
  text_format(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return n <= 1 ? std::string(text) : std::string(text) + "-" + std::to_string(n);
}

bool plain_file(const std::string& path, bool* exists) {
  struct stat st;
  *exists = lstat(path.c_str(), &st) == 0;
  return *exists && S_ISREG(st.st_mode);
}

// Copies a plain file whole and flushes it; the copy keeps the original's
// modification time. Never follows a link at either end.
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
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  struct stat st;
  if (ok && fstat(in, &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  if (ok && fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  close(in);
  return ok;
}

bool sync_dir(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Moves the finished archive to the first free name of the day.
bool place_archive(const std::string& build, std::string* final_path) {
  for (int n = 1; n <= MAX_SAME_DAY; ++n) {
    std::string to = std::string(SEASONS_DIR) + "/" + season_name(n);
    if (renameat2(AT_FDCWD, build.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      *final_path = to;
      return true;
    }
    if (errno == EEXIST || errno == ENOTEMPTY) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without no-replace moves: this run is the only writer of
    // data/seasons while it holds the score lock, so look, then move.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) continue;
    if (rename(build.c_str(), to.c_str()) != 0) return false;
    *final_path = to;
    return true;
  }
  errno = EEXIST;
  return false;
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
  if (old.daily_date == sys_utc_today() && old.daily_done) {
    fresh.daily_date = old.daily_date;
    fresh.daily_done = old.daily_done;
  }
  return fresh;
}

// Starts one player afresh. A record whose name does not lead back to its own
// file (damaged, or copied in by hand) is not rewritten: that would write
// another player's file. Its copy is in the archive, so it is removed.
bool restart_player(const std::string& path) {
  PlayerRecord old;
  record_defaults(&old, "");
  if (!record_load_file(&old, path.c_str())) return false;
  char own[STORE_PATH_SIZE];
  if (!old.name[0] || !record_path(old.name, "ply", own, sizeof own) || path != own) {
    return sys_remove_file(path.c_str());
  }
  return record_write(fresh_record(old)) == 1;
}

struct Plan {
  std::vector<PlayerFiles> players;
  int records = 0;
  bool scores = false;
  bool names = false;
};

Plan make_plan() {
  Plan plan;
  plan.players = list_players();
  for (const PlayerFiles& p : plan.players) plan.records += p.has_record ? 1 : 0;
  struct stat st;
  plan.scores = lstat(SCORE_TABLE_PATH, &st) == 0;
  plan.names = lstat(NAME_FILE_PATH, &st) == 0;
  return plan;
}

int explain(const Plan& plan) {
  std::string what = std::to_string(plan.records) + " player record(s)";
  if (plan.scores) what += plan.names ? ", data/scores.tsv" : " and data/scores.tsv";
  if (plan.names) what += " and data/names.dat";
  // The name the archive would get now: the first of the day still free.
  std::string target;
  struct stat st;
  for (int n = 1; n <= MAX_SAME_DAY; ++n) {
    target = std::string(SEASONS_DIR) + "/" + season_name(n);
    if (lstat(target.c_str(), &st) != 0) break;
  }
  printf("kerluglint --new-season --yes would archive %s into %s/\n", what.c_str(),
         target.c_str());
  printf("and start every player afresh: story, upgrades, shards, career and bests are cleared "
         "and the score table is removed; names, options and first visits are kept.\n");
  printf("Nothing was changed. Add --yes to do it (refused while anyone is playing).\n");
  return SEASON_DRY_RUN_EXIT;
}

int refuse(const std::string& why) {
  fprintf(stderr, "Refused: %s; nothing was changed.\n", why.c_str());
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

// Copies the season into a new folder beside the archive's final place.
// On failure the half-built folder is removed and `failed` names the file.
bool build_archive(const Plan& plan, std::string* build, std::string* failed) {
  *build = std::string(SEASONS_DIR) + "/" + season_name(1) + "." + std::to_string(sys_pid()) +
           ".new";
  check_remove_tree(build->c_str());  // left by an earlier run with our id
  std::vector<std::pair<std::string, std::string>> copies;
  for (const PlayerFiles& p : plan.players) {
    if (!p.has_record) continue;
    std::string from = p.stem + ".ply";
    copies.emplace_back(from, *build + "/players/" + from.substr(strlen("data/players/")));
  }
  if (plan.scores) copies.emplace_back(SCORE_TABLE_PATH, *build + "/scores.tsv");
  if (plan.names) copies.emplace_back(NAME_FILE_PATH, *build + "/names.dat");

  bool ok = mkdir(build->c_str(), 0777) == 0;
  if (!ok) *failed = *build;
  if (ok && mkdir((*build + "/players").c_str(), 0777) != 0) {
    ok = false;
    *failed = *build + "/players";
  }
  for (size_t i = 0; ok && i < copies.size(); ++i) {
    if (!copy_file(copies[i].first, copies[i].second)) {
      ok = false;
      *failed = copies[i].first;
    }
  }
  if (ok && !(sync_dir(*build + "/players") && sync_dir(*build))) {
    ok = false;
    *failed = *build;
  }
  if (!ok) check_remove_tree(build->c_str());
  return ok;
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

int usage() {
  fputs("Usage: kerluglint --new-season --yes\n", stderr);
  return 2;
}

}  // namespace

int sysop_new_season(int argc, char** argv) {
  bool yes = false;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--yes") == 0 && !yes) {
      yes = true;
    } else {
      return usage();
    }
  }
  if (!yes) return explain(make_plan());

  // In the doors' own order: the names lock (a name choice may rename a
  // record, which saves it), then the score lock, then the players' locks.
  SeasonLocks locks;
  locks.names = names_lock_take();
  if (!locks.names) return refuse(lock_refusal(NAME_FILE_LOCK, "a name is being chosen"));
  locks.scores = score_lock_take();
  if (!locks.scores) {
    return refuse(lock_refusal(SCORE_TABLE_LOCK, "the score table is being written"));
  }
  // Listed under the score lock: a record saved from now on is a new
  // player's, who holds their own lock and starts in the new season.
  Plan plan = make_plan();
  for (const PlayerFiles& p : plan.players) {
    SessionLock lock;
    if (!session_lock_take_path(&lock, (p.stem + ".lock").c_str())) {
      return refuse(lock_refusal(p.stem + ".lock", player_label(p) + " is playing"));
    }
    locks.sessions.push_back(lock);
  }
  // Only plain files are copied or reset: a link is the sysop's to sort out.
  std::vector<std::string> files;
  for (const PlayerFiles& p : plan.players)
    if (p.has_record) files.push_back(p.stem + ".ply");
  files.push_back(SCORE_TABLE_PATH);
  files.push_back(NAME_FILE_PATH);
  for (const std::string& f : files) {
    bool exists;
    if (!plain_file(f, &exists) && exists) {
      return refuse(printable(f) + " is not a plain file (run kerluglint --check)");
    }
  }
  if (!sys_make_real_dir(SEASONS_DIR)) {
    return refuse(std::string("cannot make the folder ") + SEASONS_DIR + ": " + strerror(errno));
  }

  std::string build, failed;
  if (!build_archive(plan, &build, &failed)) {
    int err = errno;
    fprintf(stderr, "Could not copy %s into the archive (%s); nothing was changed.\n",
            printable(failed).c_str(), strerror(err));
    return 1;
  }
  std::string archive;
  if (!place_archive(build, &archive)) {
    int err = errno;
    check_remove_tree(build.c_str());
    fprintf(stderr, "Could not name the archive in %s (%s); nothing was changed.\n", SEASONS_DIR,
            strerror(err));
    return 1;
  }
  sync_dir(SEASONS_DIR);

  // The archive is whole: now the live files start afresh.
  int failures = 0;
  for (const PlayerFiles& p : plan.players) {
    if (!p.has_record) continue;
    std::string path = p.stem + ".ply";
    if (!restart_player(path)) {
      fprintf(stderr, "Could not start %s afresh; its season is in %s.\n",
              printable(path).c_str(), archive.c_str());
      ++failures;
    }
  }
  if (plan.scores && !sys_remove_file(SCORE_TABLE_PATH)) {
    fprintf(stderr, "Could not remove %s; its copy is in %s.\n", SCORE_TABLE_PATH,
            archive.c_str());
    ++failures;
  }
  std::string what = std::to_string(plan.records) + " player record(s)";
  if (plan.scores) what += plan.names ? ", the score table" : " and the score table";
  if (plan.names) what += " and the name file";
  printf("Archived %s into %s/; every player starts afresh (names and options kept).\n",
         what.c_str(), archive.c_str());
  return failures == 0 ? 0 : 1;
}
