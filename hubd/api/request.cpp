// Reply helpers shared by every handler.
#include "request.h"

#include <cassert>
#include <cstring>

// Looks up headers and query parameters and builds escaped JSON text for replies. Header names are
// compared exactly, so callers pass them in lower case. A query is split at its separators before
// percent-decoding, so an encoded "&" or "=" stays part of a name or value. Error replies use the
// same string escaping that handlers apply to their own fields.
const std::string* HubRequest::header(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

bool HubRequest::header_list(const std::string& name, std::string* joined) const {
  bool any = false;
  joined->clear();
  for (auto& [k, v] : headers) {
    if (k != name) continue;
    // The flag, not the text so far, decides on the separator, so an empty first header still
    // keeps its place in the list.
    if (any) *joined += ", ";
    *joined += v;
    any = true;
  }
  return any;
}

// An error's text is shown on a sysop's console and a caller's screen:
// short, printable, and ours (never a client's bytes).
constexpr size_t ERROR_TEXT_MAX = 60;

HubReply error_reply(int status, const char* text) {
  size_t n = strlen(text);
  // Stops a build with assertions; with NDEBUG the text is cut to 60 bytes below instead.
  assert(n <= ERROR_TEXT_MAX);
  HubReply r;
  r.status = status;
  r.body = "{\"error\":";
  std::string t(text, n > ERROR_TEXT_MAX ? ERROR_TEXT_MAX : n);
  for (char& c : t)
    if (c < 0x20 || c > 0x7e) c = '?';
  json_append_string(&r.body, t);
  r.body += "}";
  return r;
}

void json_append_string(std::string* out, const std::string& text) {
  out->push_back('"');
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (u < 0x20 || u == 0x7f) {
      static const char* hex = "0123456789abcdef";
      *out += "\\u00";
      out->push_back(hex[u >> 4]);
      out->push_back(hex[u & 15]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool percent_decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out->push_back(' ');
    } else if (in[i] == '%') {
      // Two digits must follow: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the end is
      // malformed.
      if (i + 2 >= in.size()) return false;
      int h = hex_digit(in[i + 1]), l = hex_digit(in[i + 2]);
      if (h < 0 || l < 0) return false;
      out->push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out->push_back(in[i]);
    }
  }
  return true;
}
}  // namespace

bool query_param(const std::string& query, const std::string& key, std::string* value) {
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string part = query.substr(pos, amp - pos);
    size_t eq = part.find('=');
    std::string k = part.substr(0, eq), v = eq == std::string::npos ? "" : part.substr(eq + 1);
    std::string dk;
    // The first matching name decides: if its value is malformed the result is false, and later
    // repeats are not tried. A name that cannot be decoded is just passed over.
    if (percent_decode(k, &dk) && dk == key) return percent_decode(v, value);
    pos = amp + 1;
  }
  return false;
}
