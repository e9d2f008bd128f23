// Inside the lobby: one request's transaction and the portable queries the
// steps in chat.cpp and chat_commands.cpp are made of.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat.h"

// The request being answered, its connection (inside its write transaction)
// and what the steps learnt on the way.
struct ChatTx {
  DbConn* db;
  const ChatRequest* req;
  int64_t now_ms;
  DbError err;
  bool joining = false;   // the session's first request (or first after it dropped off)
  bool replayed = false;  // the session's seq moved past this request meanwhile
  // `text`, wrapped, as lines only this session sees.
  bool private_lines(const std::string& text);
};

struct SessionRow {
  int64_t board_id = 0;
  std::string board;  // its name
  std::string session, caller, player, location, away;
  int64_t seq = 0;
  int64_t last_seen_ms = 0;
  bool present = false;
};

struct MailRow {
  std::string from, text;
  int64_t at_ms = 0;
};

// A caller someone can name: a present session or a known caller.
struct Named {
  int64_t board_id = 0;
  std::string caller, player, board;
  std::vector<std::string> sessions;  // present ones
  std::string away;
};

// The message (a line or a command) of the request.
bool chat_message(ChatTx& tx);

// ---- queries (false on a database failure, tx.err set) ------------------------

bool chat_q_session(ChatTx& tx, std::optional<SessionRow>* out);
bool chat_q_upsert_session(ChatTx& tx, bool joining);
bool chat_q_upsert_caller(ChatTx& tx);
bool chat_q_leave_session(ChatTx& tx);
bool chat_q_expired(ChatTx& tx, std::vector<SessionRow>* out);
bool chat_q_mark_gone(ChatTx& tx, int64_t board_id, const std::string& session);
bool chat_q_present_sessions_of(ChatTx& tx, int64_t board_id, const std::string& caller,
                                int64_t* count);
// Every present session of a board leaves (chat switched off for it).
bool chat_q_board_gone(ChatTx& tx, int64_t board_id);

// Adds `text` wrapped as new lines: public when to_session is empty.
bool chat_q_add_lines(ChatTx& tx, const std::string& text, int64_t to_board,
                      const std::string& to_session, int64_t from_board,
                      const std::string& from_caller);
bool chat_q_notice(ChatTx& tx, const std::string& text);
bool chat_q_newest_line(ChatTx& tx, int64_t* id);
// The id just before the last 20 public lines (0 when there are fewer).
bool chat_q_backlog_start(ChatTx& tx, int64_t* id);
bool chat_q_lines(ChatTx& tx, int64_t after, int64_t upto, int limit,
                  std::vector<std::pair<int64_t, std::string>>* out);
bool chat_q_counts(ChatTx& tx, ChatCounts* out);

bool chat_q_setting(ChatTx& tx, const char* name, std::string* value);
bool chat_q_take_mail(ChatTx& tx, int64_t board_id, const std::string& player_key,
                      std::vector<MailRow>* out);
bool chat_q_clean_up(ChatTx& tx);

// Present callers (one entry per board and caller) and every known caller.
bool chat_q_present_named(ChatTx& tx, std::vector<Named>* out);
bool chat_q_known_named(ChatTx& tx, std::vector<Named>* out);
