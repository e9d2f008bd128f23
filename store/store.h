// The files under data/ that the door processes on all nodes share: one
// record per player (data/players/<slug>-<8 hex>.ply), the board's score
// table (data/scores.tsv), the remembered name choices (data/names.dat) and a
// lock directory per playing player (data/players/<slug>-<8 hex>.lock).
//
// DESIGN
// Paths are relative to the current directory, which the entry has set to the
// program's directory. Every rewritten file is replaced whole (file_replace),
// so a reader on another node, or a door killed in the middle of a save,
// leaves the old or the new file, never a torn one. Writers of the shared
// files (scores.tsv, names.dat) hold a directory lock; a player's own record
// is protected by that player's session lock, so only one door writes it.
// Nothing here draws: the name choice asks its question through a callback
// that the entry supplies.
#pragma once

#include <cstddef>
#include <cstdint>

// A player name as stored: in records, the score table and lock names.
constexpr size_t PLAYER_NAME_MAX = 40;
constexpr size_t PLAYER_NAME_SIZE = PLAYER_NAME_MAX + 1;
// The entry's buffer for the chosen name.
constexpr size_t CHOSEN_NAME_SIZE = 64;
// Paths of records and locks ("data/players/<16>-<8>.<ext>") fit easily.
constexpr size_t STORE_PATH_SIZE = 200;

// Highest levels of the four camp upgrades; a record never loads above them.
// They mirror the upgrade table of the game's content.
constexpr int32_t UPGRADE_MAX_VITALITY = 8;
constexpr int32_t UPGRADE_MAX_EDGE = 5;
constexpr int32_t UPGRADE_MAX_WARD = 5;
constexpr int32_t UPGRADE_MAX_WELL = 4;
// Story battles run 0-10; 11 means the story is finished.
constexpr int32_t STAGE_MAX = 11;

// ---- player record ------------------------------------------------------------

// One player's progress and preferences. The file's keys are the field names.
struct PlayerRecord {
  char name[PLAYER_NAME_SIZE];  // as chosen by the name choice
  int32_t stage;          // next story battle, 0-10 (11: story done)
  int32_t tier;           // Glint+ tier: completed story runs
  int32_t career;         // career points, the lasting score
  int32_t shards;         // to spend at the camp
  int32_t up_vitality;    // upgrade levels, 0-8, 0-5, 0-5, 0-4
  int32_t up_edge;
  int32_t up_ward;
  int32_t up_well;
  int32_t wins;           // story battles won
  int32_t losses;         // story battles lost or fled
  int32_t battles;        // story battles fought
  int32_t gauntlet_best;  // best gauntlet score
  int32_t gauntlet_wave;  // the wave on which that run ended
  int32_t daily_date;     // UTC day (YYYYMMDD) the daily fields refer to
  int32_t daily_score;    // that day's counted Daily Glint score
  int32_t daily_best;     // best daily score ever
  int32_t daily_done;     // 1 once that day's counted run has started
  int32_t pref_mouse;     // options, 1 on / 0 off
  int32_t pref_sound;
  int32_t pref_music;
  int32_t pref_ticker;
  int32_t first_seen;     // seconds since 1970 (low 32 bits): record made
  int32_t last_seen;      // same clock: last save
};

// "data/players/<slug>-<first 8 hex of sha256(lower-cased name)>.<extension>".
// Names that differ only in ASCII case share a path. False if it does not fit.
bool record_path(const char* name, const char* extension, char* out, size_t size);
// Every field at its default, the name cut to 40 characters.
void record_defaults(PlayerRecord* record, const char* name);
// Defaults first, then the file of that name: 1 when it was read, 0 when
// there is none (a new player), it cannot be opened, or the name is longer
// than 40 characters.
int record_load(PlayerRecord* record, const char* name);
// Replaces the player's file whole, stamping last_seen with the current time,
// then refreshes the player's line in the score table. 1 on success; 0 keeps
// the old file and leaves the table alone.
int record_save(const PlayerRecord& record);
bool record_exists(const char* name);
// Reads one record file by its path, as record_load does after defaults
// (the caller sets them). 1 when the file was read.
int record_load_file(PlayerRecord* record, const char* path);
// Visits every readable record under data/players in file-name order; a
// visit that returns false stops the walk. Returns how many were visited. A
// record whose name line is missing or empty comes with an empty name.
using RecordVisit = bool (*)(const PlayerRecord& record, const char* path, void* ctx);
int record_list(RecordVisit visit, void* ctx);
// Moves a saved player to a new name: file and score-table line. 1 on success.
int record_rename(const char* old_name, const char* new_name);
// The sysop's rename of a record file: every field is kept as it was
// (last_seen too: a rename is no visit), the score table is left to the
// caller. Only a plain file moves (never one read through a link), and never
// onto a file another name already has. 1 on success; 0 leaves the old file.
int record_move(const char* old_name, const char* new_name);
// Removes the player's record file. 1 when it was removed; 0 when there was
// none or it could not be removed.
int record_delete(const char* name);

// The current UTC day as YYYYMMDD (20260101 when the clock cannot be read),
// and its label, "Tue Dec 15" ("today" when it cannot be converted).
int32_t store_today();
bool store_date_label(char* out, size_t size);

// ---- local score table --------------------------------------------------------

enum ScoreMode : int { SCORE_CAREER = 0, SCORE_DAILY = 1, SCORE_GAUNTLET = 2 };

struct ScoreEntry {
  char name[PLAYER_NAME_SIZE];
  int32_t career;
  int32_t daily_score;  // today's only: a score of another day reads 0
  int32_t gauntlet_best;
  int32_t stage;
  int32_t tier;
  int32_t daily_date;
};

// Rewrites data/scores.tsv under its lock: drops the lines of `old_name` (may
// be empty) and of the record's name, and damaged lines, then appends the
// record's line. False when the lock could not be taken within its attempts
// (about 3 s) or the rewrite failed; the table is then as it was, and the
// player's next save refreshes the line.
bool score_table_update(const char* old_name, const PlayerRecord& record);
// Told after an update has replaced the table with one whose boards may
// differ: a player's line that is new, different, moved to a new name, or a
// damaged line dropped. A save that writes a player's line unchanged (an
// option, a camp purchase) tells nothing. Called on the saving thread after
// the table's lock is released; a slow listener slows the save, so listeners
// only note the change or do a little work. Null removes the listener.
using ScoreTableNotice = void (*)(void* ctx);
void score_table_set_notice(ScoreTableNotice notice, void* ctx);
// The sysop's rewrite of the table under its lock: drops every line of the
// player `name` and of the record's name (ASCII case ignored: such names share
// one record) and damaged lines, then appends the record's line when one is
// given. A link at the table's name is not read through. False when the lock
// could not be had or the rewrite failed; the table is then as it was.
bool score_table_replace(const char* name, const PlayerRecord* record);
// The best `capacity` entries of the mode, largest number first, equal
// numbers by name in byte order. Daily keeps only today's scores above 0,
// gauntlet only bests above 0. 0 when there is no table.
int score_table_read(ScoreEntry* entries, int capacity, int mode);
// The same with the daily board of `day` (YYYYMMDD) in place of today's.
int score_table_read_day(ScoreEntry* entries, int capacity, int mode, int32_t day);

// ---- name choice ---------------------------------------------------------------

// The record operations the choice needs, supplied by the entry (the store's
// own are in name_choice_store_host).
struct NameChoiceHost {
  const char* program_name;  // shown as "Welcome to %s!"
  void* ctx;
  bool (*player_exists)(void* ctx, const char* name);
  bool (*rename_player)(void* ctx, const char* old_name, const char* new_name);
};

// What the caller answered on the welcome screen.
enum NameChoiceAnswer : int {
  NAME_ANSWER_ALIAS = 0,   // play under the alias
  NAME_ANSWER_REAL = 1,    // play under the real name
  NAME_ANSWER_HANGUP = 2,  // the connection dropped: the real name, recorded
  NAME_ANSWER_NONE = 3,    // nobody answered (idle): the real name, asked again next visit
};

// The question, asked through the screen layer. `ask` shows the welcome
// screen with the two cleaned names and returns a NameChoiceAnswer.
struct NameChoiceUi {
  void* ctx;
  int (*ask)(void* ctx, const char* program_name, const char* alias, const char* real_name);
};

// The caller as the BBS reports them (the door kit's fields, passed as is).
struct NameChoiceCaller {
  const char* real_name;
  const char* alias;
  unsigned user_number;
};

// The host whose operations are record_exists and record_rename.
NameChoiceHost name_choice_store_host(const char* program_name);

// Settles the name to play under (at most 40 characters) and writes it to
// `out`. Asks through `ui` only on the caller's first visit and only when
// alias and real name differ and both are free. A hang-up answer, or a null
// `ui`, plays this visit under the real name and records no choice, so the
// caller is asked next time. False only when `out` is too small.
bool name_choose(const NameChoiceHost& host, const NameChoiceUi* ui,
                 const NameChoiceCaller& caller, char* out, size_t size);
// 1 when data/names.dat has a line for this real name (exact); the last such
// line's chosen name goes to `value`. When `candidate` and `taken` are given,
// *taken is set if a line of another real name chose `candidate` (ASCII case
// ignored).
int names_lookup(const char* real_name, char* value, size_t value_size, const char* candidate,
                 bool* taken);
// The sysop's changes to the remembered choices, each a whole-file rewrite
// under the names lock (a link at the file's name is not read through).
// names_rename makes every line that chose `old_name` (ASCII case ignored)
// choose `new_name`; when none did and `old_name` (exact) has no line of its
// own, the player played under their real name, and the line
// "<old_name><TAB><new_name>" is added. names_forget drops the lines that
// chose `name` and every line of a caller whose last choice it was, so the
// caller is asked anew. The number of lines changed or added (0: nothing to
// do, file untouched), or one of the NamesFailure codes (all negative).
enum NamesFailure : int {
  NAMES_BUSY = -1,        // the names lock could not be had
  NAMES_UNREADABLE = -2,  // the file is there but cannot be read
  NAMES_TOO_LARGE = -3,   // over the size these rewrites take in whole
  NAMES_UNWRITABLE = -4,  // it could not be replaced
};
int names_rename(const char* old_name, const char* new_name);
int names_forget(const char* name);
// 1 when a line of data/names.dat chose this name (ASCII case ignored), 0 when
// none did, NAMES_UNREADABLE or NAMES_TOO_LARGE when the file cannot be read.
int names_chosen(const char* name);
// What a NamesFailure means, after "data/names.dat " ("is busy (...)").
const char* names_failure_text(int code);
// A name from the BBS made safe to store: leading spaces, control characters,
// DEL, "|" and "=" go, at most 40 characters are kept, trailing spaces go.
void name_clean(const char* in, char* out, size_t size);

// ---- the data folder as a whole -----------------------------------------------------

// True when this account can use data/ in the current directory: read it
// (list the players, read the shared files) and, with `write`, also save (make
// records and locks in data/players, append to data/names.dat). Else false
// with one line in `why` naming the entry and the reason ("data/players:
// Permission denied", "data/players: a symbolic link; ..."). A missing
// data/players is fine (the first save makes it); a missing data/ is not.
bool store_data_usable(bool write, char* why, size_t size);

// ---- the readers' rules, for the sysop's check ------------------------------------

// A value as the game writes a number: an optional sign and decimal digits,
// nothing else. The readers accept more (like atol); this tells damage apart.
bool store_is_number(const char* text);

// How the loader takes one line of a record file.
enum RecordLineFault : int {
  RECORD_LINE_GOOD = 0,
  RECORD_LINE_NO_EQUALS,    // skipped
  RECORD_LINE_UNKNOWN_KEY,  // ignored
  RECORD_LINE_NOT_NUMBER,   // read like atol, as read_as
  RECORD_LINE_OUT_OF_RANGE, // pulled into range, to read_as
  RECORD_LINE_EMPTY_NAME,   // ignored: the name stays what the loader was given
  RECORD_LINE_LONG_NAME,    // cut to 40 characters
  RECORD_LINE_TOO_LONG,     // longer than a read takes: its tail is thrown away
  RECORD_LINE_REPEATED,     // a key given again: this later value counts
  RECORD_LINE_TORN,         // zero bytes in it, or the file ends inside it: read up to there
};
struct RecordLine {
  int number;          // from 1
  const char* key;     // the text before "=" (the whole line when there is none)
  const char* value;   // after "=", cut at the line end; "" when there is none
  RecordLineFault fault;
  int32_t read_as;     // the number the loader keeps, for the number faults
};
using RecordLineVisit = void (*)(void* ctx, const RecordLine& line);
// record_load_file, telling `visit` (may be null) how each line was taken.
int record_load_file_lines(PlayerRecord* record, const char* path, RecordLineVisit visit,
                           void* ctx);
// Replaces the player's file whole like record_save, but leaves the score
// table alone. 1 on success.
int record_write(const PlayerRecord& record);
// The sysop's change of one field by its file key, checked by the loader's
// own rules: a number as the game writes one, within the field's range.
// The name is not set here (a rename moves the file).
enum RecordSet : int {
  RECORD_SET_DONE = 0,
  RECORD_SET_UNKNOWN_KEY,
  RECORD_SET_NAME,          // use the rename
  RECORD_SET_NOT_NUMBER,
  RECORD_SET_OUT_OF_RANGE,  // *low and *high tell the range
};
RecordSet record_set_field(PlayerRecord* record, const char* key, const char* value,
                           int32_t* low, int32_t* high);
// The record's file keys in file order, for listing them; null past the end.
const char* record_field_key(int index);

// The record's file text with last_seen as the record holds it (the sysop's
// tools write records that way: their work is no visit). False when it does
// not fit; RECORD_TEXT_CAPACITY always does.
constexpr size_t RECORD_TEXT_CAPACITY = 2048;
bool record_format(const PlayerRecord& record, char* out, size_t size);

// How the readers of data/scores.tsv take one line.
enum ScoreLineFault : int {
  SCORE_LINE_GOOD = 0,
  SCORE_LINE_BLANK,    // skipped by readers, dropped by the next update
  SCORE_LINE_SHORT,    // fewer than 7 tab-separated fields: skipped by readers
  SCORE_LINE_UNENDED,  // no line feed (cut short, or over 299 bytes): dropped by the next update
};
struct ScoreLine {
  int number;               // from 1
  const char* text;         // as read, cut at the line end
  ScoreLineFault fault;
  const ScoreEntry* entry;  // what a reader makes of it; null when skipped
};
using ScoreLineVisit = void (*)(void* ctx, const ScoreLine& line);
// Reads the table line by line as score_table_read does (the daily score
// counts for `today` only). False when it cannot be opened.
bool score_table_walk(int32_t today, ScoreLineVisit visit, void* ctx);

// One line of data/names.dat as the name choice reads it.
struct NamesLine {
  int number;          // from 1
  const char* real;    // the whole line when it has no tab
  const char* chosen;  // null when the line has no tab: it is skipped
  bool too_long;       // over 299 bytes: only its head was read
};
using NamesLineVisit = void (*)(void* ctx, const NamesLine& line);
// False when the file cannot be opened.
bool names_walk(NamesLineVisit visit, void* ctx);

// The shared files, their locks and the ages after which a node breaks them.
constexpr const char* SCORE_TABLE_PATH = "data/scores.tsv";
constexpr const char* SCORE_TABLE_LOCK = "data/scores.lock";
constexpr int64_t SCORE_LOCK_STALE_SECONDS = 60;
constexpr const char* NAME_FILE_PATH = "data/names.dat";
constexpr const char* NAME_FILE_LOCK = "data/names.lock";
constexpr int64_t NAME_LOCK_STALE_SECONDS = 60;
// Takes the score table's lock as a writer does (about 3 s of attempts).
bool score_lock_take();
void score_lock_release();
// Takes the names lock as the name choice does (about 5 s of attempts).
bool names_lock_take();
void names_lock_release();

// ---- per-player session lock --------------------------------------------------

// Seconds after which a player's lock is broken even if its owner seems alive.
constexpr int64_t SESSION_LOCK_STALE_SECONDS = 21600;

// What this session holds; empty paths when it holds nothing.
struct SessionLock {
  char dir[STORE_PATH_SIZE];
  char owner_file[STORE_PATH_SIZE + 8];
};

// Takes the lock for this player (any letter case is the same player). False
// when another live session holds it, or it cannot be made.
bool session_lock_take(SessionLock* lock, const char* name);
// Releases the lock if this session holds it; harmless otherwise.
void session_lock_release(SessionLock* lock);
// The same for the lock directory of a record file ("<stem>.ply" has
// "<stem>.lock"), whatever name the record holds. A taker clears what killed
// takers of this lock left beside it, which reads all of data/players; a
// tool taking every player's lock in one run passes sweep = false (and the
// check's repair clears such leftovers).
bool session_lock_take_path(SessionLock* lock, const char* lock_dir, bool sweep = true);
// Whether a player's lock may be broken: its owner has ended, or it is older
// than SESSION_LOCK_STALE_SECONDS. Breaks it as a node would; true when broken.
bool session_lock_stale(const char* lock_dir);
bool session_lock_break_stale(const char* lock_dir);
// The owner process id of a player's lock, 0 when it has none to read.
int64_t session_lock_owner(const char* lock_dir);
// The BBS node the door runs on, written into the locks this process takes
// from now on (after the process id, which older readers read alone), so
// the sysop can see who plays where. 0 (the default) writes none.
void session_lock_set_node(int node);
// The node a player's lock names, 0 when it names none.
int session_lock_node(const char* lock_dir);
