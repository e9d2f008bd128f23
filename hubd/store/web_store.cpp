// The league page's reads (see web_store.h).
#include "web_store.h"

// An unknown board makes the subquery yield NULL, which equals nothing, so the call succeeds with
// no rows. Equal scores rank by the earlier reached_at, then by the lower score_id.
bool store_board_leaderboard(DbConn& db, int64_t season, const std::string& game,
                             const std::string& mode, int64_t day, const std::string& board,
                             int64_t limit, std::vector<RankedRow>* out, DbError* err) {
  DbRows rows;
  // best_board_rank serves the board's equality and the order in one walk.
  if (!db.exec("SELECT boards.name, best.player, best.score FROM best "
               "JOIN boards ON boards.id = best.board_id "
               "WHERE best.season = ? AND best.game = ? AND best.mode = ? AND best.day = ? "
               "AND best.board_id = (SELECT id FROM boards WHERE name_key = ?) "
               "ORDER BY best.score DESC, best.reached_at ASC, best.score_id ASC LIMIT ?",
               {season, game, mode, day, name_key(board), limit}, &rows, err))
    return false;
  // Cleared only once the query has succeeded, so a failed call leaves the caller's earlier rows
  // as they were.
  out->clear();
  out->reserve(rows.size());
  for (auto& r : rows) out->push_back({r.text(0), r.text(1), r.int_at(2)});
  return true;
}

// The LEFT JOIN keeps an active board that has no score in the current season, and COALESCE turns
// its missing count into 0.
bool store_league_boards(DbConn& db, std::vector<LeagueBoard>* out, DbError* err) {
  DbRows rows;
  // One walk over best_board_players for the whole league.
  if (!db.exec("SELECT boards.name, boards.last_seen, boards.enrolled_at, COALESCE(p.n, 0) "
               "FROM boards LEFT JOIN (SELECT board_id, COUNT(DISTINCT player_key) AS n FROM best "
               "WHERE season = (SELECT season FROM league WHERE id = 1) GROUP BY board_id) p "
               "ON p.board_id = boards.id "
               "WHERE boards.state = 'active' ORDER BY boards.name_key",
               {}, &rows, err))
    return false;
  out->clear();
  out->reserve(rows.size());
  // LeagueBoard wants the player count second while the query selects it last, hence column 3
  // before 1 and 2.
  for (auto& r : rows) out->push_back({r.text(0), r.int_at(3), r.int_at(1), r.int_at(2)});
  return true;
}
