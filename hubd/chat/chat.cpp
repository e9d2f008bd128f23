// One lobby request: presence and seq, notices, the message or command, the
// lines after the cursor and the head counts (see chat.h for the design).
#include "chat.h"

#include <algorithm>

#include "chat_local.h"
#include "store/store.h"

// ---- the head count cache ------------------------------------------------------

bool ChatShared::counts(int64_t now_ms, ChatCounts* out) {
  std::lock_guard<std::mutex> g(mu_);
  // A clock set back makes the counts stale rather than reused for longer.
  if (!valid_ || now_ms - at_ms_ >= CHAT_COUNTS_MS || now_ms < at_ms_) return false;
  *out = counts_;
  return true;
}

void ChatShared::put_counts(int64_t now_ms, const ChatCounts& c) {
  std::lock_guard<std::mutex> g(mu_);
  counts_ = c;
  at_ms_ = now_ms;
  valid_ = true;
}

namespace {

std::string who_label(const std::string& player, const std::string& board) {
  return chat_display_name(player) + " @ " + board;
}

// Expired sessions leave, each with a notice when it was the caller's last.
bool sweep_expired(ChatTx& tx) {
  std::vector<SessionRow> gone;
  if (!chat_q_expired(tx, &gone)) return false;
  for (const SessionRow& s : gone) {
    int64_t others = 0;
    if (!chat_q_mark_gone(tx, s.board_id, s.session)) return false;
    // Another hub process swept it first (and said so): no second notice.
    if (tx.db->changes() == 0) continue;
    if (!chat_q_present_sessions_of(tx, s.board_id, s.caller, &others)) return false;
    if (others == 0 &&
        !chat_q_notice(tx, "[Lobby] " + who_label(s.player, s.board) + " dropped off."))
      return false;
  }
  return true;
}

// The session's first request: message of the day, mail, and the occasional
// clean-up of what has outlived its use.
bool on_join(ChatTx& tx) {
  const ChatRequest& r = *tx.req;
  std::string motd;
  if (!chat_q_setting(tx, "motd", &motd)) return false;
  if (!motd.empty() && !tx.private_lines(" Message of the day: " + motd)) return false;
  std::vector<MailRow> mail;
  if (!chat_q_take_mail(tx, r.board_id, name_key(r.player), &mail)) return false;
  for (const MailRow& m : mail)
    if (!tx.private_lines("[Mail] from " + m.from + ", " + chat_time_text(m.at_ms) + ": " + m.text))
      return false;
  return chat_q_clean_up(tx);
}

bool apply_presence(ChatTx& tx, const SessionRow* before) {
  const ChatRequest& r = *tx.req;
  const bool joining = !before || !before->present;
  tx.joining = joining;
  if (!chat_q_upsert_session(tx, joining) || !chat_q_upsert_caller(tx)) return false;
  const std::string me = who_label(r.player, r.board);
  const bool was_chatting = !joining && before->location == "chat";
  const bool chatting = r.location == "chat";
  if (chatting && !was_chatting && !chat_q_notice(tx, "[Lobby] " + me + " enters the lobby."))
    return false;
  if (!chatting && was_chatting && !chat_q_notice(tx, "[Lobby] " + me + " leaves the lobby."))
    return false;
  return !joining || on_join(tx);
}

bool apply_leave(ChatTx& tx, const SessionRow* before) {
  const ChatRequest& r = *tx.req;
  if (!before) return true;
  if (!chat_q_leave_session(tx)) return false;
  if (!before->present) return true;
  if (before->location == "chat" &&
      !chat_q_notice(tx, "[Lobby] " + who_label(before->player, r.board) + " leaves the lobby."))
    return false;
  return true;
}

// The lines after the cursor this session may see, at most 50; a session's
// first poll (cursor 0) starts at the last 20 public lines. A later poll with
// cursor 0 was told of no line yet, so every line since is news to it.
bool collect_lines(ChatTx& tx, ChatReply* out) {
  const ChatRequest& r = *tx.req;
  int64_t newest = 0;
  if (!chat_q_newest_line(tx, &newest)) return false;
  int64_t from = r.cursor;
  if (from == 0 && tx.joining && !chat_q_backlog_start(tx, &from)) return false;
  out->cursor = newest;
  if (from >= newest) return true;
  std::vector<std::pair<int64_t, std::string>> lines;
  if (!chat_q_lines(tx, from, newest, CHAT_REPLY_LINES, &lines)) return false;
  for (auto& [id, text] : lines) out->lines.push_back(std::move(text));
  // The last line carried; with none, the newest (lines this session may not
  // see are passed over once).
  if (!lines.empty()) out->cursor = lines.back().first;
  return true;
}

bool collect_counts(ChatTx& tx, ChatShared& shared, int64_t now_ms, ChatReply* out) {
  ChatCounts c;
  if (!shared.counts(now_ms, &c)) {
    if (!chat_q_counts(tx, &c)) return false;
    shared.put_counts(now_ms, c);
  }
  out->players = c.players;
  out->bbses = c.bbses;
  out->chatting = c.chatting;
  return true;
}

}  // namespace

bool ChatTx::private_lines(const std::string& text) {
  return chat_q_add_lines(*this, text, req->board_id, req->session, 0, "");
}

bool chat_board_off(DbConn& db, int64_t board_id, DbError* err) {
  DbRows rows;
  if (!db.exec("SELECT board_id FROM chat_off WHERE board_id = ?", {board_id}, &rows, err))
    return false;
  return !rows.empty();
}

ChatReply chat_handle(DbConn& db, ChatShared& shared, const ChatRequest& req, int64_t now_ms) {
  ChatReply out;
  auto busy = [&] {
    db.rollback();
    ChatReply b;
    b.status = 503;
    b.error = "the hub is busy; try again";
    return b;
  };
  DbError err;
  if (!db.begin_write(&err)) return busy();
  ChatTx tx{&db, &req, now_ms, {}};
  const bool off = chat_board_off(db, req.board_id, &tx.err);
  if (tx.err.kind != DbErrorKind::None) return busy();
  if (off) {
    // The board's callers leave the room with the refusal.
    if (!chat_q_board_gone(tx, req.board_id) || !db.commit(&err)) return busy();
    out.status = 403;
    out.error = "BBS denied";
    return out;
  }
  auto replayed = [&] {
    db.rollback();
    ChatReply r;
    r.status = 409;
    r.error = "seq already used";
    return r;
  };
  std::optional<SessionRow> before;
  if (!chat_q_session(tx, &before)) return busy();
  if (before && req.seq <= before->seq) return replayed();
  if (!sweep_expired(tx)) return busy();
  // A session that went quiet for too long has just been swept: it joins anew.
  if (before && before->present && before->last_seen_ms < now_ms - CHAT_PRESENCE_MS)
    before->present = false;
  if (req.op == "leave") {
    if (!apply_leave(tx, before ? &*before : nullptr)) return busy();
    if (tx.replayed) return replayed();
    if (!db.commit(&err)) return busy();
    out.left = true;
    return out;
  }
  if (!apply_presence(tx, before ? &*before : nullptr)) return busy();
  if (tx.replayed) return replayed();
  if (req.op == "message" && !chat_message(tx)) return busy();
  // The counts are counted at most once a second per process, this process's
  // own changes of presence included, so neither a poll, a message nor a join
  // pays for the whole room each time.
  if (!collect_lines(tx, &out) || !collect_counts(tx, shared, now_ms, &out)) return busy();
  out.counted = true;
  if (!db.commit(&err)) return busy();
  return out;
}

// ---- the operator's commands ------------------------------------------------------

int chat_set_board(DbConn& db, int64_t board_id, bool on, int64_t now_ms, DbError* err) {
  if (!db.begin_write(err)) return -1;
  bool ok;
  if (on) {
    ok = db.exec("DELETE FROM chat_off WHERE board_id = ?", {board_id}, nullptr, err);
  } else {
    ok = db.exec("INSERT INTO chat_off (board_id) VALUES (?) ON CONFLICT (board_id) DO NOTHING",
                 {board_id}, nullptr, err);
    // Its callers are out of the room at once, not after 45 s.
    if (ok) {
      ChatRequest none;
      ChatTx tx{&db, &none, now_ms, {}};
      ok = chat_q_board_gone(tx, board_id);
      if (!ok && err) *err = tx.err;
    }
  }
  if (!ok || !db.commit(err)) {
    db.rollback();
    return -1;
  }
  return 1;
}

int chat_mute(DbConn& db, int64_t board_id, const std::string& player, int64_t until_ms,
              DbError* err) {
  if (!db.exec("INSERT INTO chat_mutes (board_id, player_key, until_at) VALUES (?, ?, ?) "
               "ON CONFLICT (board_id, player_key) DO UPDATE SET until_at = excluded.until_at",
               {board_id, name_key(player), until_ms}, nullptr, err))
    return -1;
  return 1;
}

int chat_unmute(DbConn& db, int64_t board_id, const std::string& player, DbError* err) {
  if (!db.exec("DELETE FROM chat_mutes WHERE board_id = ? AND player_key = ?",
               {board_id, name_key(player)}, nullptr, err))
    return -1;
  return db.changes() > 0 ? 1 : 0;
}

int chat_drop_line(DbConn& db, int64_t id, DbError* err) {
  if (!db.exec("UPDATE chat_lines SET dropped = 1 WHERE id = ?", {id}, nullptr, err)) return -1;
  return db.changes() > 0 ? 1 : 0;
}

namespace {
int set_setting(DbConn& db, const char* name, const std::string& value, DbError* err) {
  if (!db.exec("INSERT INTO chat_settings (name, value) VALUES (?, ?) "
               "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
               {name, value}, nullptr, err))
    return -1;
  return 1;
}
}  // namespace

int chat_set_motd(DbConn& db, const std::string& text, DbError* err) {
  return set_setting(db, "motd", text, err);
}

int chat_set_words(DbConn& db, const std::vector<std::string>& words, DbError* err) {
  std::string joined;
  for (const std::string& w : words) joined += w + "\n";
  return set_setting(db, "words", joined, err);
}

bool chat_who(DbConn& db, int64_t now_ms, std::vector<ChatWho>* out, DbError* err) {
  DbRows rows;
  if (!db.exec("SELECT s.player, b.name, s.location, s.away, s.last_seen FROM chat_sessions s "
               "JOIN boards b ON b.id = s.board_id WHERE s.present = 1 AND s.last_seen >= ? "
               "ORDER BY b.name_key, s.player, s.caller",
               {now_ms - CHAT_PRESENCE_MS}, &rows, err))
    return false;
  out->clear();
  for (const DbRow& r : rows) {
    if (!out->empty() && out->back().player == r.text(0) && out->back().board == r.text(1)) {
      ChatWho& w = out->back();
      w.sessions++;
      if (r.text(2) == "chat") w.location = "chat";
      if (w.away.empty()) w.away = r.text(3);
      w.last_seen_ms = std::max(w.last_seen_ms, r.int_at(4));
      continue;
    }
    out->push_back({r.text(0), r.text(1), r.text(2), r.text(3), 1, r.int_at(4)});
  }
  return true;
}
