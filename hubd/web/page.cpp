// The league's page: the door's title bar with the lobby's counts, the three
// leaderboard tabs with the board filter, the league's boards and the lobby's
// public lines of the last hour, all as server-rendered HTML.
#include <cstdio>
#include <ctime>

#include "daily_day.h"
#include "web.h"

namespace {

// Both strings are written into HTML or links, but only label goes through web_text_html; name
// goes out raw and must stay free of characters that need escaping.
struct ModeDef {
  const char* name;   // on the wire
  const char* label;  // the door's tab label
};
// Indexed by the WEB_ mode constants, so the order here must follow their values. Entry 0 is also
// what web_mode_name and web_mode_label fall back to for a number out of range.
constexpr ModeDef web_modes[WEB_MODE_COUNT] = {
    {"story", "Career"},                  // WEB_STORY
    {"daily", "Today's Daily Glint"},     // WEB_DAILY
    {"gauntlet", "Gauntlet"},             // WEB_GAUNTLET
};

// The door's row colours: the leader yellow, the next two white, the rest grey.
int row_colour(size_t index) { return index == 0 ? 14 : (index <= 2 ? 15 : 7); }

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Day 0 was a Thursday, so a day count modulo 7 indexes this table directly.
const char* const WEEKDAYS[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01

// Takes seconds since 1970. Zero or less reads as "never", and a time that cannot be converted or
// does not fit the buffer reads as "?".
std::string utc_text(int64_t seconds, const char* format) {
  if (seconds <= 0) return "never";
  const time_t t = (time_t)seconds;
  struct tm tm {};
  char text[40];
  if (!gmtime_r(&t, &tm) || std::strftime(text, sizeof text, format, &tm) == 0) return "?";
  return text;
}

// The text is escaped but cls is not, so cls must be a literal from this code. The colour becomes
// one of the style sheet's classes c0 to c15.
void span(std::string& out, int colour, std::string_view text, const char* cls = nullptr) {
  out += "<span class=\"c";
  out += std::to_string(colour);
  if (cls) {
    out += ' ';
    out += cls;
  }
  out += "\">";
  web_text_html(out, text);
  out += "</span>";
}

// The result goes straight into an href attribute, hence "&amp;" between the parameters.
// web_url_encode leaves only letters, digits, "-_.~" and "%XX", so the board name needs no HTML
// escaping after it.
std::string page_link(int mode, std::string_view bbs) {
  std::string href = "/?mode=";
  href += web_mode_name(mode);
  if (!bbs.empty()) {
    href += "&amp;bbs=";
    web_url_encode(href, bbs);
  }
  return href;
}

// The door's title bar: the brand in its gem colours, the title, the counts.
void title_bar(std::string& out, const WebCounts& counts) {
  static const int GLINT_COLOURS[5] = {12, 14, 10, 11, 13};
  out += "<header class=\"bar\"><span class=\"brand\"><span class=\"c1 edge\">\xe2\x96\x90</span>"
         "<span class=\"c15\">Kerlu</span>";
  // "GLINT" + i points at the i-th letter, and the length of 1 cuts the view to that letter,
  // giving each its own colour.
  for (int i = 0; i < 5; i++) span(out, GLINT_COLOURS[i], std::string_view("GLINT" + i, 1));
  out += "<span class=\"c9\">\xe2\x94\x82</span></span> ";
  span(out, 14, "The Kerlu League", "title");
  out += " <span class=\"c11 counts\" id=\"counts\">";
  out += web_counts_text(counts);  // numbers and our own words only
  out += "</span></header>\n";
}

// 90 characters are more than the 86ch the body may span, so the line fills the width, and the
// style sheet's overflow:hidden clips the rest. aria-hidden keeps screen readers from reading it
// out.
void rule(std::string& out, int colour) {
  out += "<div class=\"rule c";
  out += std::to_string(colour);
  out += "\" aria-hidden=\"true\">";
  for (int i = 0; i < 90; i++) out += "\xe2\x94\x80";  // the door's code 196 rule, cut to the width
  out += "</div>\n";
}

void tabs(std::string& out, const WebBoardView& view) {
  out += "<nav class=\"tabs\">";
  for (int m = 0; m < WEB_MODE_COUNT; m++) {
    out += "<a class=\"tab";
    // The quotes are left open on purpose: for the current tab this closes class and opens
    // aria-current, and the quote that starts the next append closes whichever is open.
    out += m == view.mode ? " on\" aria-current=\"page" : "";
    out += "\" href=\"";
    // Each tab carries the board filter along, so changing the mode keeps the chosen board.
    out += page_link(m, view.bbs_filter);
    out += "\">";
    web_text_html(out, web_modes[m].label);
    out += "</a>";
  }
  out += "</nav>\n";
}

// The day is a decimal yyyymmdd: 20260105 gives year 2026, month 1 and day 5. Its day count 20458
// leaves 4 modulo 7, which is "Mon", so the text is "Mon Jan 5 2026".
std::string day_text(int32_t day) {
  const int64_t days = daily_day_count(day);
  // The second modulo brings a negative remainder, from a day before 1970, back into 0 to 6.
  const int weekday = (int)(((days % 7) + 7) % 7);
  const int month = day / 100 % 100;
  char text[48];
  // The door's own date label ("Tue Jan 5") with the year.
  std::snprintf(text, sizeof text, "%s %s %d %d", WEEKDAYS[weekday],
                month >= 1 && month <= 12 ? MONTHS[month - 1] : "?", day % 100, day / 10000);
  return text;
}

// view.mode indexes web_modes without the fallback of web_mode_name, so it must already be a valid
// mode. Only the daily mode goes on to print the date and the twist.
void board_heading(std::string& out, const WebBoardView& view) {
  out += "<h2 class=\"c14\">";
  web_text_html(out, web_modes[view.mode].label);
  out += "</h2>\n";
  if (view.mode != WEB_DAILY) return;
  const TwistDef& twist = daily_twists[daily_twist(view.day)];
  out += "<p class=\"daily\"><span class=\"c11\" id=\"day\">";
  web_text_html(out, day_text(view.day));
  out += "</span> <span class=\"c8\">\xc2\xb7</span> <span class=\"c13\" id=\"twist\">";
  web_text_html(out, twist.name);
  out += "</span><span class=\"c8\">:</span> ";
  span(out, 7, twist.description);
  out += "</p>\n";
}

// A GET form replaces the whole query with its own fields, so the hidden mode field is what keeps
// the current tab when the filter is submitted. The select's id is the one the script looks up to
// submit on change.
void filter_form(std::string& out, const WebPage& page) {
  const WebBoardView& view = page.board;
  out += "<form class=\"filter\" method=\"get\" action=\"/\"><input type=\"hidden\" name=\"mode\" value=\"";
  out += web_mode_name(view.mode);
  out += "\"><label class=\"c7\" for=\"bbs\">Board</label> <select id=\"bbs\" name=\"bbs\">"
         "<option value=\"\">every board</option>";
  // No filter counts as listed, since the "every board" option stands for it. The comparison below
  // is exact, so a filter that differs from a board's name only in case gets an option of its own.
  bool listed = view.bbs_filter.empty();
  for (const WebBoardRow& b : page.boards) {
    const bool on = b.name == view.bbs_filter;
    listed = listed || on;
    out += "<option value=\"";
    web_text_html(out, b.name);
    out += on ? "\" selected>" : "\">";
    web_text_html(out, b.name);
    out += "</option>";
  }
  if (!listed) {  // a filter for a board the list does not hold still shows as chosen
    out += "<option value=\"";
    web_text_html(out, view.bbs_filter);
    out += "\" selected>";
    web_text_html(out, view.bbs_filter);
    out += "</option>";
  }
  out += "</select> <button type=\"submit\">Show</button></form>\n";
}

// The four spans follow the column order of the style sheet's .scores grid: rank, player, bbs,
// score. Changing the order here means changing both layouts there.
void score_rows(std::string& out, const WebBoardView& view) {
  out += "<div class=\"scores\" id=\"scores\" data-mode=\"";
  out += web_mode_name(view.mode);
  out += "\"><div class=\"hdr c8\"><span class=\"rank\">#</span><span class=\"player\">Player</span>"
         "<span class=\"bbs\">BBS</span><span class=\"score\">Score</span></div>\n";
  for (size_t i = 0; i < view.rows.size() && i < (size_t)WEB_TOP_ROWS; i++) {
    const WebScoreRow& r = view.rows[i];
    out += "<div class=\"row c";
    out += std::to_string(row_colour(i));
    out += "\"><span class=\"rank\">";
    out += std::to_string(i + 1);
    out += "</span><span class=\"player\">";
    web_text_html(out, r.player);
    out += "</span><span class=\"bbs\">";
    web_text_html(out, r.bbs);
    out += "</span><span class=\"score\">";
    out += web_thousands(r.score);
    out += "</span></div>\n";
  }
  out += "</div>\n";
  // An empty board keeps its header row and gets this sentence below it.
  if (view.rows.empty()) out += "<p class=\"empty c8\">No scores on this board yet.</p>\n";
}

void boards_section(std::string& out, const std::vector<WebBoardRow>& boards) {
  out += "<section class=\"boards\"><h2 class=\"c13\">Boards of the league</h2>\n"
         "<div class=\"blist\" id=\"boards\"><div class=\"hdr c8\"><span class=\"name\">Board</span>"
         "<span class=\"players\">Players</span><span class=\"seen\">Last seen (UTC)</span>"
         "<span class=\"since\">Enrolled</span></div>\n";
  for (const WebBoardRow& b : boards) {
    out += "<div class=\"brow\"><span class=\"name c11\">";
    web_text_html(out, b.name);
    out += "</span><span class=\"players c15\">";
    out += web_thousands(b.players);
    out += "</span><span class=\"seen c7\">";
    // A board whose last_seen is 0 shows "never" here.
    web_text_html(out, utc_text(b.last_seen, "%Y-%m-%d %H:%M"));
    out += "</span><span class=\"since c7\">";
    web_text_html(out, utc_text(b.enrolled, "%Y-%m-%d"));
    out += "</span></div>\n";
  }
  out += "</div>\n";
  if (boards.empty()) out += "<p class=\"empty c8\">No board has enrolled yet.</p>\n";
  out += "</section>\n";
}

}  // namespace

const char* web_mode_name(int mode) { return web_modes[mode >= 0 && mode < WEB_MODE_COUNT ? mode : 0].name; }

const char* web_mode_label(int mode) {
  return web_modes[mode >= 0 && mode < WEB_MODE_COUNT ? mode : 0].label;
}

// An unknown name gives -1, so the caller can tell it from a real mode; passing that -1 on to
// web_mode_name would give the name of mode 0.
int web_mode_of(std::string_view name) {
  for (int m = 0; m < WEB_MODE_COUNT; m++)
    if (name == web_modes[m].name) return m;
  return -1;
}

// The script's add() builds the same markup for lines that arrive later, and its trim() reads
// data-at, so a change here belongs there too.
void web_line_html(std::string& out, const WebLine& line) {
  out += "<p class=\"line\" data-id=\"";
  out += std::to_string(line.id);
  out += "\" data-at=\"";
  out += std::to_string(line.at);
  out += "\">";
  span(out, 8, utc_text(line.at, "%H:%M"), "time");
  out += ' ';
  for (const WebPiece& p : web_line_pieces(line.text)) span(out, p.colour, p.text);
  out += "</p>\n";
}

// Builds the page from top to bottom in one string. The ids written along the way (counts, bbs,
// lines, nolines) are the ones the script looks up.
std::string web_page_html(const WebPage& page) {
  std::string out;
  out.reserve(16384 + page.board.rows.size() * 200 + page.lines.size() * 240 + page.boards.size() * 200);
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>The Kerlu League</title><link rel=\"stylesheet\" href=\"/league.css?v=";
  // Hashed once, on the first page built, and kept for the life of the process. The version in the
  // URL changes with the content, so a cached older copy is not used for a newer page.
  static const std::string style_version = web_asset_version(web_style());  // the assets are constant
  static const std::string icon_version = web_asset_version(web_icon());
  out += style_version;
  out += "\"><link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg?v=";
  out += icon_version;
  out += "\"></head>\n<body>\n";
  title_bar(out, page.counts);
  rule(out, 5);
  out += "<main>\n<section class=\"board\" id=\"board\">\n";
  tabs(out, page.board);
  board_heading(out, page.board);
  filter_form(out, page);
  score_rows(out, page.board);
  out += "</section>\n";
  boards_section(out, page.boards);
  out += "<section class=\"lobby\"><h2 class=\"c13\">The Kerlu Lobby</h2>\n"
         "<div class=\"lines\" id=\"lines\" data-after=\"";
  // The highest id shown becomes data-after, where the script starts polling, so lines already on
  // the page are not added twice. With no lines it is 0.
  int64_t last = 0;
  for (const WebLine& l : page.lines) last = l.id > last ? l.id : last;
  out += std::to_string(last);
  out += "\" data-window=\"";
  out += std::to_string(WEB_LOBBY_WINDOW_S);
  out += "\" data-poll=\"";
  out += std::to_string(WEB_POLL_MS);
  out += "\">\n";
  // Lines should come oldest first: the script appends new ones at the end and drops expired ones
  // from the front, stopping at the first that is still recent.
  for (const WebLine& l : page.lines) web_line_html(out, l);
  // Written even when there are lines, only hidden, because the script shows or hides this
  // paragraph as lines come and go.
  out += "</div>\n<p class=\"empty c8\" id=\"nolines\"";
  out += page.lines.empty() ? "" : " hidden";
  out += ">No one has spoken in the last hour.</p>\n</section>\n</main>\n";
  rule(out, 8);
  out += "<footer class=\"c8\">Times in UTC \xc2\xb7 the lobby refreshes by itself</footer>\n"
         "<script src=\"/league.js?v=";
  // With defer the script runs after the document is parsed, so the elements it looks up exist.
  static const std::string script_version = web_asset_version(web_script());
  out += script_version;
  out += "\" defer></script>\n</body></html>\n";
  return out;
}
