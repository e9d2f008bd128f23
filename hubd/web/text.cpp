// Text on its way out of the hub: HTML text, JSON strings, query values,
// thousands separators, the counts line, and the lobby line's colour pieces.
#include <cstdio>
#include <cstring>

#include "web.h"

namespace {

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// substr stops at the end of s, so a string shorter than the prefix simply does not match.
bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The door's lobby colours.
constexpr int LINE_NOTICE = 14;     // "[Lobby]" lines
constexpr int LINE_PRIVATE = 13;    // "[Mail..." and "[DM..." lines
constexpr int LINE_NAME = 11;
constexpr int LINE_BOARD = 8;
constexpr int LINE_OUR_TAG = 13;    // the game tag holds "kerluglint"
constexpr int LINE_OTHER_TAG = 5;
constexpr int LINE_TEXT = 15;

}  // namespace

// Both kinds of quote are escaped, so the result fits inside a quoted attribute as well as between
// tags. Runs of ordinary bytes are copied whole, and each replaced byte ends a run.
void web_text_html(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the run of bytes that go out as they are
  for (size_t i = 0; i < text.size(); i++) {
    const unsigned char c = (unsigned char)text[i];
    const char* ref = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                    : c == '\'' ? "&#39;" : printable(c) ? nullptr : "?";
    if (!ref) continue;
    out.append(text.data() + plain, i - plain);
    out += ref;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

void web_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += printable(c) ? (char)c : '?';
    }
  }
  out += '"';
}

// A space becomes %20, not '+', and every byte outside the unreserved set becomes two upper-case
// hex digits. web_query_value reads this form back.
void web_url_encode(std::string& out, std::string_view value) {
  static const char HEX[] = "0123456789ABCDEF";
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += (char)c;
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
}

// The first pair with the key decides, and the key is compared without decoding. A missing key, an
// empty value and a malformed escape all give an empty string. Decoded bytes may be of any value,
// so the result still needs escaping on output.
std::string web_query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string value;
    for (size_t i = 0; i < raw.size(); i++) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%') {
        // Both digits must lie inside the value: in "%41" the last index is 2 and it decodes to
        // 'A', while a trailing "%4" rejects the whole value.
        const int hi = i + 2 < raw.size() ? hex_value(raw[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_value(raw[i + 2]) : -1;
        if (lo < 0) return {};
        value += (char)(hi * 16 + lo);
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return {};
}

std::string web_thousands(int64_t value) {
  char digits[32];
  const bool negative = value < 0;
  // Through unsigned, so the most negative value has its digits too.
  const uint64_t magnitude = negative ? 0 - (uint64_t)value : (uint64_t)value;
  std::snprintf(digits, sizeof digits, "%llu", (unsigned long long)magnitude);
  std::string out = negative ? "-" : "";
  const size_t n = std::strlen(digits);
  for (size_t i = 0; i < n; i++) {
    // A comma goes in where the digits left are a multiple of three: 1234567 has 6 left at i = 1
    // and 3 left at i = 4, giving 1,234,567. The i > 0 test keeps 123 from starting with a comma.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The dot is inserted as given, so the caller picks the form that suits its output. One board
// reads "1 BBS"; 0 or 2 read "BBSes".
std::string web_counts_text(const WebCounts& c, const char* dot) {
  char text[160];
  std::snprintf(text, sizeof text, "%lld online %s %lld BBS%s %s %lld chatting", (long long)c.players, dot,
                (long long)c.bbses, c.bbses == 1 ? "" : "es", dot, (long long)c.chatting);
  return text;
}

// The prefixes are the ones web_line_pieces colours as private, matched by exact case; keep the
// two in step. An empty line is not public, while a "[Lobby]" notice is.
bool web_line_is_public(std::string_view line) {
  return !line.empty() && !starts(line, "[Mail") && !starts(line, "[DM");
}

std::vector<WebPiece> web_line_pieces(std::string_view line) {
  if (starts(line, "[Lobby]")) return {{LINE_NOTICE, std::string(line)}};
  if (starts(line, "[Mail") || starts(line, "[DM")) return {{LINE_PRIVATE, std::string(line)}};
  // name, " @ board", " [tag]", ": text"; the first of each separator counts.
  const size_t at = line.empty() || line[0] == ' ' ? std::string_view::npos : line.find(" @ ");
  // Each search starts from the previous separator, and a miss carries npos through to the end, so
  // a line lacking any part comes out whole in LINE_TEXT.
  const size_t tag = at == std::string_view::npos ? at : line.find(" [", at);
  const size_t said = tag == std::string_view::npos ? tag : line.find("]: ", tag);
  if (said == std::string_view::npos) return {{LINE_TEXT, std::string(line)}};
  const std::string_view bracket = line.substr(tag, said + 1 - tag);
  // "Ann @ Red Fox [kerluglint]: hi" splits into "Ann", " @ Red Fox", " [kerluglint]" and ": hi".
  // The separators stay in the pieces, so joining them gives the line back exactly.
  return {
      {LINE_NAME, std::string(line.substr(0, at))},
      {LINE_BOARD, std::string(line.substr(at, tag - at))},
      {bracket.find("kerluglint") != std::string_view::npos ? LINE_OUR_TAG : LINE_OTHER_TAG,
       std::string(bracket)},
      {LINE_TEXT, std::string(line.substr(said + 1))},
  };
}
