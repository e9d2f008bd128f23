// `kerluglint --chat-test "Player Name" [message]`: one lobby exchange in the
// foreground, with a diagnosis of the usual set-up mistakes, the lines the hub
// returned, and a "leave". Plain prints to standard output: the sysop runs it
// by hand, so the tools' quiet switch and the sync log do not apply.
#include <cstdio>
#include <cstring>

#include "hub_config.h"
#include "lobby.h"

namespace {

constexpr const char USAGE[] = "Usage: kerluglint --chat-test \"Player Name\" [message]\n";

// The hub answered but would not take this board.
constexpr const char REFUSED_TEXT[] =
    "The lobby answered, but refused this BBS: the name above is not an enrolled\n"
    "peer in the hub's enrolled-peers.json, chat is disabled for it, or the peer's\n"
    "allowed_ips/blocked_ips doesn't let this machine's address in.\n";

// Something else answered (or nothing did): the address is the likely fault.
void print_routing_text() {
  printf(
      "That doesn't look like the Kerlu lobby answering - the address probably\n"
      "isn't routed to chat_hub. Set \"chat_url\" in %s.\n",
      HUB_CONFIG_PATH);
}

void print_diagnosis(long status) {
  char reply[LOBBY_REPLY_SIZE];
  lobby_reply_text(reply);
  if (reply[0]) printf("Reply: %s\n", reply);
  if (status == 403) {
    if (strstr(reply, "BBS denied"))
      fputs(REFUSED_TEXT, stdout);
    else
      print_routing_text();
  } else if (status == 404 || (status != 401 && !strchr(reply, '{'))) {
    print_routing_text();
  }
}

}  // namespace

int lobby_selftest(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1] || strcmp(argv[1], "--chat-test") != 0) return -1;
  if (argc < 3) {
    fputs(USAGE, stdout);
    return 2;
  }
  if (!lobby_check_and_prepare(argv[2])) {
    char unreadable[256];
    if (hub_config_unreadable(unreadable, sizeof unreadable)) {
      fputs(unreadable, stdout);
    } else {
      printf("No usable %s (or chat is off / the address isn't https).\n", HUB_CONFIG_PATH);
    }
    return 1;
  }
  char address[HUB_CHAT_URL_SIZE], bbs[sizeof HubConfig{}.bbs];
  lobby_address(address, sizeof address);
  lobby_board_name(bbs, sizeof bbs);
  printf("Lobby: %s\nBBS:   \"%s\"\n", address, bbs);
  fflush(stdout);

  long status = argc > 3 ? lobby_exchange("message", argv[3]) : lobby_exchange("poll", nullptr);
  int players, bbses, chatting;
  lobby_counts(&players, &bbses, &chatting);
  char text[LOBBY_STATUS_SIZE];
  lobby_status(text);
  printf("HTTP %ld  players %d  bbses %d  chatting %d  %s\n", status, players, bbses, chatting, text);
  if (status != 200) print_diagnosis(status);

  LobbyLine lines[LOBBY_RING_LINES];
  int32_t received = 0;
  int n = lobby_lines(lines, LOBBY_RING_LINES, &received);
  for (int i = 0; i < n; ++i) printf("%s\n", lines[i]);
  fflush(stdout);

  lobby_exchange("leave", nullptr);
  return status == 200 ? 0 : 1;
}
