// The hub's settings: one field table that both the command line
// (--key-name VALUE) and the configuration file (key_name = value lines) use.
#pragma once

#include <string>
#include <vector>

#include "api/context.h"
#include "http/server.h"

struct HubConfig {
  std::string db = "sqlite:/var/lib/kerluglint-hubd/hub.sqlite";
  std::string listen = "127.0.0.1:8790";
  std::string tls_cert;
  std::string tls_key;
  std::string enroll = "open";
  std::string enroll_per_hour = "10";
  std::string trusted_proxies;
  std::string games = "kerluglint";
  std::string workers = "2";
  std::string max_connections = "1024";
  std::string request_timeout = "10";
  std::string board_rows = "200";
  std::string log_requests = "yes";
};

struct HubConfigField {
  const char* key;  // file key; the switch is "--" with '_' as '-'
  std::string HubConfig::*value;
  const char* help;
};
const std::vector<HubConfigField>& hub_config_fields();

// The file read when neither --config nor --db is given and it exists.
constexpr const char* HUB_DEFAULT_CONFIG = "/etc/kerluglint-hubd/hubd.conf";

// Reads key = value lines (# comments, blank lines). False with *why naming
// the line on an unknown key or an unreadable file.
bool hub_config_read_file(const std::string& path, HubConfig* cfg, std::string* why);
// Sets a field by its key; false for an unknown key.
bool hub_config_set(HubConfig* cfg, const std::string& key, const std::string& value);
// Checks every value and fills the handlers' settings and the server's
// options. False with *why on the first bad value.
bool hub_config_apply(const HubConfig& cfg, HubSettings* settings, ServerOptions* server,
                      std::string* why);
