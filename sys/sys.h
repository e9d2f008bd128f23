// The platform layer: every file the game rewrites, every lock between nodes,
// every question about another process and every calendar date goes through
// here. Nothing in it knows about players, scores or the screen.
//
// DESIGN
// Whole-file replacement: the text goes to "<path>.tmp", is flushed to disk,
// and the temporary file is renamed over the target, then the directory is
// flushed too. A reader on another node therefore sees the old file or the new
// one, never a mixture, and a crash at any point leaves one of the two whole.
// On any failure before the rename the temporary file is removed and the
// target is untouched. Two processes replacing the same file at once take
// turns on the temporary file (flock), so neither moves a mixture into place.
//
// Directory locks: creating a directory is the atomic test-and-set shared by
// all nodes; removing it releases the lock. A lock whose holder died is broken
// under a second, short-lived guard directory ("<lock>.break"): the breaker
// checks the lock again while it holds the guard and, only if it is still
// breakable, moves it into the guard and empties it there. Two nodes that
// break the same stale lock at once therefore never delete the fresh lock that
// one of them has just taken. (A guard left by a breaker that died is itself
// cleared after 10 seconds.) Locks are never a way to delete files: a symbolic
// link or a file at a lock's name is reported, never followed or cleaned, and
// a lock is emptied through the directory actually opened, entry by entry.
//
// Locks with an owner file (a player's session) are built complete under a
// temporary name and moved into place in one step, and leave their name in
// one step before they are emptied, so a process killed at any point never
// leaves a lock without its owner.
//
// Problems the sysop must fix by hand (a lock that is not a directory) go to
// the reporter the program installs (the sysop log), as one line of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- files and directories ------------------------------------------------

// Writes `length` bytes to "<path>.tmp", flushes it to disk, renames it over
// `path` (before closing it, so the next writer of the same file waits for
// the move), and flushes the directory. False (temporary file removed, old
// file kept) when any step up to and including the rename fails, or when the
// temporary path would not fit in 300 bytes.
bool file_replace(const char* path, const char* text, size_t length);
bool file_replace(const char* path, const char* text);

struct FileStatus {
  bool exists = false;
  bool is_dir = false;
  bool is_link = false;  // sys_lstat only: the name itself is a symbolic link
  int64_t mtime = 0;  // seconds since 1970, UTC
  int64_t size = 0;
};

// Fills `status`; false (status.exists false) when the path cannot be examined.
bool sys_stat(const char* path, FileStatus* status);
// Like sys_stat but about the name itself: a symbolic link is reported as a
// link (is_dir false), never as what it points to.
bool sys_lstat(const char* path, FileStatus* status);
bool sys_file_exists(const char* path);
// Creates a directory; true when it was created or already is a directory.
bool sys_make_dir(const char* path);
// Creates a directory; true when it was created or already is a real
// directory (not a symbolic link to one).
bool sys_make_real_dir(const char* path);
// Creates a directory; true only when this call created it (a lock taken).
bool sys_make_dir_new(const char* path);
// Removes a file; true when it is gone afterwards.
bool sys_remove_file(const char* path);

// Opens a file the door reads (or appends to) without ever waiting on it: a
// FIFO, a device or a socket put in a data file's place would otherwise hang
// the open or the first read, and with it every caller and tool. `flags` are
// open(2)'s (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT with `mode`); the
// descriptor comes back blocking again, close-on-exec. Only a regular file is
// kept: anything else is closed, reported once to the sysop ("<path> is a
// FIFO, not a plain file") and gives -1 with errno EINVAL. With `no_follow` a
// link at the name is not followed (errno ELOOP).
int sys_open_plain(const char* path, int flags, bool no_follow, unsigned mode = 0);
// The same for reading through stdio ("r"); null on failure, errno as above.
FILE* sys_fopen_plain(const char* path, bool no_follow = false);
// "a FIFO", "a device", "a socket", "a folder", "a symbolic link", "a plain
// file" for a stat(2) mode.
const char* sys_file_kind(unsigned mode);

// ---- directory locks ------------------------------------------------------

// Called under the break guard on the lock directory: true when it may be
// deleted.
using LockBreakCheck = bool (*)(void* ctx, const char* lock_path);

// Tries up to `attempts` times to create the directory `path`, sleeping
// `pause_ms` between attempts. A lock directory last modified more than
// `stale_seconds` ago is broken (sys_lock_break). True when this call created
// the directory: the caller holds the lock and must sys_lock_release it.
bool sys_lock_take(const char* path, int attempts, int pause_ms, int64_t stale_seconds);
// Removes the lock directory (an empty one, as sys_lock_take makes).
void sys_lock_release(const char* path);
// Takes the break guard, asks `check`, and deletes the directory with the
// plain files inside it if allowed. False when another node is breaking it at
// this moment, the check refused, or the deletion failed.
bool sys_lock_break(const char* path, LockBreakCheck check, void* ctx);
// True when the directory at `path` (a real one, not a link) was last
// modified more than `stale_seconds` ago (false when it cannot be examined).
bool sys_dir_older_than(const char* path, int64_t stale_seconds);
// Removes the plain entries of the real directory `dir` (links themselves,
// never their targets), then the directory. True when it is gone; false, with
// nothing touched, when `dir` is a link or a file.
bool sys_remove_dir_entries(const char* dir);

enum LockTake : int { LOCK_TAKE_TAKEN = 0, LOCK_TAKE_HELD, LOCK_TAKE_ERROR };
// Takes a lock directory that holds an owner file "<path>/<owner_name>" with
// `owner_text`: both appear at once. HELD when something exists at `path`
// (the caller decides whether to break it), ERROR when it cannot be made.
LockTake sys_lock_take_owned(const char* path, const char* owner_name, const char* owner_text);
// Removes a lock taken with sys_lock_take_owned: it leaves its name in one
// step, then is emptied. A link or a file at `path` is left alone.
void sys_lock_remove(const char* path);
// Clears what processes killed while taking, breaking or removing the lock
// at `path` left beside it: "<path>.<pid>.new" / ".old" of ended processes,
// and a break guard older than its 10 seconds.
void sys_lock_sweep(const char* path);

// ---- leftovers of killed writers --------------------------------------------

// What a whole-file replacement's temporary file ("<path>.tmp") tells about
// its writer. A writer holds the file (flock) from creating it to moving it
// into place, so a temporary file that nobody holds was left by a writer that
// ended before the move.
enum TmpState : int {
  TMP_GONE = 0,   // nothing of that name
  TMP_KEEP,       // held by a live writer, younger than the age given, or not a plain file
  TMP_ORPHANED,   // nobody holds it and it is older than the age given
};
TmpState sys_tmp_state(const char* tmp_path, int64_t min_age_seconds);
// Removes the temporary file while holding it as a writer would, and only if
// it is orphaned at that moment. A writer that opens the name meanwhile waits
// for the hold and then starts afresh on a new file. True when removed.
bool sys_tmp_remove_orphan(const char* tmp_path, int64_t min_age_seconds);

// What sys_lock_sweep clears beside a lock: "<lock>.<pid>.new" or ".old" (a
// process killed while taking or removing the lock) and "<lock>.break" (a
// breaker killed while breaking it).
enum LockLeftover : int {
  LOCK_LEFTOVER_NONE = 0,  // not named like one
  LOCK_LEFTOVER_LIVE,      // its process runs (or is this one), or the guard is young
  LOCK_LEFTOVER_DEAD,      // sys_lock_sweep of `lock` would clear it
};
// Looks at the name `path` (nothing is followed or changed); for a leftover,
// `lock` receives the path of the lock it belongs to.
LockLeftover sys_lock_leftover(const char* path, char* lock, size_t lock_size);
// Breaks a lock without an owner file once it is older than `stale_seconds`,
// exactly as a node waiting for it does (sys_lock_take). False when it is not
// stale, is not a real directory, or another node is breaking it right now.
bool sys_lock_break_stale(const char* path, int64_t stale_seconds);

// ---- problems for the sysop ----------------------------------------------------

// Where sys_report's lines go; null (the default) drops them.
void sys_set_reporter(void (*reporter)(const char* line));
// Where the lines about a data file that is not a plain file go (see
// sys_open_plain) when set; else they go to sys_report. The sysop's commands
// print them, the door logs them.
void sys_set_file_reporter(void (*reporter)(const char* line));
// One line for the sysop, formatted like printf (at most 511 bytes).
void sys_report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- processes --------------------------------------------------------------

// Whether a process with this id is running. A process that exists but
// belongs to another user counts as running; a zombie (ended, not yet reaped)
// and an id that cannot be a process do not.
bool sys_process_alive(int64_t pid);
int64_t sys_pid();

// ---- clocks ----------------------------------------------------------------

// Seconds since 1970-01-01 UTC.
int64_t sys_now();
// Tests replace the wall clock (null restores the real one): every date the
// program decides on (the Daily Glint's day, record stamps, outbox lines)
// comes from sys_now.
using WallClock = int64_t (*)(void* context);
void sys_set_wall_clock(WallClock clock, void* context);
// The UTC calendar day of `seconds` as YYYYMMDD; 20260101 when it cannot be
// converted.
int32_t sys_utc_date(int64_t seconds);
int32_t sys_utc_today();
// "Tue Dec 15" (weekday, month, day of month, UTC) for `seconds`; "today"
// when the time cannot be converted. False when the text does not fit.
bool sys_utc_date_label(int64_t seconds, char* out, size_t size);
bool sys_utc_today_label(char* out, size_t size);
// Sleeps the calling thread (the pauses between lock attempts).
void sys_sleep_ms(int ms);

// ---- bounded text ------------------------------------------------------------

// Copies `src` whole into `dst` (capacity counts the terminating zero). False,
// with `dst` empty, when it does not fit: a value that does not fit fails.
bool text_copy(char* dst, size_t size, const char* src);
// Copies at most `max_chars` characters of `src` (and no more than fits): for
// the places where a value is deliberately cut.
void text_cut(char* dst, size_t size, const char* src, size_t max_chars);
// Copies `src` with every byte outside printable ASCII (0x20-0x7E) written as
// "\xNN" and a backslash as "\\", so the text is safe on a terminal and one
// line in a log. Cut (never mid-escape) when it does not fit.
void text_printable(char* dst, size_t size, const char* src);
// snprintf that fails (dst empty) instead of truncating.
bool text_format(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
