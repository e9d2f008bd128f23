// The league's lobby: one chat room shared by every enrolled board. Presence,
// head counts, lines with their cursor, the slash commands and moderation, as
// pure steps over the database and the hub's clock.
//
// DESIGN
// Everything a lobby knows lives in the database (sessions and their seq,
// lines, mail, ignore lists, mutes, flood state, the operator's settings), so
// several hub processes can serve one league; the only memory is the head
// count cache below, a copy that lives at most a second. One request is one
// write transaction: the session's seq is checked and advanced in it, so a
// replayed request changes nothing.
//
// Line ids come from one counter row that each new line advances inside its
// transaction. The row lock orders the writers, so lines become visible in id
// order and a reader's cursor never skips a line that commits late.
//
// Cost: a message writes its own lines only (one public line, or the private
// ones it answers with), whatever the number of sessions present. A poll reads
// its session, the lines after its cursor that it may see (an index range) and
// the head counts, which are counted once per second at most per process.
//
// Text: every line that leaves the hub is 1-79 printable ASCII characters; a
// longer text continues on lines that begin with a space. Names and board
// names are shown as the door and the enrollment cleaned them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

// A session is present until its "leave" or this long without a request: three
// missed polls of a caller on a game screen (they poll every 15 s).
constexpr int64_t CHAT_PRESENCE_MS = 45 * 1000;
// Lines of one reply: bounds the reply a late poller gets (the door keeps 80).
constexpr int CHAT_REPLY_LINES = 50;
// Public lines a session's first poll gets, so a new caller sees the talk.
constexpr int CHAT_BACKLOG_LINES = 20;
// The longest line a door shows.
constexpr size_t CHAT_LINE_MAX = 79;
// The door's rule for a message: 1-160 printable characters.
constexpr size_t CHAT_TEXT_MAX = 160;
// Flood control per caller: one message a second on average, a burst of three.
constexpr int64_t CHAT_FLOOD_INTERVAL_MS = 1000;
constexpr int64_t CHAT_FLOOD_BURST = 3;
// The same text again within this long is dropped.
constexpr int64_t CHAT_REPEAT_MS = 30 * 1000;
// Mail waits this long for its receiver; a mailbox holds this many.
constexpr int64_t CHAT_MAIL_KEEP_MS = 30LL * 24 * 3600 * 1000;
constexpr int64_t CHAT_MAILBOX_MAX = 20;
// /who lists at most this many callers (the rest are counted).
constexpr int CHAT_WHO_MAX = 40;
// Ignore lists are small so the filter stays cheap.
constexpr int64_t CHAT_IGNORE_MAX = 50;
// Lines are kept this long (a door only ever asks for the newest ones).
constexpr int64_t CHAT_LINES_KEEP_MS = 7LL * 24 * 3600 * 1000;
// A session's seq is kept past its end for longer than a request's timestamp
// may be replayed (15 minutes).
constexpr int64_t CHAT_SESSION_KEEP_MS = 3600 * 1000;

// One request as the route read it (fields checked there).
struct ChatRequest {
  int64_t board_id = 0;
  std::string board;  // the enrolled name, from the database
  std::string game;
  std::string session;
  std::string op;  // "poll", "message" or "leave"
  int64_t seq = 0;
  std::string player;
  std::string caller;    // the door's caller token
  std::string location;  // "chat" or "playing"
  int64_t cursor = 0;
  std::string text;   // a message only
  std::string event;  // a message only
};

struct ChatReply {
  int status = 200;      // 200, 403, 409 or 503
  std::string error;     // when status is not 200
  bool left = false;     // a "leave": nothing else is sent
  bool counted = false;  // the counts below are meant (not for a refusal or a leave)
  int64_t players = 0, bbses = 0, chatting = 0;
  int64_t cursor = 0;
  std::vector<std::string> lines;
};

struct ChatCounts {
  int64_t players = 0, bbses = 0, chatting = 0;
};

// How long one process reuses its lobby head counts before recounting, its
// own presence changes included. The count walks every present session, so
// recounting after each join, leave or move (thousands a second at ten
// thousand callers) would spend most of the database's time on it; this
// protects the database, and so every other request waiting on it. Doors and
// the league page are told counts at most this old.
constexpr int64_t CHAT_COUNTS_MS = 1000;

// Per-process memory of the lobby: the head counts, recounted once they are
// CHAT_COUNTS_MS old by the hub's clock, whatever changed meanwhile.
class ChatShared {
 public:
  bool counts(int64_t now_ms, ChatCounts* out);
  void put_counts(int64_t now_ms, const ChatCounts& c);

 private:
  std::mutex mu_;
  ChatCounts counts_;
  int64_t at_ms_ = 0;
  bool valid_ = false;
};

// Answers one request inside one write transaction.
ChatReply chat_handle(DbConn& db, ChatShared& shared, const ChatRequest& req, int64_t now_ms);

// True when the operator switched chat off for the board.
bool chat_board_off(DbConn& db, int64_t board_id, DbError* err);

// ---- pure text helpers -------------------------------------------------------

// `text` as lines of at most 79 printable characters: broken at a space where
// one is near, continuation lines begin with a space; other bytes become '?'.
std::vector<std::string> chat_wrap(const std::string& text);
// Every whole-word, case-blind match of a listed word replaced by asterisks.
std::string chat_censor(const std::string& text, const std::vector<std::string>& words);
// A word list as the operator writes it: one word per line, '#' comments,
// blank lines skipped, lower-cased; false when a word is not printable ASCII
// or is longer than 40 characters (`bad` names the line).
bool chat_parse_words(const std::string& file_text, std::vector<std::string>* words,
                      std::string* bad);
// A caller's name as lines show it: spaces at its ends dropped, and a first
// character that would make the line pass for a notice, an answer, mail, a
// private message or an action ('[', '*') turned into '(' or '+'.
std::string chat_display_name(const std::string& name);
// A millisecond time as "YYYY-MM-DD HH:MM UTC"; the UTC day as YYYYMMDD.
std::string chat_time_text(int64_t ms);
int64_t chat_utc_day(int64_t ms);

// ---- the operator's commands ---------------------------------------------------
// Each returns 1 when done, 0 when there is nothing of that name, -1 on a
// database failure.
int chat_set_board(DbConn& db, int64_t board_id, bool on, int64_t now_ms, DbError* err);
int chat_mute(DbConn& db, int64_t board_id, const std::string& player, int64_t until_ms,
              DbError* err);
int chat_unmute(DbConn& db, int64_t board_id, const std::string& player, DbError* err);
int chat_drop_line(DbConn& db, int64_t id, DbError* err);
int chat_set_motd(DbConn& db, const std::string& text, DbError* err);
int chat_set_words(DbConn& db, const std::vector<std::string>& words, DbError* err);

struct ChatWho {
  std::string player, board, location, away;
  int64_t sessions = 0;
  int64_t last_seen_ms = 0;
};
// Callers present now, by board and name.
bool chat_who(DbConn& db, int64_t now_ms, std::vector<ChatWho>* out, DbError* err);
