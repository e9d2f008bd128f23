// The lobby's queries (see chat_local.h): portable SQL, every time from the
// hub's clock.
#include "chat_local.h"
#include "store/store.h"

namespace {

// Every failure ends up in tx.err, as the header promises. `rows` may be left out for statements
// whose result is not needed.
bool run(ChatTx& tx, const char* sql, const DbParams& p, DbRows* rows = nullptr) {
  return tx.db->exec(sql, p, rows, &tx.err);
}

// A session counts as present only if its flag is set and it was seen at or after this time. The
// queries that count or name present callers test both, so a session that fell silent is left out
// even before a sweep clears its flag.
int64_t present_since(const ChatTx& tx) { return tx.now_ms - CHAT_PRESENCE_MS; }

// Reads by position: the indexes 0 to 9 follow SESSION_COLUMNS, so a column added or moved there
// must be changed here too.
SessionRow session_from(const DbRow& r) {
  SessionRow s;
  s.board_id = r.int_at(0);
  s.board = r.text(1);
  s.session = r.text(2);
  s.caller = r.text(3);
  s.player = r.text(4);
  s.location = r.text(5);
  s.away = r.text(6);
  s.seq = r.int_at(7);
  s.last_seen_ms = r.int_at(8);
  s.present = r.int_at(9) != 0;
  return s;
}

// Holds the columns and also the FROM and JOIN part, so a query appends its WHERE directly. The
// left join keeps sessions whose board row is gone; chat_q_expired can still find and end them.
constexpr const char* SESSION_COLUMNS =
    "s.board_id, COALESCE(b.name, '(gone)'), s.session, s.caller, s.player, s.location, s.away, "
    "s.seq, s.last_seen, s.present FROM chat_sessions s LEFT JOIN boards b ON b.id = s.board_id ";

// Folds rows into one entry per board and caller. It compares only with the last entry, so the
// rows must be ordered by board and caller; otherwise a caller would appear twice and a bare name
// would look ambiguous to find_named. Expected columns: board id, board name, caller, player,
// session, away.
bool named_from(const DbRows& rows, std::vector<Named>* out) {
  out->clear();
  for (const DbRow& r : rows) {
    const int64_t board = r.int_at(0);
    const std::string& caller = r.text(2);
    if (out->empty() || out->back().board_id != board || out->back().caller != caller)
      out->push_back({board, caller, r.text(3), r.text(1), {}, ""});
    Named& n = out->back();
    // Two rows for one caller with sessions "a" and "b" give one entry with both. The list of
    // known callers has NULL here, so its entries have no sessions.
    if (!r.is_null(4)) n.sessions.push_back(r.text(4));
    // The first note that is not empty stands for the caller, even if other sessions have a
    // different one.
    if (n.away.empty() && !r.is_null(5)) n.away = r.text(5);
  }
  return true;
}

}  // namespace

bool chat_q_session(ChatTx& tx, std::optional<SessionRow>* out) {
  DbRows rows;
  const std::string sql =
      std::string("SELECT ") + SESSION_COLUMNS + "WHERE s.board_id = ? AND s.session = ?";
  if (!tx.db->exec(sql, {tx.req->board_id, tx.req->session}, &rows, &tx.err)) return false;
  // Without a matching row `*out` is not touched, so the caller must pass an empty optional to
  // tell a new session from a known one.
  if (!rows.empty()) *out = session_from(rows[0]);
  return true;
}

// The sequence number guards the row: with 7 stored, a request with 8 updates it, while 7 or 6
// fails the WHERE clause and changes nothing. A session without a row is inserted whatever its
// number.
bool chat_q_upsert_session(ChatTx& tx, bool joining) {
  const ChatRequest& r = *tx.req;
  // A session joining anew starts its stay: no away note, a new join time.
  const char* sql =
      joining
          ? "INSERT INTO chat_sessions (board_id, session, caller, player, player_key, game,"
            " location, seq, joined_at, last_seen, present, away)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, '')"
            " ON CONFLICT (board_id, session) DO UPDATE"
            " SET caller = excluded.caller, player = excluded.player,"
            " player_key = excluded.player_key, game = excluded.game,"
            " location = excluded.location, seq = excluded.seq, joined_at = excluded.joined_at,"
            " last_seen = excluded.last_seen, present = 1, away = ''"
            " WHERE chat_sessions.seq < excluded.seq"
          : "INSERT INTO chat_sessions (board_id, session, caller, player, player_key, game,"
            " location, seq, joined_at, last_seen, present, away)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, '')"
            " ON CONFLICT (board_id, session) DO UPDATE"
            " SET caller = excluded.caller, player = excluded.player,"
            " player_key = excluded.player_key, game = excluded.game,"
            " location = excluded.location, seq = excluded.seq,"
            " last_seen = excluded.last_seen, present = 1"
            " WHERE chat_sessions.seq < excluded.seq";
  // The time is bound twice, as joined_at and last_seen. When the session is not joining,
  // joined_at takes effect only if the row has to be inserted; an update leaves the old join time.
  if (!run(tx, sql,
           {r.board_id, r.session, r.caller, r.player, name_key(r.player), r.game, r.location,
            r.seq, tx.now_ms, tx.now_ms}))
    return false;
  // The seq was checked before; a writer that got in between with the same
  // seq (two hub processes, one replayed request) leaves this one unchanged.
  if (tx.db->changes() == 0) tx.replayed = true;
  return true;
}

// The update names only the player, its key and last_seen. Flood time and last text live in the
// same row and must survive, or each new request would reset the limits checked in chat_message.
bool chat_q_upsert_caller(ChatTx& tx) {
  const ChatRequest& r = *tx.req;
  return run(tx,
             "INSERT INTO chat_callers (board_id, caller, player, player_key, last_seen)"
             " VALUES (?, ?, ?, ?, ?) ON CONFLICT (board_id, caller) DO UPDATE"
             " SET player = excluded.player, player_key = excluded.player_key,"
             " last_seen = excluded.last_seen",
             {r.board_id, r.caller, r.player, name_key(r.player), tx.now_ms});
}

// Storing the number of the leave request makes an older request that arrives late fail the seq
// test in chat_q_upsert_session, so it cannot bring the session back.
bool chat_q_leave_session(ChatTx& tx) {
  if (!run(tx,
           "UPDATE chat_sessions SET present = 0, seq = ?, last_seen = ?"
           " WHERE board_id = ? AND session = ? AND seq < ?",
           {tx.req->seq, tx.now_ms, tx.req->board_id, tx.req->session, tx.req->seq}))
    return false;
  // Also reached when the session has no row at all; both cases count as replayed.
  if (tx.db->changes() == 0) tx.replayed = true;
  return true;
}

bool chat_q_expired(ChatTx& tx, std::vector<SessionRow>* out) {
  DbRows rows;
  // Uses "<" where the presence queries use ">=", so a session is either present or expired at a
  // given time, never both. At most 200 come back, longest silent first; the rest stay flagged for
  // a later call.
  const std::string sql = std::string("SELECT ") + SESSION_COLUMNS +
                          "WHERE s.present = 1 AND s.last_seen < ? ORDER BY s.last_seen LIMIT 200";
  if (!tx.db->exec(sql, {present_since(tx)}, &rows, &tx.err)) return false;
  for (const DbRow& r : rows) out->push_back(session_from(r));
  return true;
}

// Returns true even when no row changed; tx.db->changes() tells the two cases apart. The seq is
// kept, so requests from before still count as old.
bool chat_q_mark_gone(ChatTx& tx, int64_t board_id, const std::string& session) {
  // "AND present = 1": when two hub processes sweep the same session at once,
  // only the first one's update changes the row (see sweep_expired).
  return run(tx,
             "UPDATE chat_sessions SET present = 0"
             " WHERE board_id = ? AND session = ? AND present = 1",
             {board_id, session});
}

// Counts sessions, not callers: someone with two open sessions gives 2, and 0 means the caller has
// none left.
bool chat_q_present_sessions_of(ChatTx& tx, int64_t board_id, const std::string& caller,
                                int64_t* count) {
  DbRows rows;
  if (!run(tx,
           "SELECT COUNT(*) FROM chat_sessions WHERE board_id = ? AND caller = ?"
           " AND present = 1 AND last_seen >= ?",
           {board_id, caller, present_since(tx)}, &rows))
    return false;
  *count = rows.empty() ? 0 : rows[0].int_at(0);
  return true;
}

bool chat_q_board_gone(ChatTx& tx, int64_t board_id) {
  return run(tx, "UPDATE chat_sessions SET present = 0 WHERE board_id = ? AND present = 1",
             {board_id});
}

bool chat_q_add_lines(ChatTx& tx, const std::string& text, int64_t to_board,
                      const std::string& to_session, int64_t from_board,
                      const std::string& from_caller) {
  const std::vector<std::string> lines = chat_wrap(text);
  // Text that wraps to nothing is a success and takes no id.
  if (lines.empty()) return true;
  DbRows rows;
  // The counter row orders the writers: ids become visible in rising order.
  if (!run(tx, "UPDATE chat_counter SET last_line = last_line + ? WHERE id = 1 RETURNING last_line",
           {static_cast<int64_t>(lines.size())}, &rows) ||
      rows.empty())
    return false;
  // One update reserves ids for all lines at once. With last_line at 40 and three lines it returns
  // 43, so `id` starts at 40 and the rows get 41, 42 and 43. Reserving them together keeps the
  // pieces of one text next to each other.
  int64_t id = rows[0].int_at(0) - static_cast<int64_t>(lines.size());
  for (const std::string& line : lines)
    if (!run(tx,
             "INSERT INTO chat_lines (id, at, from_board, from_caller, to_board, to_session, text)"
             " VALUES (?, ?, ?, ?, ?, ?, ?)",
             {++id, tx.now_ms, from_board, from_caller, to_board, to_session, line}))
      return false;
  return true;
}

// A public line with no caller behind it: board 0 and an empty caller as sender, so ignoring a
// caller does not hide it.
bool chat_q_notice(ChatTx& tx, const std::string& text) {
  return chat_q_add_lines(tx, text, 0, "", 0, "");
}

// Reads the counter and not the highest id in chat_lines, so the answer stays right after
// chat_q_clean_up has deleted old lines.
bool chat_q_newest_line(ChatTx& tx, int64_t* id) {
  DbRows rows;
  if (!run(tx, "SELECT last_line FROM chat_counter WHERE id = 1", {}, &rows) || rows.empty())
    return false;
  *id = rows[0].int_at(0);
  return true;
}

bool chat_q_backlog_start(ChatTx& tx, int64_t* id) {
  DbRows rows;
  if (!run(tx,
           "SELECT id FROM chat_lines WHERE to_board = 0 AND to_session = '' AND dropped = 0"
           " ORDER BY id DESC LIMIT 1 OFFSET ?",
           {int64_t{CHAT_BACKLOG_LINES - 1}}, &rows))
    return false;
  *id = rows.empty() ? 0 : rows[0].int_at(0) - 1;
  return true;
}

// `after` is excluded and `upto` included, so the last id returned can be the next cursor without
// a line repeated or skipped. Lines from ignored callers are left out before the limit is applied,
// so they do not use up places.
bool chat_q_lines(ChatTx& tx, int64_t after, int64_t upto, int limit,
                  std::vector<std::pair<int64_t, std::string>>* out) {
  const ChatRequest& r = *tx.req;
  DbRows rows;
  if (!run(tx,
           "SELECT l.id, l.text FROM chat_lines l WHERE l.id > ? AND l.id <= ? AND l.dropped = 0"
           // Both sides name the index's leading columns, so each is an id
           // range: the cost follows the lines after the cursor, not the table.
           " AND ((l.to_board = 0 AND l.to_session = '') OR (l.to_board = ? AND l.to_session = ?))"
           " AND NOT EXISTS (SELECT 1 FROM chat_ignores i WHERE i.board_id = ? AND i.caller = ?"
           " AND i.target_board = l.from_board AND i.target_caller = l.from_caller)"
           " ORDER BY l.id LIMIT ?",
           {after, upto, r.board_id, r.session, r.board_id, r.caller, int64_t{limit}}, &rows))
    return false;
  for (const DbRow& row : rows) out->emplace_back(row.int_at(0), row.text(1));
  return true;
}

bool chat_q_counts(ChatTx& tx, ChatCounts* out) {
  DbRows rows;
  const int64_t since = present_since(tx);
  // The three numbers count different things: distinct callers, distinct boards, and sessions in
  // the lobby. One caller with two sessions in the lobby gives 1, 1 and 2. The cut-off time is
  // bound once for each subquery.
  if (!run(tx,
           "SELECT (SELECT COUNT(*) FROM (SELECT DISTINCT board_id, caller FROM chat_sessions"
           " WHERE present = 1 AND last_seen >= ?) p),"
           " (SELECT COUNT(DISTINCT board_id) FROM chat_sessions"
           " WHERE present = 1 AND last_seen >= ?),"
           " (SELECT COUNT(*) FROM chat_sessions WHERE present = 1 AND last_seen >= ?"
           " AND location = 'chat')",
           {since, since, since}, &rows) ||
      rows.empty())
    return false;
  out->players = rows[0].int_at(0);
  out->bbses = rows[0].int_at(1);
  out->chatting = rows[0].int_at(2);
  return true;
}

// A setting without a row reads as an empty string, just like one stored empty; /motd and the word
// list treat both as "none".
bool chat_q_setting(ChatTx& tx, const char* name, std::string* value) {
  DbRows rows;
  if (!run(tx, "SELECT value FROM chat_settings WHERE name = ?", {name}, &rows)) return false;
  *value = rows.empty() ? "" : rows[0].text(0);
  return true;
}

bool chat_q_take_mail(ChatTx& tx, int64_t board_id, const std::string& player_key,
                      std::vector<MailRow>* out) {
  DbRows rows;
  // The rows are read before they are deleted, and both happen in the request's transaction. The
  // delete has no age limit, so mail that is too old to be shown is removed with the rest.
  if (!run(tx,
           "SELECT from_label, text, at FROM chat_mail WHERE to_board = ? AND to_key = ?"
           " AND at >= ? ORDER BY id",
           {board_id, player_key, tx.now_ms - CHAT_MAIL_KEEP_MS}, &rows) ||
      !run(tx, "DELETE FROM chat_mail WHERE to_board = ? AND to_key = ?", {board_id, player_key}))
    return false;
  for (const DbRow& r : rows) out->push_back({r.text(0), r.text(1), r.int_at(2)});
  return true;
}

// The steps run in order and stop at the first failure. The age of chat_events also limits how
// long chat_message can recognise a repeated event id. Sessions still flagged present are kept
// whatever their age, until something clears the flag.
bool chat_q_clean_up(ChatTx& tx) {
  const int64_t now = tx.now_ms;
  return run(tx, "DELETE FROM chat_mail WHERE at < ?", {now - CHAT_MAIL_KEEP_MS}) &&
         run(tx, "DELETE FROM chat_events WHERE at < ?", {now - CHAT_SESSION_KEEP_MS}) &&
         run(tx, "DELETE FROM chat_sessions WHERE present = 0 AND last_seen < ?",
             {now - CHAT_SESSION_KEEP_MS}) &&
         run(tx, "DELETE FROM chat_lines WHERE at < ?", {now - CHAT_LINES_KEEP_MS}) &&
         run(tx, "DELETE FROM chat_mutes WHERE until_at < ?", {now});
}

// The inner join leaves out sessions whose board has no row, so every entry has a real board name.
// The ORDER BY is required by named_from.
bool chat_q_present_named(ChatTx& tx, std::vector<Named>* out) {
  DbRows rows;
  if (!run(tx,
           "SELECT s.board_id, b.name, s.caller, s.player, s.session, s.away FROM chat_sessions s"
           " JOIN boards b ON b.id = s.board_id WHERE s.present = 1 AND s.last_seen >= ?"
           " ORDER BY s.board_id, s.caller",
           {present_since(tx)}, &rows))
    return false;
  return named_from(rows, out);
}

// The two NULLs stand in for session and away so that named_from can read both lists. There is no
// time limit: callers who left long ago can still be named in /mail and /ignore.
bool chat_q_known_named(ChatTx& tx, std::vector<Named>* out) {
  DbRows rows;
  if (!run(tx,
           "SELECT c.board_id, b.name, c.caller, c.player, NULL, NULL FROM chat_callers c"
           " JOIN boards b ON b.id = c.board_id ORDER BY c.board_id, c.caller",
           {}, &rows))
    return false;
  return named_from(rows, out);
}
