// Configuration fields, file reading and checks (see config.h).
#include "config.h"

#include <cstdio>
#include <fstream>

#include "store/db.h"

// Holds the hub's settings as plain strings and turns them into typed, range-checked values. One
// table ties each key to its string member. The setter looks keys up there and stores the text
// unchecked, and the file reader feeds it line by line. Checking comes last, in hub_config_apply,
// so values must all be set before it runs. It stops at the first bad value, leaving the outputs
// partly filled.
const std::vector<HubConfigField>& hub_config_fields() {
  static const std::vector<HubConfigField> fields = {
      {"db", &HubConfig::db, "database: sqlite:PATH or postgresql://..."},
      {"listen", &HubConfig::listen, "address and port to serve on (HOST:PORT, [V6]:PORT)"},
      {"tls_cert", &HubConfig::tls_cert, "PEM certificate chain: serve HTTPS"},
      {"tls_key", &HubConfig::tls_key, "PEM private key of the certificate"},
      {"enroll", &HubConfig::enroll, "enrollment policy: open, approval or closed"},
      {"enroll_per_hour", &HubConfig::enroll_per_hour, "enrollment attempts per address per hour"},
      {"trusted_proxies", &HubConfig::trusted_proxies,
       "CIDR list whose X-Forwarded-For is believed"},
      {"games", &HubConfig::games, "comma-separated game ids the league keeps"},
      {"workers", &HubConfig::workers, "worker threads"},
      {"max_connections", &HubConfig::max_connections, "open connections at once"},
      {"request_timeout", &HubConfig::request_timeout, "seconds a client has to send a request"},
      {"board_rows", &HubConfig::board_rows, "rows per leaderboard reply"},
      {"log_requests", &HubConfig::log_requests, "one log line per request: yes or no"},
  };
  return fields;
}

bool hub_config_set(HubConfig* cfg, const std::string& key, const std::string& value) {
  for (auto& f : hub_config_fields())
    if (key == f.key) {
      // Writes through the table's member pointer, so a new setting needs a member and a table row
      // but no change here. A repeated key overwrites the earlier value.
      cfg->*f.value = value;
      return true;
    }
  return false;
}

namespace {
// Strips the carriage return too, so files with CRLF line ends read the same. Blank input gives an
// empty string.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Accepts plain decimal digits within lo..hi; signs, spaces and empty text fail, and out is then
// left untouched.
bool to_int(const std::string& s, long lo, long hi, long* out) {
  // Nine digits stop at 999999999, which fits even a 32-bit long, so the sum below cannot
  // overflow.
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}
}  // namespace

bool hub_config_read_file(const std::string& path, HubConfig* cfg, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read " + path;
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::string t = trim(line);
    // A # starts a comment only as the first non-blank character; later in a line it is part of
    // the value.
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    std::string key = eq == std::string::npos ? t : trim(t.substr(0, eq));
    // The missing = is tested first, since substr(eq + 1) would wrap to 0 and pass the whole line
    // as the value. Fields from earlier lines stay set on failure.
    if (eq == std::string::npos || !hub_config_set(cfg, key, trim(t.substr(eq + 1)))) {
      *why = path + ":" + std::to_string(n) + ": not a known key = value line";
      return false;
    }
  }
  return true;
}

bool hub_config_apply(const HubConfig& cfg, HubSettings* settings, ServerOptions* server,
                      std::string* why) {
  // Checks the form of the value and driver support; no database is opened here.
  if (!db_url_valid(cfg.db, why)) return false;
  if (cfg.enroll == "open") settings->enroll = EnrollPolicy::Open;
  else if (cfg.enroll == "approval") settings->enroll = EnrollPolicy::Approval;
  else if (cfg.enroll == "closed") settings->enroll = EnrollPolicy::Closed;
  else {
    *why = "enroll must be open, approval or closed";
    return false;
  }
  long v;
  if (!to_int(cfg.enroll_per_hour, 0, 100000, &v)) {
    *why = "enroll_per_hour must be a number from 0 to 100000";
    return false;
  }
  settings->enroll_per_hour = v;
  std::string bad;
  if (!cidr_list_parse(cfg.trusted_proxies, &settings->trusted_proxies, &bad)) {
    *why = "trusted_proxies: not an address range: " + bad.substr(0, 50);
    return false;
  }
  settings->games.clear();
  size_t pos = 0;
  // With <= the text after the last comma is handled too. For "a,,b" (size 4) pos goes 0, 2, 3, 5:
  // "a" is kept, the empty piece skipped, "b" kept.
  while (pos <= cfg.games.size()) {
    size_t c = cfg.games.find(',', pos);
    if (c == std::string::npos) c = cfg.games.size();
    std::string g = trim(cfg.games.substr(pos, c - pos));
    if (!g.empty()) settings->games.push_back(g);
    pos = c + 1;
  }
  if (settings->games.empty()) {
    *why = "games must name at least one game";
    return false;
  }
  if (!to_int(cfg.board_rows, 1, 1000, &v)) {
    *why = "board_rows must be a number from 1 to 1000";
    return false;
  }
  settings->board_rows = v;
  // A caller that passes no server gets the hub settings alone; listen, TLS and the remaining
  // values are then not checked.
  if (!server) return true;
  // HOST:PORT, or [V6]:PORT.
  std::string host, port;
  if (!cfg.listen.empty() && cfg.listen[0] == '[') {
    // For "[::1]:8790" close is 4, so the host is the 3 characters "::1" and the port starts at
    // index 6.
    size_t close = cfg.listen.find("]:");
    if (close == std::string::npos) {
      *why = "listen must be HOST:PORT or [V6]:PORT";
      return false;
    }
    host = cfg.listen.substr(1, close - 1);
    port = cfg.listen.substr(close + 2);
  } else {
    // The last colon separates the port, so colons before it stay in the host.
    size_t colon = cfg.listen.rfind(':');
    if (colon == std::string::npos) {
      *why = "listen must be HOST:PORT or [V6]:PORT";
      return false;
    }
    host = cfg.listen.substr(0, colon);
    port = cfg.listen.substr(colon + 1);
  }
  // The upper limit makes the cast to uint16_t below lossless.
  if (!to_int(port, 0, 65535, &v)) {
    *why = "listen: the port must be a number from 0 to 65535";
    return false;
  }
  server->host = host;
  server->port = static_cast<uint16_t>(v);
  server->tls_cert = cfg.tls_cert;
  server->tls_key = cfg.tls_key;
  if (cfg.tls_cert.empty() != cfg.tls_key.empty()) {
    *why = "tls_cert and tls_key go together";
    return false;
  }
  if (!to_int(cfg.workers, 1, 256, &v)) {
    *why = "workers must be a number from 1 to 256";
    return false;
  }
  server->workers = static_cast<int>(v);
  if (!to_int(cfg.max_connections, 1, 1000000, &v)) {
    *why = "max_connections must be a number from 1 to 1000000";
    return false;
  }
  server->max_connections = static_cast<int>(v);
  if (!to_int(cfg.request_timeout, 1, 3600, &v)) {
    *why = "request_timeout must be seconds from 1 to 3600";
    return false;
  }
  // At most 3600 * 1000 = 3600000, well within int.
  server->request_timeout_ms = static_cast<int>(v * 1000);
  if (cfg.log_requests != "yes" && cfg.log_requests != "no") {
    *why = "log_requests must be yes or no";
    return false;
  }
  server->log_requests = cfg.log_requests == "yes";
  return true;
}
