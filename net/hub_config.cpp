// Reading hub/sync.json and deciding whether its addresses may be used.
#include "hub_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hub_settings.h"
#include "json.h"
#include "sys.h"

namespace {

// Reads the whole file; false when it is missing, larger than the limit or
// cannot be read completely.
bool read_config_file(std::vector<char>& text) {
  FILE* f = sys_fopen_plain(HUB_CONFIG_PATH);
  if (!f) return false;
  text.assign(static_cast<size_t>(HUB_CONFIG_FILE_MAX) + 2, '\0');
  size_t got = fread(text.data(), 1, static_cast<size_t>(HUB_CONFIG_FILE_MAX) + 1, f);
  bool ok = !ferror(f) && got <= static_cast<size_t>(HUB_CONFIG_FILE_MAX);
  fclose(f);
  text[got] = '\0';
  return ok;
}

// Plain http is allowed only to a loopback name with an explicit port, and
// the port must be all the authority holds: "http://127.0.0.1:80@elsewhere"
// would otherwise send a signed request in clear to another host.
bool loopback_port_ok(const char* after_colon) {
  const char* p = after_colon;
  while (isdigit(static_cast<unsigned char>(*p))) ++p;
  if (p == after_colon) return false;
  return *p == '\0' || *p == '/' || *p == '?' || *p == '#';
}

// The host part of the default score hub address ("hub.example.org").
void default_hub_host(char (&host)[256]) {
  const char* start = strstr(HUB_DEFAULT_URL, "://");
  start = start ? start + 3 : HUB_DEFAULT_URL;
  size_t n = strcspn(start, "/:?#");
  if (n >= sizeof host) n = sizeof host - 1;
  memcpy(host, start, n);
  host[n] = '\0';
}

}  // namespace

bool hub_is_configured() {
  struct stat st;
  return stat(HUB_CONFIG_PATH, &st) == 0;
}

bool hub_config_unreadable(char* why, size_t size) {
  struct stat st;
  if (stat(HUB_CONFIG_PATH, &st) != 0) {
    // hub/ itself closed to this account hides whether the file is there.
    if (errno != EACCES) return false;
  } else if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, HUB_CONFIG_PATH, R_OK, AT_EACCESS) == 0) {
    return false;
  }
  text_format(why, size,
              "%s cannot be read by this account (%s) - it must belong to the account the door "
              "runs as, or to its group\n",
              HUB_CONFIG_PATH, strerror(errno));
  return true;
}

bool hub_config_read(HubConfig& config) {
  config = HubConfig{};
  text_copy(config.game, sizeof config.game, HUB_GAME_ID);
  std::vector<char> text;
  if (!read_config_file(text)) return false;
  // chat_url is optional and read whatever happens to the required members.
  if (!json_get_string(text.data(), "chat_url", config.chat_url, sizeof config.chat_url))
    config.chat_url[0] = '\0';
  if (!json_get_string(text.data(), "url", config.url, sizeof config.url)) return false;
  if (!json_get_string(text.data(), "bbs", config.bbs, sizeof config.bbs)) return false;
  if (!json_get_string(text.data(), "secret", config.secret, sizeof config.secret))
    return false;
  size_t n = strlen(config.url);
  while (n > 0 && config.url[n - 1] == '/') config.url[--n] = '\0';
  return true;
}

bool hub_url_allowed(const char* address) {
  if (!address) return false;
  static const char kHttps[] = "https://";
  static const char kLoopbackIp[] = "http://127.0.0.1:";
  static const char kLoopbackName[] = "http://localhost:";
  if (strncmp(address, kHttps, sizeof kHttps - 1) == 0) return true;
  if (strncmp(address, kLoopbackIp, sizeof kLoopbackIp - 1) == 0)
    return loopback_port_ok(address + sizeof kLoopbackIp - 1);
  if (strncmp(address, kLoopbackName, sizeof kLoopbackName - 1) == 0)
    return loopback_port_ok(address + sizeof kLoopbackName - 1);
  return false;
}

bool hub_config_usable(const HubConfig& config) {
  return strlen(config.secret) >= HUB_SECRET_MIN && hub_url_allowed(config.url);
}

void hub_chat_url(const HubConfig& config, char (&out)[HUB_CHAT_URL_SIZE]) {
  if (config.chat_url[0]) {
    text_cut(out, sizeof out, config.chat_url, sizeof out - 1);
    return;
  }
  char host[256];
  default_hub_host(host);
  char marker[260];
  snprintf(marker, sizeof marker, "://%s", host);
  if (host[0] && strstr(config.url, marker)) {
    text_cut(out, sizeof out, HUB_DEFAULT_CHAT_URL, sizeof out - 1);
    return;
  }
  snprintf(out, sizeof out, "%s/v1/chat", config.url);  // cut to fit
}

bool hub_chat_disabled() {
  FILE* f = sys_fopen_plain(HUB_CONFIG_PATH);
  if (!f) return false;
  char head[4096];
  size_t got = fread(head, 1, sizeof head - 1, f);
  fclose(f);
  head[got] = '\0';
  // The bytes are searched as they are: a zero byte ends the search early,
  // which only ever keeps the lobby on.
  return strstr(head, "\"chat\": false") || strstr(head, "\"chat\":false");
}
