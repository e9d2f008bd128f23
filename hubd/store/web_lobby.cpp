// The lobby's lines and counts for the league's page (see web_store.h). The
// lobby's own tables arrive with the chat side; until a hub has them there is
// nothing said and nobody present.
#include "web_store.h"

bool store_public_lines_after(DbConn&, int64_t, int64_t, int64_t, std::vector<LobbyLineRow>* out,
                              DbError*) {
  out->clear();
  return true;
}

bool store_lobby_counts(DbConn&, int64_t, LobbyCounts* out, DbError*) {
  *out = {};
  return true;
}
