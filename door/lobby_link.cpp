// The lobby wired into the screens (see lobby_link.h).
#include "lobby_link.h"

#include "battle.h"
#include "dialog.h"
#include "lobby.h"
#include "lobby_screen.h"
#include "ui.h"

namespace {

bool ticker_text(void*, char* out, size_t capacity) { return lobby_ticker_line(out, capacity); }

bool head_counts(void*, int* players, int* boards, int* chatting) {
  if (!lobby_available()) return false;
  lobby_counts(players, boards, chatting);
  return true;
}

void title_lobby(void*, PlayerRecord&) { lobby_screen(); }
void game_chatting(void*, bool chatting) { lobby_set_chatting(chatting); }
void game_lobby_open(void*) { lobby_screen(); }

}  // namespace

void lobby_link_install(UiServices& services) {
  services.lobby_counts = head_counts;
  ticker_set_source(ticker_text, nullptr);
  title_set_mode(TITLE_LOBBY, title_lobby, nullptr);
  game_set_lobby(GameLobby{game_chatting, game_lobby_open, nullptr});
}
