// What the league's web page reads of the lobby: the lines said to everyone,
// and the head counts the doors are sent, from the lobby's own query and its
// per-process cache, so the page and the doors' screens agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chat.h"

struct ChatPublicLine {
  int64_t id = 0;
  int64_t at_ms = 0;
  std::string text;
};

// Lines to everyone (no mail, no line said to one session, none the
// moderation dropped) with an id above `after` said at or after `since_ms`:
// the newest `limit` of them, oldest first. Nobody's ignore list applies.
bool chat_public_lines(DbConn& db, int64_t after, int64_t since_ms, int limit,
                       std::vector<ChatPublicLine>* out, DbError* err);
// The head counts at `now_ms`, as a poll would answer them.
bool chat_public_counts(DbConn& db, ChatShared& shared, int64_t now_ms, ChatCounts* out,
                        DbError* err);
