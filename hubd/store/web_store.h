// What the league's page reads besides the leaderboards everyone reads: one
// board's own leaderboard, and the enrolled boards with their player counts.
// Portable SQL on any driver, like the rest of the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"

// The rows of the board named `board` (any case) in rank order, as
// store_leaderboard ranks them; an unknown name gives no rows.
bool store_board_leaderboard(DbConn& db, int64_t season, const std::string& game,
                             const std::string& mode, int64_t day, const std::string& board,
                             int64_t limit, std::vector<RankedRow>* rows, DbError* err);

struct LeagueBoard {
  std::string name;
  int64_t players = 0;  // distinct players with a score this season
  int64_t last_seen_ms = 0;
  int64_t enrolled_at_ms = 0;
};
// The active boards (neither awaiting approval nor disabled), by name.
bool store_league_boards(DbConn& db, std::vector<LeagueBoard>* out, DbError* err);

// One line of the lobby as the hub stored it.
struct LobbyLineRow {
  int64_t id = 0;     // increasing with every line said
  int64_t at_ms = 0;  // when it was said
  std::string text;   // as the doors are sent it
};
struct LobbyCounts {
  int64_t players = 0;   // callers present in the lobby's doors
  int64_t bbses = 0;     // boards they call from
  int64_t chatting = 0;  // of them, on the lobby screen
};
// The lines for everyone (no mail, no private line, no command's answer)
// with an id above `after_id` said at or after `since_ms`: the newest `limit`
// of them, oldest first.
bool store_public_lines_after(DbConn& db, int64_t after_id, int64_t since_ms, int64_t limit,
                              std::vector<LobbyLineRow>* out, DbError* err);
// The lobby's head counts at `now_ms`, as the doors are sent them.
bool store_lobby_counts(DbConn& db, int64_t now_ms, LobbyCounts* out, DbError* err);
