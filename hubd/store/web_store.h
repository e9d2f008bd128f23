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

