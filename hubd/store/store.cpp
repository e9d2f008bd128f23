// Domain queries (see store.h).
#include "store.h"

namespace {

// Reads columns by position, so the order here must match BOARD_COLUMNS. A new column goes at the
// end of both.
BoardRecord board_from(const DbRow& r) {
  BoardRecord b;
  b.id = r.int_at(0);
  b.name = r.text(1);
  b.secret = r.text(2);
  b.state = r.text(3);
  b.enrolled_at_ms = r.int_at(4);
  b.last_seen_ms = r.int_at(5);
  b.allow_cidrs = r.text(6);
  b.block_cidrs = r.text(7);
  return b;
}

constexpr const char* BOARD_COLUMNS =
    "id, name, secret, state, enrolled_at, last_seen, allow_cidrs, block_cidrs";

// Runs fn inside a write transaction; rolls back when it fails.
template <typename Fn>
bool in_write(DbConn& db, DbError* err, Fn fn) {
  if (!db.begin_write(err)) return false;
  // A failed commit is rolled back too, so the connection is not left inside a transaction.
  // Variables that fn has set keep their values after a rollback, which is why callers check the
  // result before using them.
  if (!fn() || !db.commit(err)) {
    db.rollback();
    return false;
  }
  return true;
}

}  // namespace

// Folds byte by byte: "The Pit" becomes "the pit", while the bytes of UTF-8 letters outside ASCII
// stay as they are. Stored keys depend on this, so a change here would stop existing rows from
// being found.
std::string name_key(const std::string& name) {
  std::string k = name;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

std::optional<BoardRecord> store_find_board(DbConn& db, const std::string& name, DbError* err) {
  DbRows rows;
  if (!db.exec(std::string("SELECT ") + BOARD_COLUMNS + " FROM boards WHERE name_key = ?",
               {name_key(name)}, &rows, err))
    return std::nullopt;
  // An empty result has two meanings, and err tells them apart: cleared when no such board exists,
  // filled in when the query failed.
  if (err) err->clear();
  if (rows.empty()) return std::nullopt;
  return board_from(rows[0]);
}

// The id and the two address lists in b are not written; the database supplies them. A last_seen
// of 0 stands until the first recorded upload.
bool store_add_board(DbConn& db, const BoardRecord& b, DbError* err) {
  return db.exec(
      "INSERT INTO boards (name, name_key, secret, state, enrolled_at, last_seen) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {b.name, name_key(b.name), b.secret, b.state, b.enrolled_at_ms, int64_t{0}}, nullptr, err);
}

std::vector<BoardRecord> store_list_boards(DbConn& db, DbError* err) {
  DbRows rows;
  std::vector<BoardRecord> out;
  // A failure also returns an empty list, so only err separates it from a hub without boards.
  if (!db.exec(std::string("SELECT ") + BOARD_COLUMNS + " FROM boards ORDER BY name_key", {},
               &rows, err))
    return out;
  for (auto& r : rows) out.push_back(board_from(r));
  return out;
}

int64_t store_count_enroll_attempt(DbConn& db, const std::string& address, int64_t now_ms,
                                   int64_t since_ms, DbError* err) {
  int64_t count = -1;
  bool ok = in_write(db, err, [&] {
    DbRows rows;
    // Prunes old attempts of every address, not just this one, which keeps the table small. The
    // limits meet exactly: with since_ms 1000, a row at 999 is deleted and one at 1000 is kept and
    // counted.
    if (!db.exec("DELETE FROM enroll_attempts WHERE at < ?", {since_ms}, nullptr, err) ||
        !db.exec("INSERT INTO enroll_attempts (address, at) VALUES (?, ?)", {address, now_ms},
                 nullptr, err) ||
        !db.exec("SELECT COUNT(*) FROM enroll_attempts WHERE address = ? AND at >= ?",
                 {address, since_ms}, &rows, err) ||
        rows.empty())
      return false;
    count = rows[0].int_at(0);
    return true;
  });
  // The count may be set even though the commit failed, and the attempt is then not stored, so the
  // result is -1.
  return ok ? count : -1;
}

ScoreOutcome store_record_score(DbConn& db, const ScoreUpload& up, DbError* err) {
  ScoreOutcome outcome = ScoreOutcome::Failed;
  bool ok = in_write(db, err, [&] {
    DbRows rows;
    // The season is read inside the same transaction that stores the score. The single league row
    // has to exist; without it no upload is accepted.
    if (!db.exec("SELECT season FROM league WHERE id = 1", {}, &rows, err) || rows.empty())
      return false;
    int64_t season = rows[0].int_at(0);
    std::string key = name_key(up.player);
    // The unique (board_id, event_id) key makes a repeat, also one that
    // arrives at another worker at the same moment, insert nothing.
    if (!db.exec(
            "INSERT INTO scores (board_id, event_id, season, game, mode, day, player, "
            "player_key, score, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (board_id, event_id) DO NOTHING RETURNING id",
            {up.board_id, up.event_id, season, up.game, up.mode, up.day, up.player, key, up.score,
             up.received_ms},
            &rows, err))
      return false;
    // RETURNING gives a row only for a real insert, so no row means that the event was already
    // stored. A repeat skips the best table but still updates last_seen below.
    if (rows.empty()) {
      outcome = ScoreOutcome::Repeat;
    } else {
      // The new row's id goes into best.score_id, so it must be read before rows is used again.
      // With a best of 500, an upload of 500 changes nothing, while 700 replaces the score, time,
      // id and spelling of the name; both count as Stored.
      int64_t score_id = rows[0].int_at(0);
      // Only a strictly higher score replaces the best row: a tie keeps the
      // one who reached it first.
      if (!db.exec("INSERT INTO best (season, game, mode, day, board_id, player_key, player, "
                   "score, reached_at, score_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (season, game, mode, day, board_id, player_key) DO UPDATE SET "
                   "player = excluded.player, score = excluded.score, "
                   "reached_at = excluded.reached_at, score_id = excluded.score_id "
                   "WHERE excluded.score > best.score",
                   {season, up.game, up.mode, up.day, up.board_id, key, up.player, up.score,
                    up.received_ms, score_id},
                   nullptr, err))
        return false;
      outcome = ScoreOutcome::Stored;
    }
    return db.exec("UPDATE boards SET last_seen = ? WHERE id = ?", {up.received_ms, up.board_id},
                   nullptr, err);
  });
  // The outcome is set before the commit, so Stored or Repeat holds only when the whole
  // transaction went through.
  return ok ? outcome : ScoreOutcome::Failed;
}

int64_t store_season(DbConn& db, DbError* err) {
  DbRows rows;
  if (!db.exec("SELECT season FROM league WHERE id = 1", {}, &rows, err) || rows.empty())
    return -1;
  return rows[0].int_at(0);
}

bool store_leaderboard(DbConn& db, int64_t season, const std::string& game,
                       const std::string& mode, int64_t day, int64_t limit,
                       std::vector<RankedRow>* out, DbError* err) {
  DbRows rows;
  // Equal scores reached in the same millisecond fall back to the lower score_id, so the order
  // stays the same between calls. The name comes from boards through the join, so a rename shows
  // at once. On failure out is left untouched.
  if (!db.exec("SELECT boards.name, best.player, best.score FROM best "
               "JOIN boards ON boards.id = best.board_id "
               "WHERE best.season = ? AND best.game = ? AND best.mode = ? AND best.day = ? "
               "ORDER BY best.score DESC, best.reached_at ASC, best.score_id ASC LIMIT ?",
               {season, game, mode, day, limit}, &rows, err))
    return false;
  out->clear();
  out->reserve(rows.size());
  for (auto& r : rows) out->push_back({r.text(0), r.text(1), r.int_at(2)});
  return true;
}

int store_set_state(DbConn& db, const std::string& name, const std::string& state, DbError* err) {
  if (!db.exec("UPDATE boards SET state = ? WHERE name_key = ?", {state, name_key(name)}, nullptr,
               err))
    return -1;
  // The count is of matched rows, so setting the state a board already has still returns 1. The
  // state text is stored as given, without a check here.
  return db.changes() > 0 ? 1 : 0;
}

int store_remove_board(DbConn& db, const std::string& name, DbError* err) {
  int result = 0;
  bool ok = in_write(db, err, [&] {
    DbRows rows;
    if (!db.exec("SELECT id FROM boards WHERE name_key = ?", {name_key(name)}, &rows, err))
      return false;
    // An unknown board is not a failure: the transaction commits with nothing changed and the
    // result stays 0.
    if (rows.empty()) return true;
    int64_t id = rows[0].int_at(0);
    result = 1;
    // Rows that refer to the board go before the board itself, and best goes before scores because
    // it carries score ids. A failure at any step restores all three tables.
    return db.exec("DELETE FROM best WHERE board_id = ?", {id}, nullptr, err) &&
           db.exec("DELETE FROM scores WHERE board_id = ?", {id}, nullptr, err) &&
           db.exec("DELETE FROM boards WHERE id = ?", {id}, nullptr, err);
  });
  return ok ? result : -1;
}

int store_rename_board(DbConn& db, const std::string& old_name, const std::string& new_name,
                       DbError* err) {
  // Scores refer to the board by id, so they follow the rename. Changing only the case, "Foo" to
  // "FOO", keeps the same key and does not clash with itself.
  if (!db.exec("UPDATE boards SET name = ?, name_key = ? WHERE name_key = ?",
               {new_name, name_key(new_name), name_key(old_name)}, nullptr, err))
    return err && err->kind == DbErrorKind::Constraint ? 0 : -1;
  return db.changes() > 0 ? 1 : 0;
}

// A null list means leave it alone, while an empty string overwrites the stored list with an empty
// one. Both updates share one transaction, so a new allow list never lands without its block list.
// With both null, an existing board still returns 1.
int store_set_ips(DbConn& db, const std::string& name, const std::string* allow,
                  const std::string* block, DbError* err) {
  int result = 0;
  bool ok = in_write(db, err, [&] {
    DbRows rows;
    if (!db.exec("SELECT id FROM boards WHERE name_key = ?", {name_key(name)}, &rows, err))
      return false;
    if (rows.empty()) return true;
    result = 1;
    int64_t id = rows[0].int_at(0);
    if (allow && !db.exec("UPDATE boards SET allow_cidrs = ? WHERE id = ?", {*allow, id}, nullptr,
                          err))
      return false;
    if (block && !db.exec("UPDATE boards SET block_cidrs = ? WHERE id = ?", {*block, id}, nullptr,
                          err))
      return false;
    return true;
  });
  return ok ? result : -1;
}

int store_remove_player(DbConn& db, const std::string& board, const std::string& player,
                        int64_t* removed, DbError* err) {
  int result = 0;
  *removed = 0;
  bool ok = in_write(db, err, [&] {
    DbRows rows;
    if (!db.exec("SELECT id FROM boards WHERE name_key = ?", {name_key(board)}, &rows, err))
      return false;
    if (rows.empty()) return true;
    int64_t id = rows[0].int_at(0);
    std::string key = name_key(player);
    // No season, game or mode in the condition: the player's scores go from all of them.
    if (!db.exec("DELETE FROM scores WHERE board_id = ? AND player_key = ?", {id, key}, nullptr,
                 err))
      return false;
    *removed = db.changes();
    // Leaderboards read best and not scores, so the player would stay ranked if these rows were
    // left behind.
    if (!db.exec("DELETE FROM best WHERE board_id = ? AND player_key = ?", {id, key}, nullptr,
                 err))
      return false;
    // Here changes() refers to the delete from best, so a player found in either table counts as
    // removed.
    result = *removed > 0 || db.changes() > 0 ? 1 : 0;
    return true;
  });
  return ok ? result : -1;
}

bool store_new_season(DbConn& db, int64_t* season, DbError* err) {
  return in_write(db, err, [&] {
    DbRows rows;
    // Raising and reading the number in one statement gives two simultaneous callers different
    // seasons. Rows in best carry their season, so the new one starts with empty leaderboards.
    if (!db.exec("UPDATE league SET season = season + 1 WHERE id = 1 RETURNING season", {}, &rows,
                 err) ||
        rows.empty())
      return false;
    *season = rows[0].int_at(0);
    return true;
  });
}

bool store_counts(DbConn& db, LeagueCounts* c, DbError* err) {
  DbRows rows;
  // One statement, so the three counts belong to the same moment. Players are counted per board:
  // the same name on two boards is two, while one player with best rows in three games on one
  // board is one.
  if (!db.exec("SELECT (SELECT COUNT(*) FROM boards), "
               "(SELECT COUNT(*) FROM (SELECT DISTINCT board_id, player_key FROM best "
               "WHERE season = (SELECT season FROM league WHERE id = 1)) AS p), "
               "(SELECT COUNT(*) FROM scores)",
               {}, &rows, err) ||
      rows.empty())
    return false;
  c->boards = rows[0].int_at(0);
  c->players = rows[0].int_at(1);
  c->scores = rows[0].int_at(2);
  return true;
}

bool store_players_per_board(DbConn& db, std::vector<std::pair<int64_t, int64_t>>* out,
                             DbError* err) {
  DbRows rows;
  // A board without a best row this season is absent from the result, not listed with 0.
  if (!db.exec("SELECT board_id, COUNT(DISTINCT player_key) FROM best "
               "WHERE season = (SELECT season FROM league WHERE id = 1) GROUP BY board_id",
               {}, &rows, err))
    return false;
  out->clear();
  for (auto& r : rows) out->push_back({r.int_at(0), r.int_at(1)});
  return true;
}
