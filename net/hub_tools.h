// The score hub tools: the outbox the game modes append to, the sync run that
// uploads it, enrollment, the background launcher, and the command-line
// dispatch that the program entry offers its arguments to.
//
// DESIGN
// The door never talks to the score hub. A finished run appends one line to
// data/interbbs-outbox.tsv with a single append write; a detached child of the
// same executable (`kerluglint --sync --quiet`, in its own session with its
// standard streams on /dev/null) uploads the lines one signed request at a
// time. The byte-offset cursor in data/interbbs-sync.cursor moves only past a
// line the hub accepted or that is malformed, and is rewritten after each
// line, so an interrupted run resumes at the first unhandled line and re-sends
// it with the same event_id (derived from the board, the offset and the line's
// bytes): the hub sees a score once or sees the same id again, never a new id.
// Runs on several nodes exclude each other with the lock directory
// data/interbbs-sync.lock (a lock untouched for 901 s is broken; a live run
// touches it after each line). Every tool message goes through tool_message:
// printed unless quiet, and collected for data/interbbs-sync.log. The board's
// secret is never said, printed or logged.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char OUTBOX_PATH[] = "data/interbbs-outbox.tsv";
inline constexpr const char SYNC_CURSOR_PATH[] = "data/interbbs-sync.cursor";
inline constexpr const char SYNC_LOCK_PATH[] = "data/interbbs-sync.lock";
inline constexpr const char SYNC_LOG_PATH[] = "data/interbbs-sync.log";

// A lock directory this many seconds old belongs to a run that died.
constexpr int64_t SYNC_LOCK_STALE_SECONDS = 900;  // broken from 901 s on
// The throttle of the launcher: at most one launch a minute per process.
constexpr int64_t SYNC_THROTTLE_SECONDS = 60;
// Scores above this are sent as this.
constexpr int64_t OUTBOX_SCORE_CAP = 100000000;
// The log text collects at most this many bytes (terminator included).
constexpr size_t TOOL_LOG_SIZE = 2048;

// Exit codes of the tools.
enum ToolExit : int { TOOL_OK = 0, TOOL_FAILED = 1, TOOL_USAGE = 2 };

// ---- tool output -------------------------------------------------------------

// From here on tool messages are collected but not printed. The door sets it
// before the door kit starts; "--quiet" on the command line sets it too.
void hub_tools_set_quiet(bool quiet);
bool hub_tools_quiet();

// Formats one message (the formats used take one text argument), appends it
// to the log text while there is room (cut to fit) and prints it unless quiet.
void tool_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The messages collected so far in this process.
const char* tool_log_text();
void tool_log_clear();

// Replaces data/interbbs-sync.log with the time, "ok" or "FAILED", and the
// collected text. A failed write is ignored.
void sync_log_write(int exit_code);

// ---- command line ------------------------------------------------------------

// --sync, --interbbs-test, --enroll "Name" [hub address], with --quiet
// anywhere. Returns the exit code, or a negative value when the arguments name
// no hub tool. Never starts the door kit.
int hub_tools_dispatch(int argc, char** argv);

// ---- outbox and sync -----------------------------------------------------------

// Queues a finished run's score ("story", "daily" or "gauntlet") when the board
// is enrolled. Never waits for the network; a score that cannot be written is
// lost silently. Follow it with sync_request_throttled().
void outbox_append(const char* player, int64_t score, const char* mode);
// The same with the line dated `day` (YYYYMMDD) rather than today: a score
// that belongs to a day already gone (a Daily Glint run that crossed
// midnight UTC).
void outbox_append_dated(const char* player, int64_t score, const char* mode, int32_t day);

// Whether the sync run uploads this outbox line (its bytes up to and
// including the line feed) or skips it as malformed.
bool outbox_line_well_formed(const char* raw_line);
// The cursor file's offset as the sync run reads it (0 when missing or overlong).
long long outbox_cursor_read();

// The --sync tool (upload true) and the leaderboard refresh of --interbbs-test
// and enrollment (upload false). Returns the exit code.
int sync_run(bool upload);

// Enrolls the board; hub_address null means the default score hub.
int enroll(const char* board_name, const char* hub_address);

// ---- background launcher -----------------------------------------------------------

// Starts `exe_path` (null: this program's own executable) with `args` (a
// null-terminated list, at most 15) detached, in its own session, with its
// standard streams on /dev/null and no other descriptor inherited; never waits
// for it and never leaves a zombie. False when it could not be started.
bool spawn_detached(const char* exe_path, const char* const* args);
// Starts `<own executable> --sync --quiet` detached, in its own session, with
// its standard streams on /dev/null and no other descriptor inherited; never
// waits for it and never leaves a zombie. Failures are silent.
void sync_spawn();
// sync_spawn() when hub/sync.json exists: at door start-up and exit.
void sync_request_now();
// At most once a minute: after each outbox_append.
void sync_request_throttled();
// The same with the clock given; true when a launch was requested.
bool sync_request_throttled_at(int64_t now);

// Tests replace the launcher so that no child is started (null restores it).
using SyncLauncher = void (*)(void* context);
void sync_set_launcher(SyncLauncher launcher, void* context);
