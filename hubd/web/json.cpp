// The JSON behind the page (leaderboard, boards, lobby lines after an id), and
// the entity tags that make a repeated request cheap.
#include <cstring>

#include "daily_day.h"
#include "digest.h"
#include "web.h"

namespace {

// Appends one "name":value pair and no comma; callers place the separators. The name goes out
// unescaped, so it must be a plain literal.
void member(std::string& out, const char* name, int64_t value) {
  out += '"';
  out += name;
  out += "\":";
  out += std::to_string(value);
}

// Text values pass through web_json_string, which adds the quotes and the escapes, so callers hand
// over raw text.
void member(std::string& out, const char* name, std::string_view text) {
  out += '"';
  out += name;
  out += "\":";
  web_json_string(out, text);
}

// The text member skips web_json_string, which would double a backslash and turn a non-ASCII dot
// into '?'. The dot therefore has to arrive already in its JSON form.
void counts_object(std::string& out, const WebCounts& c) {
  out += "{";
  member(out, "players", c.players);
  out += ',';
  member(out, "bbses", c.bbses);
  out += ',';
  member(out, "chatting", c.chatting);
  out += ",";
  out += "\"text\":\"";  // counts and the dot need no escaping beyond the dot's own
  out += web_counts_text(c, WEB_DOT_JSON);
  out += '"';
  out += "}";
}

// Tags: the first 128 bits of the body's SHA-256, plenty to tell versions apart.
constexpr size_t ETAG_HEX = 32;
// 12 hex digits carry 48 bits of the digest, enough to give changed content a new URL.
constexpr size_t ASSET_VERSION_HEX = 12;

}  // namespace

// Inline scripts and styles do not run under this policy, so the page links its script and style
// sheet and colours text by class, never by a style attribute. connect-src lets the script poll
// the lobby, and form-action lets the board filter submit.
const char* const WEB_CSP =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// The day and twist members appear only for the daily mode, and bbs only when a filter is set, so
// a reader has to treat them as optional.
std::string web_leaderboard_json(const WebBoardView& view) {
  std::string out;
  out.reserve(256 + view.rows.size() * 120);
  out += "{";
  member(out, "game", "kerluglint");
  out += ',';
  member(out, "mode", web_mode_name(view.mode));
  if (view.mode == WEB_DAILY) {
    const int twist = daily_twist(view.day);
    out += ',';
    member(out, "day", view.day);
    out += ",\"twist\":{";
    member(out, "number", twist);
    out += ',';
    member(out, "name", daily_twists[twist].name);
    out += ',';
    member(out, "description", daily_twists[twist].description);
    out += '}';
  }
  if (!view.bbs_filter.empty()) {
    out += ',';
    member(out, "bbs", view.bbs_filter);
  }
  out += ",\"scores\":[";
  // Rank is the position in view.rows plus one, so the rows must arrive already in rank order.
  // Anything beyond WEB_TOP_ROWS is dropped.
  for (size_t i = 0; i < view.rows.size() && i < (size_t)WEB_TOP_ROWS; i++) {
    const WebScoreRow& r = view.rows[i];
    out += i ? ",{" : "{";
    member(out, "rank", (int64_t)i + 1);
    out += ',';
    member(out, "bbs", r.bbs);
    out += ',';
    member(out, "player", r.player);
    out += ',';
    member(out, "score", r.score);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string web_boards_json(const std::vector<WebBoardRow>& boards) {
  std::string out = "{\"boards\":[";
  for (size_t i = 0; i < boards.size(); i++) {
    const WebBoardRow& b = boards[i];
    out += i ? ",{" : "{";
    member(out, "name", b.name);
    out += ',';
    member(out, "players", b.players);
    out += ',';
    member(out, "last_seen", b.last_seen);
    out += ',';
    member(out, "enrolled", b.enrolled);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string web_lines_json(const std::vector<WebLine>& lines, const WebCounts& counts, int64_t now,
                           int64_t after) {
  std::string out;
  out.reserve(128 + lines.size() * 240);
  out += "{";
  member(out, "now", now);
  out += ",\"counts\":";
  counts_object(out, counts);
  // Starts from the caller's after, so the cursor never moves backwards: with after 40 and ids 41
  // and 43 it becomes 43, and with no lines it stays 40. The script sends it back on its next
  // poll.
  int64_t last = after;
  for (const WebLine& l : lines) last = l.id > last ? l.id : last;
  out += ',';
  member(out, "last", last);
  out += ",\"lines\":[";
  for (size_t i = 0; i < lines.size(); i++) {
    const WebLine& l = lines[i];
    out += i ? ",{" : "{";
    member(out, "id", l.id);
    out += ',';
    member(out, "at", l.at);
    out += ',';
    member(out, "text", l.text);
    out += ",\"pieces\":[";
    // The colours are worked out here so that the script needs no parser of its own; it uses text
    // only when pieces is not an array.
    const std::vector<WebPiece> pieces = web_line_pieces(l.text);
    for (size_t k = 0; k < pieces.size(); k++) {
      out += k ? ",{" : "{";
      member(out, "c", pieces[k].colour);
      out += ',';
      member(out, "t", pieces[k].text);
      out += '}';
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// The quotes are part of the tag, and web_etag_matches compares them too, so pass it this string
// unchanged.
std::string web_etag(std::string_view body) {
  const DigestHex h = sha256_hex(body.data(), body.size());
  return "\"" + std::string(h.text, ETAG_HEX) + "\"";
}

std::string web_asset_version(std::string_view body) {
  const DigestHex h = sha256_hex(body.data(), body.size());
  return std::string(h.text, ASSET_VERSION_HEX);
}

bool web_etag_matches(std::string_view header, std::string_view etag) {
  // A comma-separated list of tags, each maybe weak (W/); "*" matches any.
  // If-None-Match compares weakly, so W/"x" matches "x".
  while (!header.empty()) {
    // Splitting at each comma works because the tags made by web_etag hold only hex digits between
    // their quotes.
    const size_t comma = header.find(',');
    std::string_view tag = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag == "*") return true;
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (!tag.empty() && tag == etag) return true;
  }
  return false;
}
