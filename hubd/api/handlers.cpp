// The score side's handlers: health, metrics, enrollment, score upload and
// leaderboards.
#include "digest.h"
#include "routes.h"
#include "signed.h"
#include "store/store.h"

#include <sys/random.h>

#include <ctime>

namespace {

// Checks requests, works on a leased database connection and builds JSON or metrics text. A failed
// lease or query becomes a 503, except in metrics, which then leaves out its gauges. Enrollment
// creates the secret it hands to the board; an upload is verified as signed before its fields are
// looked at. Uploads and leaderboard reads meet in the board cache: a stored score invalidates the
// same "game|mode" group that a read fills. Both take the day of a daily board from the hub's
// clock, so they agree on which board is current.
HubReply busy_reply() { return error_reply(503, "the hub is busy; try again"); }

bool game_known(const HubContext& ctx, const std::string& game) {
  for (auto& g : ctx.settings.games)
    if (g == game) return true;
  return false;
}

bool mode_known(const std::string& mode) {
  return mode == "story" || mode == "daily" || mode == "gauntlet";
}

bool printable(const std::string& s) {
  // Bytes from 0x80 up are refused whether char is signed or not: they are either negative or
  // above 0x7e.
  for (char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// A board name by the door's rules (1-20 characters, no quote, backslash,
// tab or control byte), and also plain ASCII without spaces at its ends, so
// two names that look alike are never two boards.
bool board_name_valid(const std::string& s) {
  if (s.empty() || s.size() > 20 || !printable(s)) return false;
  if (s.find('"') != std::string::npos || s.find('\\') != std::string::npos) return false;
  return s.front() != ' ' && s.back() != ' ';
}

// A player name as the door cleans it: 1-32 printable characters, not only
// spaces.
bool player_valid(const std::string& s) {
  return !s.empty() && s.size() <= 32 && printable(s) &&
         s.find_first_not_of(' ') != std::string::npos;
}

bool event_id_valid(const std::string& s) {
  // Upper-case digits are refused, so one id has only one accepted spelling.
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

int64_t utc_day(int64_t now_ms) {
  time_t t = static_cast<time_t>(now_ms / 1000);
  struct tm tm {};
  gmtime_r(&t, &tm);
  // The date becomes a decimal number: tm_year 124, tm_mon 2 and tm_mday 5 give 20240305. Years
  // count from 1900 and months from 0, hence the two additions.
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

bool random_secret(std::string* out) {
  uint8_t bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped. An
    // error or a zero return fails the call, and a partly filled buffer never becomes a secret.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  // 32 bytes make 64 hex digits, plus the terminator the assignment below relies on.
  char hex[65];
  hex_lower(bytes, sizeof bytes, hex);
  *out = hex;
  return true;
}

}  // namespace

// The enrollment window for the per-address limit.
constexpr int64_t ENROLL_WINDOW_MS = 3600 * 1000;
// The score range the door sends.
constexpr int64_t SCORE_MAX = 100000000;

HubReply handle_healthz(const HubRequest&, HubContext& ctx) {
  DbError err;
  auto db = ctx.pool->lease(&err);
  DbRows rows;
  // A real query is run because holding a lease alone would not show that the database answers.
  if (!db || !db->exec("SELECT 1", {}, &rows, &err)) return error_reply(503, "database unavailable");
  HubReply r;
  r.body = "{\"ok\":true}";
  return r;
}

HubReply handle_metrics(const HubRequest&, HubContext& ctx) {
  HubReply r;
  r.content_type = "text/plain; version=0.0.4";
  r.body = ctx.metrics.text();
  DbError err;
  auto db = ctx.pool->lease(&err);
  LeagueCounts c;
  // Without the database the request counters are still sent, with status 200.
  if (db && store_counts(*db, &c, &err)) {
    r.body += "# HELP kerluglint_hub_boards Enrolled boards.\n# TYPE kerluglint_hub_boards gauge\n";
    r.body += "kerluglint_hub_boards " + std::to_string(c.boards) + "\n";
    r.body += "# HELP kerluglint_hub_players Players with a score this season.\n"
              "# TYPE kerluglint_hub_players gauge\n";
    r.body += "kerluglint_hub_players " + std::to_string(c.players) + "\n";
    r.body += "# HELP kerluglint_hub_scores Score uploads stored.\n"
              "# TYPE kerluglint_hub_scores gauge\n";
    r.body += "kerluglint_hub_scores " + std::to_string(c.scores) + "\n";
  }
  return r;
}

HubReply handle_enroll(const HubRequest& req, HubContext& ctx) {
  if (req.body.size() > HUB_BODY_MAX) return error_reply(413, "request body too large");
  if (ctx.settings.enroll == EnrollPolicy::Closed) return error_reply(403, "enrollment is closed");
  JsonObject body;
  if (!json_parse_object(req.body, &body)) return error_reply(400, "malformed JSON");
  const std::string* bbs = body.str("bbs");
  const std::string* game = body.str("game");
  if (!bbs) return error_reply(400, "bbs must be a string");
  if (!game) return error_reply(400, "game must be a string");
  if (!game_known(ctx, *game)) return error_reply(400, "unknown game");
  if (!board_name_valid(*bbs))
    return error_reply(400, "the BBS name must be 1-20 characters, no quotes");
  DbError err;
  // The lease comes after the checks on the body, so a malformed request does not take a
  // connection from the pool.
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  int64_t now = ctx.now_ms();
  int64_t n = store_count_enroll_attempt(*db, req.peer, now, now - ENROLL_WINDOW_MS, &err);
  if (n < 0) return busy_reply();
  // A count equal to the limit still passes: with the default of 10, n = 10 goes on and n = 11
  // gets a 429. The count is taken before the insert, so attempts that end in a 409 go through it
  // too.
  if (n > ctx.settings.enroll_per_hour)
    return error_reply(429, "too many enrollments from this address; try later");
  BoardRecord b;
  b.name = *bbs;
  b.state = ctx.settings.enroll == EnrollPolicy::Approval ? "pending" : "active";
  b.enrolled_at_ms = now;
  if (!random_secret(&b.secret)) return error_reply(500, "no random source");
  if (!store_add_board(*db, b, &err)) {
    // The insert itself decides whether the name is free. A lookup beforehand would leave a gap in
    // which two requests could both find it unused.
    if (err.kind == DbErrorKind::Constraint)
      return error_reply(409, "that BBS name is already enrolled");
    return busy_reply();
  }
  HubReply r;
  r.status = 201;
  r.log_board = b.name;
  r.body = "{\"ok\":true,\"bbs\":";
  json_append_string(&r.body, b.name);
  // The secret is hex and the state is one of two fixed words, so neither needs escaping; the name
  // came from the request and does.
  r.body += ",\"secret\":\"" + b.secret + "\",\"state\":\"" + b.state + "\"}";
  return r;
}

HubReply handle_score(const HubRequest& req, HubContext& ctx) {
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  SignedRequest sr;
  HubReply refusal;
  // Verification needs the leased connection, so the lease comes first here, unlike in enrollment.
  // A refusal skips the helper below, as the board may not be known.
  if (!verify_signed(req, ctx, *db, &sr, &refusal)) return refusal;
  // Every return after verification goes through this helper, so refused uploads are logged under
  // their board too.
  auto reply = [&](HubReply r) {
    r.log_board = sr.board.name;
    return r;
  };
  const JsonObject& b = sr.body;
  const std::string* game = b.str("game");
  const std::string* player = b.str("player");
  const std::string* mode = b.str("mode");
  const int64_t* score = b.integer("score");
  const std::string* event_id = b.str("event_id");
  if (!game || !game_known(ctx, *game)) return reply(error_reply(400, "unknown game"));
  if (!player || !player_valid(*player))
    return reply(error_reply(400, "player must be 1-32 printable characters"));
  if (!mode || !mode_known(*mode))
    return reply(error_reply(400, "mode must be story, daily or gauntlet"));
  // The pointer is null for a missing member, but also for 5.0, 1e3 or "5": only a plain JSON
  // integer passes.
  if (!score || *score < 0 || *score > SCORE_MAX)
    return reply(error_reply(400, "score must be an integer from 0 to 100000000"));
  if (!event_id || !event_id_valid(*event_id))
    return reply(error_reply(400, "event_id must be 64 hex characters"));
  ScoreUpload up;
  up.board_id = sr.board.id;
  up.event_id = *event_id;
  up.game = *game;
  up.mode = *mode;
  up.received_ms = ctx.now_ms();
  // The day comes from the same clock reading as the receive time, so the two cannot fall on
  // different sides of midnight. Modes without a daily board use 0.
  up.day = *mode == "daily" ? utc_day(up.received_ms) : 0;
  up.player = *player;
  up.score = *score;
  ScoreOutcome o = store_record_score(*db, up, &err);
  if (o == ScoreOutcome::Failed) return reply(busy_reply());
  // Outcomes other than Stored and Failed also answer ok, but leave the cache alone. The group
  // text must match the one built in handle_leaderboard, or readers keep old replies until they
  // expire.
  if (o == ScoreOutcome::Stored) ctx.boards.invalidate(up.game + "|" + up.mode);
  HubReply r;
  r.body = "{\"ok\":true}";
  return reply(r);
}

HubReply handle_leaderboard(const HubRequest& req, HubContext& ctx) {
  std::string game, mode;
  if (!query_param(req.query, "game", &game) || !query_param(req.query, "mode", &mode) ||
      !game_known(ctx, game) || !mode_known(mode))
    return error_reply(404, "unknown game or mode");
  int64_t now = ctx.now_ms();
  int64_t day = mode == "daily" ? utc_day(now) : 0;
  std::string group = game + "|" + mode;
  // With the day in the key, the first daily read after midnight UTC misses yesterday's reply even
  // if no score has arrived.
  std::string key = group + "|" + std::to_string(day);
  HubReply r;
  if (ctx.boards.get(group, key, now, &r.body)) return r;
  BoardCache::Stamp stamp = ctx.boards.stamp(group);
  DbError err;
  auto db = ctx.pool->lease(&err);
  if (!db) return busy_reply();
  int64_t season = store_season(*db, &err);
  std::vector<RankedRow> rows;
  if (season < 0 || !store_leaderboard(*db, season, game, mode, day, ctx.settings.board_rows,
                                       &rows, &err))
    return busy_reply();
  std::string& out = r.body;
  // Only an estimate: 200 rows reserve 16064 bytes, and a longer reply just grows the string.
  out.reserve(64 + rows.size() * 80);
  out = "{\"game\":";
  json_append_string(&out, game);
  out += ",\"mode\":";
  json_append_string(&out, mode);
  out += ",\"season\":" + std::to_string(season);
  if (mode == "daily") out += ",\"day\":" + std::to_string(day);
  out += ",\"scores\":[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ",";
    // Rank is the position in the result, so the rows must arrive in order, and two equal scores
    // still get different ranks.
    out += "{\"rank\":" + std::to_string(i + 1) + ",\"bbs\":";
    json_append_string(&out, rows[i].bbs);
    out += ",\"player\":";
    json_append_string(&out, rows[i].player);
    out += ",\"score\":" + std::to_string(rows[i].score) + "}";
  }
  out += "]}";
  // The entry is dated from the start of the request, so the time spent on the query counts
  // towards its age.
  ctx.boards.put(key, now, stamp, out);
  return r;
}
