// The league's web page and the JSON behind it: plain records in, bytes out.
// Nothing here knows sockets, SQL or the clock; the route handlers read the
// Store, fill these records and send what comes back.
//
// DESIGN
// Every text that came from a board or a caller (board names, player names,
// lobby lines) passes through web_text_html or web_json_string on its way out,
// and both first turn every byte outside printable ASCII into '?', the rule
// the door's own leaderboard cache applies, so the page shows what the Hall
// of Fame shows and an escape sequence or a stray byte can never reach the
// browser as markup or as a terminal control. The page is complete without
// its script (tabs and the board filter are plain links and a GET form); the
// script, served from the hub itself, only adds the lobby's new lines and the
// counts every few seconds, and builds every node with textContent. The
// Content-Security-Policy allows scripts, styles and requests from the hub
// only, so nothing inline runs even if an escape were ever missed.
//
// One rule colours a lobby line (web_line_pieces), written once here and
// delivered in the JSON, so the server-rendered lines and the ones the script
// adds look the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The boards of the page, in the door's order

enum WebMode : int { WEB_STORY = 0, WEB_DAILY = 1, WEB_GAUNTLET = 2, WEB_MODE_COUNT };

// The mode's name on the wire ("story", "daily", "gauntlet").
const char* web_mode_name(int mode);
// The tab's label, as the door's Hall of Fame writes it.
const char* web_mode_label(int mode);
// The mode of a wire name; -1 for anything else.
int web_mode_of(std::string_view name);

constexpr int WEB_TOP_ROWS = 100;           // rows of a leaderboard on the page
constexpr int64_t WEB_LOBBY_WINDOW_S = 3600;  // the lobby's lines of the last hour
constexpr int WEB_LOBBY_MAX_LINES = 500;    // bounds a page and a reply in a busy hour
constexpr int WEB_POLL_MS = 3000;           // how often the script asks for new lines

// ---------------------------------------------------------------------------
// The records the handlers fill

struct WebScoreRow {
  std::string bbs;     // the board the player plays on
  std::string player;
  int64_t score = 0;
};

struct WebBoardRow {
  std::string name;
  int64_t players = 0;     // players with a score from this board
  int64_t last_seen = 0;   // Unix seconds of its last signed request; 0 never
  int64_t enrolled = 0;    // Unix seconds of its enrollment
};

struct WebLine {
  int64_t id = 0;   // the hub's line id, increasing
  int64_t at = 0;   // Unix seconds it was said
  std::string text; // as the hub formats it for the doors
};

struct WebCounts {
  int64_t players = 0;
  int64_t bbses = 0;
  int64_t chatting = 0;
};

// One leaderboard as the page and the JSON show it.
struct WebBoardView {
  int mode = WEB_STORY;
  int32_t day = 0;               // YYYYMMDD of the daily board (the hub's today)
  std::string bbs_filter;        // empty: every board
  std::vector<WebScoreRow> rows; // best first, at most WEB_TOP_ROWS
};

// Everything the page shows.
struct WebPage {
  WebBoardView board;
  std::vector<WebBoardRow> boards;  // the league's boards, by name
  std::vector<WebLine> lines;       // public lobby lines of the last hour, oldest first
  WebCounts counts;
  int64_t now = 0;                  // Unix seconds, for the date and the hour's window
};

// ---------------------------------------------------------------------------
// Text out

// Appends `text` as HTML text (or a double-quoted attribute value): printable
// ASCII kept, & < > " ' as character references, every other byte '?'.
void web_text_html(std::string& out, std::string_view text);
// Appends `text` as a JSON string with its quotes, the same bytes as '?', and
// < > & written as \u escapes so a reply is inert even inside markup.
void web_json_string(std::string& out, std::string_view text);
// Percent-encodes a query value (unreserved characters kept).
void web_url_encode(std::string& out, std::string_view value);
// The value of `key` in a query string ("a=1&b=x%20y"), decoded ('+' is a
// space); empty when absent or not decodable.
std::string web_query_value(std::string_view query, std::string_view key);
// 1234567 -> "1,234,567", as the door writes scores.
std::string web_thousands(int64_t value);

// A lobby line cut into coloured pieces, as the door's lobby screen draws it:
// {colour 0-15, text}. The pieces' texts joined give the line back.
struct WebPiece {
  int colour;
  std::string text;
};
std::vector<WebPiece> web_line_pieces(std::string_view line);
// A second guard behind the store's own (which reads only lines said to
// everyone): a line in the form of mail or a direct message is never shown.
// Lines that begin with a space are continuations and stay.
bool web_line_is_public(std::string_view line);

// The counts as the door's lobby screen writes them in its title bar:
// "3 online · 2 BBSes · 1 chatting", the dot given as UTF-8 for the page or
// as a JSON escape for a reply.
constexpr const char* WEB_DOT_UTF8 = "\xc2\xb7";
constexpr const char* WEB_DOT_JSON = "\\u00b7";
std::string web_counts_text(const WebCounts& counts, const char* dot = WEB_DOT_UTF8);

// ---------------------------------------------------------------------------
// Bodies

std::string web_page_html(const WebPage& page);
// One lobby line as the page draws it: <p class="line" data-id data-at> with
// its time and coloured pieces.
void web_line_html(std::string& out, const WebLine& line);
// {"game":"kerluglint","mode":..,"day":..,"twist":{..}|absent,"bbs":..,"scores":[..]}
std::string web_leaderboard_json(const WebBoardView& view);
// {"boards":[{"name","players","last_seen","enrolled"}..]}
std::string web_boards_json(const std::vector<WebBoardRow>& boards);
// {"now","counts":{..},"last":id,"lines":[{"id","at","text","pieces"}..]}
// `last` is the highest id sent, or `after` when none is newer.
std::string web_lines_json(const std::vector<WebLine>& lines, const WebCounts& counts, int64_t now,
                           int64_t after);

// The script, the style sheet and the icon, served from the hub.
std::string_view web_script();
std::string_view web_style();
std::string_view web_icon();  // SVG

// ---------------------------------------------------------------------------
// Caching

// A short version of an asset's bytes for its URL (?v=), so the page can let
// browsers keep the script and the style sheet for a long time.
std::string web_asset_version(std::string_view body);
// A strong entity tag for a body: a quoted prefix of its SHA-256.
std::string web_etag(std::string_view body);
// Whether an If-None-Match header names `etag` (a list, W/ tags, or "*").
bool web_etag_matches(std::string_view if_none_match, std::string_view etag);

// The page's Content-Security-Policy: everything from the hub only.
extern const char* const WEB_CSP;
