// The walk of --check: every entry under data/ and hub/, what the door makes
// of it by its place and name, its type and permissions, and the leftovers of
// processes that ended (see check_local.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "admin_local.h"
#include "bulletin_local.h"
#include "check_local.h"
#include "hub_tools.h"
#include "store.h"
#include "sys.h"

namespace {

// Nested folders deeper than this are not walked (none of ours is).
constexpr int MAX_DEPTH = 8;

// What the door keeps at a name.
enum EntryKind {
  KIND_OTHER,          // not the door's: only its type and permissions are looked at
  KIND_FOLDER,         // a folder the door makes
  KIND_FILE,           // a file the door writes but does not read back for content
  KIND_RECORD,         // data/players/*.ply
  KIND_SCORE_TABLE,
  KIND_NAME_FILE,
  KIND_OUTBOX,
  KIND_CURSOR,
  KIND_CACHE,          // a leaderboard the Hall of Fame shows
  KIND_HUB_CONFIG,     // hub/sync.json
  KIND_HUB_JSON,       // any other hub/*.json
  KIND_SESSION_LOCK,   // data/players/*.lock
  KIND_PLAIN_LOCK,     // the score table's, the name file's and the sync run's
  KIND_SEASON_INTENT,  // data/season.intent
  KIND_ADMIN_INTENT,   // data/admin.intent
};

struct Place {
  const char* path;
  EntryKind kind;
  int64_t stale_seconds;  // locks: the age at which a waiting node breaks them
};

// clang-format off
const Place PLACES[] = {
  // path                             kind               stale
  {"data/players",                    KIND_FOLDER,       0},
  {"data/bulletins",                  KIND_FOLDER,       0},
  {SEASONS_DIR,                       KIND_FOLDER,       0},
  {SCORE_TABLE_PATH,                  KIND_SCORE_TABLE,  0},
  {NAME_FILE_PATH,                    KIND_NAME_FILE,    0},
  {OUTBOX_PATH,                       KIND_OUTBOX,       0},
  {SYNC_CURSOR_PATH,                  KIND_CURSOR,       0},
  {SYNC_LOG_PATH,                     KIND_FILE,         0},
  {"data/interbbs-story.tsv",         KIND_CACHE,        0},
  {"data/interbbs-daily.tsv",         KIND_CACHE,        0},
  {"data/interbbs-gauntlet.tsv",      KIND_CACHE,        0},
  {"data/door.log",                   KIND_FILE,         0},
  {SEASON_INTENT_PATH,                KIND_SEASON_INTENT, 0},
  {ADMIN_INTENT_PATH,                 KIND_ADMIN_INTENT, 0},
  {"data/bans.txt",                   KIND_FILE,         0},
  {"data/bans.lock",                  KIND_PLAIN_LOCK,   60},
  {"hub/sync.json",                   KIND_HUB_CONFIG,   0},
  {SCORE_TABLE_LOCK,                  KIND_PLAIN_LOCK,   SCORE_LOCK_STALE_SECONDS},
  {NAME_FILE_LOCK,                    KIND_PLAIN_LOCK,   NAME_LOCK_STALE_SECONDS},
  {SYNC_LOCK_PATH,                    KIND_PLAIN_LOCK,   SYNC_LOCK_STALE_SECONDS},
  {BULLETIN_LOCK,                     KIND_PLAIN_LOCK,   BULLETIN_LOCK_STALE_SECONDS},
};
// clang-format on

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_lock_kind(EntryKind k) { return k == KIND_SESSION_LOCK || k == KIND_PLAIN_LOCK; }
bool is_folder_kind(EntryKind k) { return k == KIND_FOLDER || is_lock_kind(k); }

Place place_of(const std::string& dir, const std::string& name, const std::string& path) {
  for (const Place& p : PLACES)
    if (path == p.path) return p;
  if (dir == "data/players" && ends_with(name, ".ply")) return {nullptr, KIND_RECORD, 0};
  if (dir == "data/players" && ends_with(name, ".lock")) return {nullptr, KIND_SESSION_LOCK, 0};
  if (dir == "hub" && ends_with(name, ".json")) return {nullptr, KIND_HUB_JSON, 0};
  return {nullptr, KIND_OTHER, 0};
}

const char* type_word(const struct stat& st) { return sys_file_kind(st.st_mode); }

void check_permissions(CheckReport* report, const std::string& path, const struct stat& st,
                       EntryKind kind) {
  bool dir = S_ISDIR(st.st_mode);
  if (st.st_mode & S_IWOTH) {
    check_add(report, path.c_str(), 0,
              std::string("world-writable: any account on this machine can change ") +
                  (dir ? "what is in it (chmod o-w)" : "it (chmod o-w)"));
  }
  // The enrollment is only read by the door (root's --enroll may leave it
  // the group's to read, root's to write).
  bool read_only = kind == KIND_HUB_CONFIG;
  int want = dir ? (R_OK | W_OK | X_OK) : read_only ? R_OK : (R_OK | W_OK);
  // The owner's own bits count even for an account that may ignore them
  // (root): the door usually runs under an account that may not.
  mode_t own = dir ? (S_IRUSR | S_IWUSR | S_IXUSR) : read_only ? S_IRUSR : (S_IRUSR | S_IWUSR);
  bool owner_barred = st.st_uid == geteuid() && (st.st_mode & own) != own;
  if (owner_barred || access(path.c_str(), want) != 0) {
    check_add(report, path.c_str(), 0,
              std::string("this account cannot ") +
                  (dir ? "list, enter and write in this folder"
                       : read_only ? "read this file" : "read and write this file") +
                  "; the door runs under it");
  }
  // The door's own group may read it (the door's accounts share data/ through
  // it, and root's enrollment leaves it so); nobody else may.
  struct stat data;
  bool door_group = stat("data", &data) == 0 && data.st_gid == st.st_gid && st.st_uid == 0;
  if (kind == KIND_HUB_CONFIG &&
      ((st.st_mode & S_IROTH) || ((st.st_mode & S_IRGRP) && !door_group))) {
    check_add(report, path.c_str(), 0,
              "other accounts can read it, and it holds the board's secret (chmod 600)");
  }
}

// A temporary file of a whole-file replacement.
void check_temporary(CheckReport* report, const std::string& path) {
  if (sys_tmp_state(path.c_str(), TMP_ORPHAN_SECONDS) != TMP_ORPHANED) return;
  check_add(report, path.c_str(), 0,
            "orphaned temporary file: its writer ended before moving it into place",
            FIX_TEMPORARY, path.c_str());
}

void check_session_lock(CheckReport* report, const std::string& path, const struct stat& st) {
  if (!session_lock_stale(path.c_str())) return;
  int64_t owner = session_lock_owner(path.c_str());
  int64_t age = sys_now() - static_cast<int64_t>(st.st_mtime);
  std::string why;
  if (owner > 0 && !sys_process_alive(owner)) {
    why = "its owner, process " + std::to_string(owner) + ", has ended";
  } else {
    why = "it is " + check_age(age) + " old (players' locks are broken after " +
          check_age(SESSION_LOCK_STALE_SECONDS) + ")";
  }
  check_add(report, path.c_str(), 0, "stale player lock: " + why, FIX_SESSION_LOCK,
            path.c_str());
}

void check_plain_lock(CheckReport* report, const std::string& path, const struct stat& st,
                      int64_t stale_seconds) {
  if (season_lock_orphaned(path.c_str())) {
    check_add(report, path.c_str(), 0,
              "held by a --new-season run that ended before releasing it", FIX_SEASON_LOCK,
              path.c_str());
    return;
  }
  if (!sys_dir_older_than(path.c_str(), stale_seconds)) return;
  int64_t age = sys_now() - static_cast<int64_t>(st.st_mtime);
  check_add(report, path.c_str(), 0,
            "stale lock: untouched for " + check_age(age) + " (its writers break it after " +
                check_age(stale_seconds) + ")",
            FIX_PLAIN_LOCK, path.c_str(), stale_seconds);
}

// What a killed process left beside a lock, or a half-built season archive.
// True when the name is one of those (it is then not walked into).
bool check_leftover(CheckReport* report, const std::string& dir, const std::string& name,
                    const std::string& path) {
  if (dir == SEASONS_DIR) {
    int64_t pid = season_build_pid(name.c_str());
    if (pid <= 0) return false;
    if (pid != sys_pid() && !sys_process_alive(pid)) {
      check_add(report, path.c_str(), 0,
                "half-built season archive: the --new-season run, process " +
                    std::to_string(pid) + ", ended before finishing it",
                FIX_SEASON_BUILD, path.c_str());
    }
    return true;
  }
  char lock[300];
  LockLeftover state = sys_lock_leftover(path.c_str(), lock, sizeof lock);
  if (state == LOCK_LEFTOVER_NONE || !ends_with(lock, ".lock")) return false;
  if (state == LOCK_LEFTOVER_DEAD) {
    check_add(report, path.c_str(), 0,
              "left over by a process that ended while taking, breaking or releasing a lock",
              FIX_LOCK_LEFTOVER, lock);
  }
  return true;
}

// A season under way is no fault; one whose run ended half-way is.
void check_season_intent(CheckReport* report, const char* path) {
  int64_t pid = 0;
  SeasonState state = season_state(&pid);
  if (state == SEASON_INTERRUPTED) {
    check_add(report, path, 0,
              "a new season left half done: its run, process " + std::to_string(pid) +
                  ", ended before finishing (--repair finishes it, or rolls it back if "
                  "nothing live had changed yet)",
              FIX_SEASON_INTENT, path);
  } else if (state == SEASON_DAMAGED) {
    check_add(report, path, 0,
              "cannot be read as a new season's intent; see data/seasons and remove it by hand");
  }
}

void check_admin_intent(CheckReport* report, const char* path) {
  int64_t pid = 0;
  int state = admin_intent_state(&pid);
  if (state == 2) {
    check_add(report, path, 0,
              "a --rename or --delete left half done: its run, process " + std::to_string(pid) +
                  ", ended before finishing (--repair finishes it)",
              FIX_ADMIN_INTENT, path);
  } else if (state < 0) {
    check_add(report, path, 0, "cannot be read as a rename's or delete's intent; remove it by hand");
  }
}

void check_contents(CheckReport* report, const std::string& path, EntryKind kind);

// The file's lines beyond the first few findings, as one count.
void check_contents_counted(CheckReport* report, const std::string& path, EntryKind kind) {
  report->lines_path = path;
  report->lines_found = 0;
  report->lines_unlisted = 0;
  check_contents(report, path, kind);
  if (report->lines_unlisted > 0) {
    char count[32];
    admin_number(report->lines_unlisted, 0, count, sizeof count);
    check_add(report, path.c_str(), 0,
              std::string("and ") + count + " more damaged line" +
                  (report->lines_unlisted == 1 ? "" : "s") + " like those (only the first " +
                  std::to_string(CHECK_LINES_LISTED) + " are listed)");
    ++report->count_lines;
  }
  report->lines_path.clear();
}

void check_contents(CheckReport* report, const std::string& path, EntryKind kind) {
  const char* p = path.c_str();
  switch (kind) {
    case KIND_RECORD: check_record_file(report, p); break;
    case KIND_SCORE_TABLE: check_score_table(report, p); break;
    case KIND_NAME_FILE: check_name_file(report, p); break;
    case KIND_OUTBOX: check_outbox(report, p); break;
    case KIND_CURSOR: check_cursor(report, p); break;
    case KIND_CACHE: check_leaderboard_cache(report, p); break;
    case KIND_HUB_CONFIG: check_hub_json(report, p, true); break;
    case KIND_HUB_JSON: check_hub_json(report, p, false); break;
    case KIND_SEASON_INTENT: check_season_intent(report, p); break;
    case KIND_ADMIN_INTENT: check_admin_intent(report, p); break;
    default: break;
  }
}

void walk(CheckReport* report, const std::string& dir, int depth);

void look_at(CheckReport* report, const std::string& dir, const std::string& name, int depth) {
  std::string path = dir + "/" + name;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;  // gone meanwhile
  ++report->entries;
  Place place = place_of(dir, name, path);
  // Archived seasons are kept as they were: their files are not the door's.
  bool archive = path.rfind(std::string(SEASONS_DIR) + "/", 0) == 0;
  if (archive) place.kind = KIND_OTHER;

  if (S_ISLNK(st.st_mode)) {
    check_add(report, path.c_str(), 0,
              "a symbolic link; the door never follows one under data/ or hub/: put the real " +
                  std::string(is_folder_kind(place.kind) ? "folder" : "file") +
                  " here (the link is left alone)");
    return;
  }
  check_permissions(report, path, st, place.kind);

  if (!archive && is_lock_kind(place.kind) && !S_ISDIR(st.st_mode)) {
    check_add(report, path.c_str(), 0,
              std::string("a lock must be a folder, this is ") + type_word(st) +
                  "; no node can take the lock until it is removed by hand");
    return;
  }
  if (place.kind != KIND_OTHER && is_folder_kind(place.kind) != S_ISDIR(st.st_mode)) {
    check_add(report, path.c_str(), 0,
              std::string("the door keeps a ") + (is_folder_kind(place.kind) ? "folder" : "file") +
                  " here, this is " + type_word(st));
    return;
  }
  if (check_leftover(report, dir, name, path)) return;

  if (S_ISDIR(st.st_mode)) {
    if (place.kind == KIND_SESSION_LOCK) check_session_lock(report, path, st);
    if (place.kind == KIND_PLAIN_LOCK) check_plain_lock(report, path, st, place.stale_seconds);
    if (depth < MAX_DEPTH) walk(report, path, depth + 1);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    check_add(report, path.c_str(), 0,
              std::string("the door keeps only files and folders here, this is ") +
                  type_word(st));
    return;
  }
  if (ends_with(name, ".tmp")) {
    if (!archive) check_temporary(report, path);
    return;
  }
  check_contents_counted(report, path, place.kind);
}

// The sorted names in a folder; a link in the folder's place is not listed
// unless `follow` (data/ and hub/ themselves).
std::vector<std::string> names_in(const std::string& dir, bool follow) {
  std::vector<std::string> names;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return names;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return names;
  }
  while (const dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void walk(CheckReport* report, const std::string& dir, int depth) {
  for (const std::string& name : names_in(dir, false)) look_at(report, dir, name, depth);
}

// data/ and hub/ themselves may be links the sysop made (to another disk);
// what is inside is walked without following any further link.
void walk_top(CheckReport* report, const char* top) {
  struct stat st;
  if (stat(top, &st) != 0) {
    // No hub/ is a board not enrolled; no data/ (or a link to nowhere) is
    // a door that cannot start a game.
    if (strcmp(top, "data") == 0 || errno != ENOENT) {
      check_add(report, top, 0,
                std::string("cannot be used: ") + strerror(errno) +
                    (strcmp(top, "data") == 0 ? " (the door keeps every player here)"
                                              : " (the board's enrollment lives here)"));
    }
    return;
  }
  ++report->entries;
  if (!S_ISDIR(st.st_mode)) {
    check_add(report, top, 0, std::string("the door keeps a folder here, this is ") + type_word(st));
    return;
  }
  check_permissions(report, top, st, KIND_FOLDER);
  for (const std::string& name : names_in(top, true)) look_at(report, top, name, 1);
}

}  // namespace

void check_scan(CheckReport* report) {
  walk_top(report, "data");
  walk_top(report, "hub");
}
