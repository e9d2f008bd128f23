// The lobby as the league's web page reads it (see chat_web.h).
#include "chat_web.h"

#include <algorithm>

#include "chat_local.h"

bool chat_public_lines(DbConn& db, int64_t after, int64_t since_ms, int limit,
                       std::vector<ChatPublicLine>* out, DbError* err) {
  DbRows rows;
  // chat_lines_to walks the public lines (to_board 0, no session) newest first.
  if (!db.exec("SELECT id, at, text FROM chat_lines WHERE to_board = 0 AND to_session = ''"
               " AND id > ? AND dropped = 0 AND at >= ? ORDER BY id DESC LIMIT ?",
               {after, since_ms, int64_t{limit}}, &rows, err))
    return false;
  out->clear();
  out->reserve(rows.size());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    out->push_back({it->int_at(0), it->int_at(1), it->text(2)});
  return true;
}

bool chat_public_counts(DbConn& db, ChatShared& shared, int64_t now_ms, ChatCounts* out,
                        DbError* err) {
  if (shared.counts(now_ms, out)) return true;
  ChatRequest none;
  ChatTx tx{&db, &none, now_ms, {}};
  if (!chat_q_counts(tx, out)) {
    if (err) *err = tx.err;
    return false;
  }
  shared.put_counts(now_ms, *out);
  return true;
}
