// What a handler sees of a request and what it answers: no sockets here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct HubRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as received
  std::string path;    // target up to '?'
  std::string query;   // after '?', without it
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string peer;  // the client's address, after the trusted-proxy rule

  // The first header of that (lower-case) name, or null.
  const std::string* header(const std::string& name) const;
  // Every header of that name in order, joined with ", " (how a list header
  // such as X-Forwarded-For reads when proxies add lines of their own);
  // false when there is none.
  bool header_list(const std::string& name, std::string* joined) const;
};

struct HubReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // For the request log: the enrolled board the request was made as (only a
  // name read from the database, never one taken from the request).
  std::string log_board;
};

// {"error":"text"}: text is at most 60 printable ASCII characters (checked).
HubReply error_reply(int status, const char* text);
// JSON string escaping of printable ASCII text (quote and backslash).
void json_append_string(std::string* out, const std::string& text);
// The value of `key` in a query string ("a=1&b=2"), percent-decoded; false
// when absent or malformed.
bool query_param(const std::string& query, const std::string& key, std::string* value);
