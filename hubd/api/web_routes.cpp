// The league's web page and its JSON: GET /, its script, style sheet and icon,
// and the leaderboard, boards and lobby-lines bodies. Each reads the Store,
// fills web/'s records and answers with an entity tag, so a browser's
// refresh of an unchanged page costs a 304 and no body.
#include "chat/chat_web.h"
#include "routes.h"
#include "store/web_store.h"
#include "sys.h"
#include "web.h"

namespace {

constexpr const char* GAME = "kerluglint";

HubReply busy_reply() { return error_reply(503, "the hub is busy; try again"); }

// The UTC day the uploads of this moment count for (YYYYMMDD).
int64_t utc_day(int64_t now_ms) { return sys_utc_date(now_ms / 1000); }

// The headers every page and body of ours carries: who may load what, and
// that the browser must not guess types or frame the page.
void guard_headers(HubReply& r) {
  r.headers.emplace_back("Content-Security-Policy", WEB_CSP);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Frame-Options", "DENY");
}

// A body with its tag; 304 without a body when the browser has this version.
HubReply tagged(const HubRequest& req, const char* type, std::string body, std::string tag,
                const char* cache_control) {
  HubReply r;
  r.content_type = type;
  r.headers.emplace_back("ETag", tag);
  r.headers.emplace_back("Cache-Control", cache_control);
  guard_headers(r);
  const std::string* inm = req.header("if-none-match");
  if (inm && web_etag_matches(*inm, tag)) {
    r.status = 304;
    return r;
  }
  r.body = std::move(body);
  return r;
}

// Pages and bodies must be checked again each time (they change with every
// score), but a check of an unchanged one is a 304.
constexpr const char* REVALIDATE = "no-cache";

// Bodies kept with their day and tag in the hub's board cache: at most a
// second, and dropped at once when this process stores a score of the mode
// they show (the cache group the upload's handler names). Kept only under keys
// from a fixed set (a mode, no filter), so neither requests nor the days
// passing can grow the cache; an entry of another day is not used.
std::string group_of(int mode) { return std::string(GAME) + "|" + web_mode_name(mode); }
// The boards' figures change with every mode's scores: that body only lives
// out its second.
constexpr const char* BOARDS_GROUP = "web|boards";

bool cached(HubContext& ctx, const std::string& group, const std::string& key, int64_t now_ms,
            std::string* tag, std::string* body) {
  std::string entry;
  if (!ctx.boards.get(group, key, now_ms, &entry)) return false;
  const std::string day = std::to_string(utc_day(now_ms)) + "\n";
  const size_t cut = entry.find('\n', day.size());
  if (entry.compare(0, day.size(), day) != 0 || cut == std::string::npos) return false;
  *tag = entry.substr(day.size(), cut - day.size());
  *body = entry.substr(cut + 1);
  return true;
}

void keep(HubContext& ctx, const std::string& key, int64_t now_ms, BoardCache::Stamp stamp,
          const std::string& tag, const std::string& body) {
  ctx.boards.put(key, now_ms, stamp, std::to_string(utc_day(now_ms)) + "\n" + tag + "\n" + body);
}

// The mode of ?mode= (the story board when absent); -1 for an unknown one.
int mode_of(const HubRequest& req) {
  std::string mode;
  if (!query_param(req.query, "mode", &mode) || mode.empty()) return WEB_STORY;
  return web_mode_of(mode);
}

// The leaderboard the page and the JSON show: the league's top rows, or one
// board's own.
bool read_board(DbConn& db, int mode, int64_t now_ms, const std::string& bbs, WebBoardView* view,
                DbError* err) {
  view->mode = mode;
  view->day = static_cast<int32_t>(utc_day(now_ms));
  view->bbs_filter = bbs;
  const int64_t day = mode == WEB_DAILY ? view->day : 0;
  const int64_t season = store_season(db, err);
  std::vector<RankedRow> rows;
  if (season < 0) return false;
  const bool ok = bbs.empty() ? store_leaderboard(db, season, GAME, web_mode_name(mode), day, WEB_TOP_ROWS,
                                                  &rows, err)
                              : store_board_leaderboard(db, season, GAME, web_mode_name(mode), day, bbs,
                                                        WEB_TOP_ROWS, &rows, err);
  if (!ok) return false;
  view->rows.clear();
  view->rows.reserve(rows.size());
  for (RankedRow& r : rows) view->rows.push_back({std::move(r.bbs), std::move(r.player), r.score});
  return true;
}

bool read_boards(DbConn& db, std::vector<WebBoardRow>* out, DbError* err) {
  std::vector<LeagueBoard> boards;
  if (!store_league_boards(db, &boards, err)) return false;
  out->clear();
  for (LeagueBoard& b : boards)
    out->push_back({std::move(b.name), b.players, b.last_seen_ms / 1000, b.enrolled_at_ms / 1000});
  return true;
}

// The lobby's public lines said after `after` within the last hour (the
// newest WEB_LOBBY_MAX_LINES of them), and its counts.
bool read_lobby(DbConn& db, HubContext& ctx, int64_t after, int64_t now_ms, std::vector<WebLine>* lines,
                WebCounts* counts, DbError* err) {
  std::vector<ChatPublicLine> rows;
  ChatCounts c;
  if (!chat_public_lines(db, after, now_ms - WEB_LOBBY_WINDOW_S * 1000, WEB_LOBBY_MAX_LINES, &rows, err) ||
      !chat_public_counts(db, ctx.chat, now_ms, &c, err))
    return false;
  lines->clear();
  for (ChatPublicLine& r : rows)
    if (web_line_is_public(r.text)) lines->push_back({r.id, r.at_ms / 1000, std::move(r.text)});
  *counts = {c.players, c.bbses, c.chatting};
  return true;
}

std::string cache_key(const char* what, int mode) { return std::string("web|") + what + "|" + web_mode_name(mode); }

HubReply asset(const HubRequest& req, const char* type, std::string_view body) {
  // The page names the assets with their version (?v=), so a named version
  // may be kept for a year; any other request revalidates.
  std::string v;
  const std::string version = web_asset_version(body);
  const bool named = query_param(req.query, "v", &v) && v == version;
  return tagged(req, type, std::string(body), "\"" + version + "\"",
                named ? "public, max-age=31536000, immutable" : REVALIDATE);
}

}  // namespace

HubReply handle_web_page(const HubRequest& req, HubContext& ctx) {
  const int mode = mode_of(req);
  if (mode < 0) return error_reply(404, "unknown mode");
  std::string bbs;
  query_param(req.query, "bbs", &bbs);
  const int64_t now = ctx.now_ms();
  const std::string key = cache_key("page", mode);
  std::string tag, body;
  if (bbs.empty() && cached(ctx, group_of(mode), key, now, &tag, &body))
    return tagged(req, "text/html; charset=utf-8", std::move(body), std::move(tag), REVALIDATE);
  const BoardCache::Stamp stamp = ctx.boards.stamp(group_of(mode));
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  WebPage page;
  page.now = now / 1000;
  if (!read_board(*db, mode, now, bbs, &page.board, &err) || !read_boards(*db, &page.boards, &err) ||
      !read_lobby(*db, ctx, 0, now, &page.lines, &page.counts, &err))
    return busy_reply();
  body = web_page_html(page);
  tag = web_etag(body);
  if (bbs.empty()) keep(ctx, key, now, stamp, tag, body);
  return tagged(req, "text/html; charset=utf-8", std::move(body), std::move(tag), REVALIDATE);
}

HubReply handle_web_script(const HubRequest& req, HubContext&) {
  return asset(req, "text/javascript; charset=utf-8", web_script());
}

HubReply handle_web_style(const HubRequest& req, HubContext&) {
  return asset(req, "text/css; charset=utf-8", web_style());
}

HubReply handle_web_icon(const HubRequest& req, HubContext&) {
  return asset(req, "image/svg+xml", web_icon());
}

HubReply handle_web_leaderboard(const HubRequest& req, HubContext& ctx) {
  const int mode = mode_of(req);
  if (mode < 0) return error_reply(404, "unknown mode");
  std::string bbs;
  query_param(req.query, "bbs", &bbs);
  const int64_t now = ctx.now_ms();
  const std::string key = cache_key("leaderboard", mode);
  std::string tag, body;
  if (bbs.empty() && cached(ctx, group_of(mode), key, now, &tag, &body))
    return tagged(req, "application/json", std::move(body), std::move(tag), REVALIDATE);
  const BoardCache::Stamp stamp = ctx.boards.stamp(group_of(mode));
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  WebBoardView view;
  if (!read_board(*db, mode, now, bbs, &view, &err)) return busy_reply();
  body = web_leaderboard_json(view);
  tag = web_etag(body);
  if (bbs.empty()) keep(ctx, key, now, stamp, tag, body);
  return tagged(req, "application/json", std::move(body), std::move(tag), REVALIDATE);
}

HubReply handle_web_boards(const HubRequest& req, HubContext& ctx) {
  const int64_t now = ctx.now_ms();
  const std::string key = "web|boards";
  std::string tag, body;
  if (cached(ctx, BOARDS_GROUP, key, now, &tag, &body))
    return tagged(req, "application/json", std::move(body), std::move(tag), REVALIDATE);
  const BoardCache::Stamp stamp = ctx.boards.stamp(BOARDS_GROUP);
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  std::vector<WebBoardRow> boards;
  if (!read_boards(*db, &boards, &err)) return busy_reply();
  body = web_boards_json(boards);
  tag = web_etag(body);
  keep(ctx, key, now, stamp, tag, body);
  return tagged(req, "application/json", std::move(body), std::move(tag), REVALIDATE);
}

HubReply handle_web_lobby(const HubRequest& req, HubContext& ctx) {
  std::string after_text;
  int64_t after = 0;
  if (query_param(req.query, "after", &after_text) && !after_text.empty()) {
    // Digits only, and few enough to fit: the id is the client's to send.
    if (after_text.size() > 18 || after_text.find_first_not_of("0123456789") != std::string::npos)
      return error_reply(400, "after must be a line id");
    after = std::stoll(after_text);
  }
  const int64_t now = ctx.now_ms();
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  std::vector<WebLine> lines;
  WebCounts counts;
  if (!read_lobby(*db, ctx, after, now, &lines, &counts, &err)) return busy_reply();
  HubReply r;
  r.body = web_lines_json(lines, counts, now / 1000, after);
  r.headers.emplace_back("Cache-Control", "no-store");
  guard_headers(r);
  return r;
}
