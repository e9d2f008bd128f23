// The lobby on hostile conversations: a run of requests from four sessions on
// two boards (two of them one caller on two nodes) against an in-memory
// database, with the clock moving between them. Each input line is one
// request: byte 0 picks the session and the operation, byte 1 how many
// seconds pass first, the rest is the message text (a poll when empty).
// Checked after every reply: only lines of 1-79 printable characters leave,
// at most 50 of them, the cursor never goes back, a replayed seq is refused,
// and the counts stay within who could be there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chat/chat.h"
#include "store/migrations.h"
#include "store/store.h"

namespace {

constexpr int64_t START_MS = 1799150400000;

struct Session {
  int64_t board_id;
  const char* board;
  const char* player;
  const char* session;
  const char* caller;
  int64_t seq = 0, cursor = 0;
};

DbConn* database(int64_t* alpha, int64_t* beta) {
  static int64_t ids[2];
  static DbConn* db = [] {
    DbError err;
    auto conn = db_connect("sqlite::memory:", &err);
    if (!conn || !migrate(*conn, &err)) abort();
    for (const char* name : {"Alpha BBS", "Beta BBS"}) {
      BoardRecord b;
      b.name = name;
      b.secret = std::string(64, 'a');
      b.state = "active";
      if (!store_add_board(*conn, b, &err)) abort();
    }
    ids[0] = store_find_board(*conn, "Alpha BBS", &err)->id;
    ids[1] = store_find_board(*conn, "Beta BBS", &err)->id;
    return conn.release();
  }();
  *alpha = ids[0];
  *beta = ids[1];
  return db;
}

void wipe(DbConn& db) {
  DbError err;
  for (const char* t : {"chat_lines", "chat_sessions", "chat_callers", "chat_ignores", "chat_mail",
                        "chat_mutes", "chat_off", "chat_settings", "chat_events"})
    if (!db.exec(std::string("DELETE FROM ") + t, {}, nullptr, &err)) abort();
  if (!db.exec("UPDATE chat_counter SET last_line = 0", {}, nullptr, &err)) abort();
}

void check(const ChatReply& r, Session& s, int64_t sent_seq) {
  if (r.status == 409 && sent_seq > s.seq) abort();  // a fresh seq was refused
  if (r.status != 200) {
    if (r.status != 409 && r.status != 403 && r.status != 503) abort();
    return;
  }
  if (r.left) return;
  if (r.lines.size() > CHAT_REPLY_LINES) abort();
  for (const std::string& l : r.lines) {
    if (l.empty() || l.size() > CHAT_LINE_MAX) abort();
    for (char c : l)
      if (c < 0x20 || c > 0x7e) abort();
  }
  if (r.cursor < s.cursor) abort();
  s.cursor = r.cursor;
  if (r.players < 0 || r.players > 3 || r.bbses < 0 || r.bbses > 2 || r.chatting < 0 ||
      r.chatting > 4)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t alpha, beta;
  DbConn& db = *database(&alpha, &beta);
  wipe(db);
  ChatShared shared;
  const std::string caller_a(64, 'a'), caller_b(64, 'b'), caller_c(64, 'c');
  Session sessions[4] = {
      {alpha, "Alpha BBS", "Ann", "00000000000000000000000000000001", caller_a.c_str()},
      {alpha, "Alpha BBS", "Ann", "00000000000000000000000000000002", caller_a.c_str()},
      {beta, "Beta BBS", "Bob", "00000000000000000000000000000003", caller_b.c_str()},
      {beta, "Beta BBS", "Ann", "00000000000000000000000000000004", caller_c.c_str()},
  };
  int64_t now = START_MS;
  size_t at = 0;
  int events = 0;
  while (at < size && events < 64) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    if (end - at >= 2) {
      const uint8_t pick = data[at];
      Session& s = sessions[pick & 3];
      now += static_cast<int64_t>(data[at + 1]) * 1000;
      ChatRequest req;
      req.board_id = s.board_id;
      req.board = s.board;
      req.game = "kerluglint";
      req.session = s.session;
      req.player = s.player;
      req.caller = s.caller;
      req.location = (pick & 4) ? "chat" : "playing";
      req.cursor = s.cursor;
      // A replay now and then: the seq just used again.
      const bool replay = (pick & 0x30) == 0x30 && s.seq > 0;
      req.seq = replay ? s.seq : s.seq + 1;
      req.text.assign(reinterpret_cast<const char*>(data + at + 2), end - at - 2);
      if (req.text.size() > CHAT_TEXT_MAX) req.text.resize(CHAT_TEXT_MAX);
      req.op = (pick & 0xc0) == 0xc0 ? "leave" : req.text.empty() ? "poll" : "message";
      req.event = std::to_string(++events);
      if ((pick & 0xc0) == 0x80) {
        // The operator steps in: the board off and on again, or a mute.
        DbError err;
        if (pick & 8) chat_set_board(db, s.board_id, (pick & 0x10) != 0, now, &err);
        else chat_mute(db, s.board_id, s.player, now + 60000, &err);
      }
      const ChatReply r = chat_handle(db, shared, req, now);
      check(r, s, req.seq);
      if (r.status == 200) s.seq = req.seq;
    }
    at = end + 1;
  }
  return 0;
}
