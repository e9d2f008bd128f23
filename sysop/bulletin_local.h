// Shared inside the score bulletins: the pages, the write pass and the
// door's throttled service (its clock is a seam the tests replace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store.h"

// Where the bulletins go, and the lock that lets one node at a time read the
// table and write them (so a slower node never puts an older table's page
// over a newer one).
constexpr const char* BULLETIN_DIR = "data/bulletins";
constexpr const char* BULLETIN_LOCK = "data/bulletins.lock";
// A writer holds the lock for milliseconds; one that died is out of the way
// after this long.
constexpr int64_t BULLETIN_LOCK_STALE_SECONDS = 30;
constexpr int BULLETIN_BOARDS = 3;
constexpr int BULLETIN_FILES = 2 * BULLETIN_BOARDS;
// A page is the Hall of Fame's rows 1-22: its 15 rows, then the stamp.
constexpr int BULLETIN_LINES = 22;
constexpr int BULLETIN_STAMP_ROW = 22;
// No line reaches the 80th column: a terminal that wraps there would add an
// empty line after every full one.
constexpr int BULLETIN_WIDTH = 79;
// The door writes at most once in this many seconds; the change after that
// waits for the next change or the end of the session.
constexpr int64_t BULLETIN_THROTTLE_SECONDS = 60;

// File base names, in board order (career, daily, gauntlet); ".ans" and
// ".asc" are added.
extern const char* const BULLETIN_NAMES[BULLETIN_BOARDS];

// A player's name made safe for a BBS's display routines: control bytes,
// DEL, 255 and the bytes that start a BBS's own codes ('@' and '|') become
// '?'; with `ascii` also every byte above 126. Never longer than the input.
void bulletin_safe_name(const char* in, char* out, size_t size, bool ascii);
// The board's pages for these entries (names already made safe), stamped
// with the UTC day of `now`: CP437 with SGR colours only, and plain ASCII.
// Lines end in CR LF and hold at most 79 visible columns.
std::string bulletin_ansi(int board, const ScoreEntry* entries, int count, int64_t now);
std::string bulletin_ascii(int board, const ScoreEntry* entries, int count, int64_t now);

// What one write pass did.
struct BulletinPass {
  bool lock_busy = false;  // another node was writing: nothing was done
  int written = 0;         // files replaced (the others already said the same)
  int failed = 0;          // files that could not be written
  char problem[200] = "";  // the first problem, one line
};
// Reads the score table once per board and replaces every bulletin whose
// text differs, under BULLETIN_LOCK (`lock_attempts` tries 20 ms apart).
// True when every file is up to date.
bool bulletins_write_all(int64_t now, int lock_attempts, BulletinPass* pass);

// The door's service with its clock given (tests); bulletins_session_start
// uses the wall clock.
using BulletinClock = int64_t (*)(void* ctx);
void bulletins_session_start_with(BulletinClock clock, void* ctx);
// Whether a change is waiting for the next pass (tests).
bool bulletins_pending();
// What starts a pass: by default a detached `kerluglint --bulletins --quiet`
// child; tests run bulletins_background_pass in place (null restores the
// default). True when the pass was started.
using BulletinRunner = bool (*)(void* ctx);
void bulletins_set_runner(BulletinRunner runner, void* ctx);
// The pass a background child runs: waits for the lock as the sysop's command
// does; a file that cannot be written is reported through sys_report. True
// when every file is up to date.
bool bulletins_background_pass();
