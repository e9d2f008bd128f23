// hub/sync.json: the board's enrollment with the game network, read afresh by
// every network feature when it starts.
//
// DESIGN
// The file is a small JSON object with the members url, bbs, secret and the
// optional chat_url; its mere existence switches the outbox and the background
// sync on. Readers never repair or rewrite it; enrollment writes it (mode 0600,
// it holds the board's secret). The secret is never printed or logged.
#pragma once

#include <cstddef>

inline constexpr const char HUB_CONFIG_PATH[] = "hub/sync.json";
inline constexpr const char HUB_GAME_ID[] = "kerluglint";
// The shortest secret we sign with; a shorter one means "not enrolled".
constexpr size_t HUB_SECRET_MIN = 32;
// A file larger than this is not a configuration.
constexpr long HUB_CONFIG_FILE_MAX = 65536;
// Room for the chat address, terminator included (the address is cut to fit).
constexpr size_t HUB_CHAT_URL_SIZE = 300;

// The configuration in memory. Sizes count the terminator.
struct HubConfig {
  char url[256] = "";       // score hub base address, no trailing '/'
  char game[49] = "";       // always "kerluglint" after a read
  char bbs[65] = "";        // the board's enrolled name
  char secret[160] = "";    // key of every request signature; never shown
  char chat_url[256] = "";  // optional full chat endpoint
};

// True when hub/sync.json exists (no content check).
bool hub_is_configured();

// Reads hub/sync.json. On every outcome game is "kerluglint" and chat_url is
// read; on failure the other fields hold what was read before the failure.
bool hub_config_read(HubConfig& config);
// True when hub/sync.json is there (a plain file) but this account may not
// read it (enrolled by another account, or by root): the tools say "cannot
// be read" then, not "no usable file". `why` gets the line to print, with
// its line feed.
bool hub_config_unreadable(char* why, size_t size);

// True for "https://..." and for plain http to the loopback forms
// "http://127.0.0.1:<port>" and "http://localhost:<port>".
bool hub_url_allowed(const char* address);

// The score sync and the leaderboard refresh need this: the secret is long
// enough and the address allowed. A failed read never leaves a secret of 32
// characters behind, so a config whose read failed is never usable.
bool hub_config_usable(const HubConfig& config);

// The chat endpoint: chat_url when set, the default chat hub when url is on the
// default score hub's host, else url + "/v1/chat". Cut to 299 characters.
void hub_chat_url(const HubConfig& config, char (&out)[HUB_CHAT_URL_SIZE]);

// True when the first 4,095 bytes of hub/sync.json switch the lobby off with
// "chat": false or "chat":false.
bool hub_chat_disabled();
