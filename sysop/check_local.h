// The sysop's check of data/ and hub/: what it finds and what --repair may do
// about each finding.
//
// DESIGN
// The scan only looks: it opens nothing for writing, follows no symbolic link
// and changes no time stamp, so it is safe while nodes play. Every finding
// says what the door makes of the fault, in the door's own terms (the loader
// reads 0, the Hall of Fame skips the line). A finding carries a repair only
// when the thing is provably left over by a process that has ended: a
// temporary file that no writer holds, a lock whose owner has ended or that
// is older than the age at which the nodes break it themselves, a
// half-built lock or season of an ended process. Those repairs go through the
// very routines the nodes use, which check again at the moment of removal,
// so a lock or a file that came back to life meanwhile is left alone.
// Damaged lines, links and permissions are reported, never touched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What --repair may do about a finding.
enum CheckFix : int {
  FIX_NONE = 0,        // for the sysop's hand
  FIX_TEMPORARY,       // an orphaned temporary file of a whole-file replacement
  FIX_LOCK_LEFTOVER,   // what a killed process left beside a lock (`target` is the lock)
  FIX_PLAIN_LOCK,      // a lock without an owner, older than `stale_seconds`
  FIX_SESSION_LOCK,    // a player's lock whose owner has ended or that is too old
  FIX_SEASON_BUILD,    // a season archive an ended --new-season left half-built
  FIX_SEASON_INTENT,   // a --new-season that ended half-way: finished or rolled back
  FIX_SEASON_LOCK,     // the names or score lock of a --new-season that ended
  FIX_ADMIN_INTENT,    // a --rename or --delete that ended half-way: finished
};

struct CheckFinding {
  std::string real_path;  // as on disk
  std::string path;     // printable
  int line = 0;         // 0: the file as a whole
  std::string problem;  // printable already
  CheckFix fix = FIX_NONE;
  std::string target;   // the real path the fix works on
  int64_t stale_seconds = 0;
};

// A file of any size is checked in bounded memory: the damaged lines of one
// file are listed up to this many, then counted ("and 12,345 more").
constexpr int CHECK_LINES_LISTED = 5;

struct CheckReport {
  std::vector<CheckFinding> findings;
  int entries = 0;  // files and folders looked at
  // Damaged lines of the file being read: how many were found, and how many
  // of them were not listed.
  std::string lines_path;
  long long lines_found = 0;
  long long lines_unlisted = 0;
  long long unlisted_total = 0;  // over the whole scan
  int count_lines = 0;           // findings that only count unlisted ones
  // Told each finding as it is made, so the sysop sees them as the scan goes.
  void (*on_finding)(const CheckFinding& finding) = nullptr;
};

// Looks at every file and folder under data/ and hub/ of the current
// directory.
void check_scan(CheckReport* report);
// The content checks of the files the door reads, by kind.
void check_record_file(CheckReport* report, const char* path);
void check_score_table(CheckReport* report, const char* path);
void check_name_file(CheckReport* report, const char* path);
void check_outbox(CheckReport* report, const char* path);
void check_cursor(CheckReport* report, const char* path);
void check_leaderboard_cache(CheckReport* report, const char* path);
void check_hub_json(CheckReport* report, const char* path, bool is_enrollment);

// Adds a finding; `path` and the problem's quoted parts are made printable here.
void check_add(CheckReport* report, const char* path, int line, const std::string& problem,
               CheckFix fix = FIX_NONE, const char* target = nullptr, int64_t stale_seconds = 0);
// A printable, shortened copy of a file's text for a finding ("..." when cut).
std::string check_quote(const char* text);
// "3 minutes", "2 hours" for an age in seconds.
std::string check_age(int64_t seconds);

// Carries out a finding's repair; true when the thing was removed. Checks
// again first, through the same routine the nodes use.
bool check_repair(const CheckFinding& finding);

// Removes a directory tree without following any link inside it (links are
// removed themselves). True when it is gone.
bool check_remove_tree(const char* path);
// "<name>.<pid>.new" under data/seasons: a season archive being built by
// process <pid>. 0 when the name is not one.
int64_t season_build_pid(const char* name);
// A temporary file that no writer holds is orphaned once it is this old: a
// writer holds its file from the moment it creates it, and the grace only
// covers the instant between the two (as long as the score lock's age).
constexpr int64_t TMP_ORPHAN_SECONDS = 60;
// The folder of archived seasons.
constexpr const char* SEASONS_DIR = "data/seasons";
// What a running --new-season is doing; an interrupted one is finished or
// rolled back from it (see season.cpp).
constexpr const char* SEASON_INTENT_PATH = "data/season.intent";
enum SeasonState : int {
  SEASON_NONE = 0,      // no season under way
  SEASON_RUNNING,       // its process runs
  SEASON_INTERRUPTED,   // its process ended half-way: season_resume mends it
  SEASON_DAMAGED,       // the intent cannot be read: for the sysop's hand
};
SeasonState season_state(int64_t* pid);
// Finishes or rolls back an interrupted season under the season's locks.
// 0 when nothing is left half done (or a season is still running), 1 when it
// could not be mended; one line on `out` for what was done, on `err` why not.
int season_resume(FILE* out, FILE* err);
// The file in the names and score locks that names the season holding them.
constexpr const char* SEASON_LOCK_OWNER = "season-pid";
// True when a shared lock was left by a season whose process has ended.
bool season_lock_orphaned(const char* lock);
bool season_lock_break_orphaned(const char* lock);
// For the tests that stop a command between its steps: the seam is called
// after each step of --new-season, --rename and --delete with its number,
// from 1 (sysop_step marks one).
using SysopSeam = void (*)(int step);
void sysop_set_seam(SysopSeam seam);
void sysop_step();

// --rename and --delete write what they are about to do to data/admin.intent
// first; a run killed half-way is finished from it (see rename.cpp).
constexpr const char* ADMIN_INTENT_PATH = "data/admin.intent";
// 0 none, 1 its run is alive, 2 its run ended half-way, -1 unreadable.
int admin_intent_state(int64_t* pid);
// Finishes a rename or delete that a killed run left half done. 0 when
// nothing is left half done (or the run is still alive), 1 when it could not
// be finished; one line on `out` or `err`.
int admin_resume(FILE* out, FILE* err);
