// The hub's domain queries over any Db driver: boards, enrollment attempts,
// scores with their per-player best rows, leaderboards, and what the operator
// commands change. Portable SQL only; every time comes from the caller.
//
// DESIGN
// The database is the only state shared between hub processes. Every upload
// is kept in `scores` under the unique key (board, event_id): a repeat, also
// one racing on another worker or process, inserts nothing and is still
// answered ok. In the same transaction the player's row in `best` (one per
// season, game, mode, day, board and player name folded to lower case) is
// raised only by a strictly higher score, so a tie keeps whoever got there
// first; a leaderboard is an indexed ORDER BY over `best`. Seasons only ever
// grow: a new season leaves the earlier rows where they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db.h"

struct BoardRecord {
  int64_t id = 0;
  std::string name;
  std::string secret;
  std::string state;  // "active", "pending" (awaits approval) or "disabled"
  int64_t enrolled_at_ms = 0;
  int64_t last_seen_ms = 0;
  std::string allow_cidrs;  // comma-separated, empty: every address
  std::string block_cidrs;
};

// The key under which names are unique: ASCII letters folded to lower case.
std::string name_key(const std::string& name);

std::optional<BoardRecord> store_find_board(DbConn& db, const std::string& name, DbError* err);
// False with err.kind == Constraint when the name (ignoring case) is taken.
bool store_add_board(DbConn& db, const BoardRecord& board, DbError* err);
std::vector<BoardRecord> store_list_boards(DbConn& db, DbError* err);

// Records an enrollment attempt and returns how many this address made since
// `since_ms` (this one included); -1 on a database failure.
int64_t store_count_enroll_attempt(DbConn& db, const std::string& address, int64_t now_ms,
                                   int64_t since_ms, DbError* err);

struct ScoreUpload {
  int64_t board_id = 0;
  std::string event_id;
  std::string game;
  std::string mode;
  int64_t day = 0;  // YYYYMMDD for the daily board, 0 for the others
  std::string player;
  int64_t score = 0;
  int64_t received_ms = 0;
};
enum class ScoreOutcome { Stored, Repeat, Failed };
// Stores one upload once: a repeated (board, event_id) changes nothing.
// Keeps the player's best row for the board the upload belongs to.
ScoreOutcome store_record_score(DbConn& db, const ScoreUpload& up, DbError* err);

struct RankedRow {
  std::string bbs;
  std::string player;
  int64_t score = 0;
};
int64_t store_season(DbConn& db, DbError* err);  // -1 on failure
// The rows of one board in rank order: higher score first, then who reached
// it first.
bool store_leaderboard(DbConn& db, int64_t season, const std::string& game,
                       const std::string& mode, int64_t day, int64_t limit,
                       std::vector<RankedRow>* rows, DbError* err);

// ---- the operator's changes ------------------------------------------------
// Each returns 1 when done, 0 when the board (or player) does not exist, -1
// on a database failure.
int store_set_state(DbConn& db, const std::string& name, const std::string& state, DbError* err);
int store_remove_board(DbConn& db, const std::string& name, DbError* err);
// 0 also when NEW is taken (err.kind Constraint then).
int store_rename_board(DbConn& db, const std::string& old_name, const std::string& new_name,
                       DbError* err);
int store_set_ips(DbConn& db, const std::string& name, const std::string* allow,
                  const std::string* block, DbError* err);
// Removes every score of the player on the board; the count of removed scores
// in *removed.
int store_remove_player(DbConn& db, const std::string& board, const std::string& player,
                        int64_t* removed, DbError* err);
// Starts the next season; the earlier ones stay stored. The new number in *season.
bool store_new_season(DbConn& db, int64_t* season, DbError* err);

struct LeagueCounts {
  int64_t boards = 0;
  int64_t players = 0;  // distinct (board, player) with a score this season
  int64_t scores = 0;   // uploads stored, all seasons
};
bool store_counts(DbConn& db, LeagueCounts* counts, DbError* err);
// Distinct players per board this season, by board id.
bool store_players_per_board(DbConn& db, std::vector<std::pair<int64_t, int64_t>>* out,
                             DbError* err);
