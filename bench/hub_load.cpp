// hub_load: a league's worth of doors against kerluglint-hubd on loopback.
// N boards with M callers each speak the door's protocol (signed lobby polls,
// messages and leaves, signed score uploads, leaderboard fetches after each
// sync) at the door's rhythm, for a bounded time; then it reports requests per
// second, p50/p99/p999 latency per route and every error, and checks what came
// back: each caller's view of each talker's lines must rise by one with no
// line the talker had accepted missing, and every score must end accepted.
//
// DESIGN
// One thread, one libcurl multi handle, one timer heap. A simulated caller is
// a few dozen bytes of state plus a timer; only requests in flight hold a curl
// handle, and those share a bounded pool of keep-alive connections (a real
// door opens one connection per request; --fresh makes it do that too). Every
// body is built exactly as the door builds it and signed with the project's
// own HMAC. Latency runs from the moment a request is handed to curl to its
// last byte, so time spent queued for a pooled connection counts; events the
// generator itself started late are counted as "late" so a saturated
// generator cannot pass for a fast hub. What the boards sent is written to
// --record DIR (scores.tsv, messages.tsv) for bench/hub_check.py to compare
// with the hub's tables.
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "digest.h"
#include "json.h"

namespace {

constexpr int64_t POLL_PLAYING_MS = 15000;   // the door's poll interval while playing
constexpr int64_t POLL_CHATTING_MS = 2000;   // ... and on the lobby screen
constexpr int64_t SYNC_THROTTLE_MS = 60000;  // one background sync a minute per door
constexpr int64_t LATE_MS = 100;             // an event started later than this is "late"
constexpr size_t REPLY_MAX = 64 * 1024;      // a reply longer than this is an error
const char* const MODES[] = {"story", "daily", "gauntlet"};

enum Route { R_ENROLL, R_SCORE, R_BOARD, R_POLL, R_MESSAGE, R_LEAVE, R_COUNT };
const char* const ROUTE_NAMES[R_COUNT] = {"enroll",    "score",        "leaderboard",
                                          "chat poll", "chat message", "chat leave"};

struct Options {
  std::string url = "http://127.0.0.1:8790";
  std::string cacert;
  std::string record;       // folder for scores.tsv / messages.tsv
  std::string boards_file;  // reuse enrolled boards: "name\tsecret" lines
  int boards = 10;
  int callers = 10;  // per board
  double duration_s = 60;
  double ramp_s = 15;         // callers arrive over this time
  double drain_s = 30;        // after the load: at most this long to empty outboxes
  double chatting = 0.1;      // share of callers on the lobby screen
  double messages_per_s = 2;  // league-wide chat lines a second
  int talkers = 200;          // callers whose lines are tracked for gaps
  double battle_s = 120;      // mean time between a caller's finished runs
  int connections = 256;      // keep-alive pool
  bool fresh = false;         // one connection per request, as the door does
  std::string cpu_pids;       // comma-separated pids whose CPU (with children) to report
  std::string cpu_names;      // their names in the report, comma-separated
  std::string summary;        // a JSON file with the figures, for scripts and tests
  unsigned seed = 1;
};

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

enum class Sent { Pending, Accepted, Failed };

struct ScoreLine {
  int board;
  std::string player, mode, line, event_id;
  long score;
  long long offset;
  Sent state = Sent::Pending;
  int attempts = 0;
};

struct Board {
  std::string name, secret;
  long long outbox_size = 0;
  std::deque<int> outbox;  // indexes into g.scores, oldest first
  bool syncing = false;
  int sync_board = -1;  // leaderboard being fetched, -1 while uploading
};

struct Caller {
  int board;
  int index;
  std::string name, token, session;
  int64_t seq = 0, cursor = 0;
  bool chatting = false;
  bool busy = false;  // one exchange at a time, as the poller thread
  bool leaving = false, left = false;
  bool started = false;
  int64_t last_exchange = 0;
  int64_t last_sync = -SYNC_THROTTLE_MS;
  uint32_t timer_gen = 0;
  std::deque<std::string> queue;   // chat messages waiting
  int talker = -1;                 // slot among the tracked talkers
  std::vector<Sent> said;          // talker: state of message n (index n-1)
  std::vector<int32_t> last_seen;  // per talker: highest n seen, 0 = none
};

enum EventKind { E_ARRIVE, E_POLL, E_BATTLE, E_CHATLINE };
struct Event {
  int64_t at;
  EventKind kind;
  int who;
  uint32_t gen;
  bool operator>(const Event& o) const { return at > o.at; }
};

struct Stats {
  std::vector<uint32_t> latency_us[R_COUNT];
  long statuses[R_COUNT][6] = {};  // 0 transport, 2xx, 3xx, 4xx, 503, other 5xx
  long bad_reply[R_COUNT] = {};    // 200 but not what the door accepts
};

struct Request {
  Route route;
  int who;  // caller or board index
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body, reply, url;
  size_t body_given = 0;  // bytes of body handed to libcurl so far
  int64_t started_us = 0;
  int score = -1;  // upload: index into g.scores
  int mode = -1;   // leaderboard: mode index
  int said_n = 0;  // message: its number
};

struct Global {
  Options o;
  CURLM* multi = nullptr;
  std::vector<Board> boards;
  std::vector<Caller> callers;
  std::vector<ScoreLine> scores;
  std::vector<int> talker_callers;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> timers;
  std::mt19937_64 rng;
  Stats stats;
  int64_t t0 = 0;
  int64_t end_load = 0;
  long in_flight = 0;
  long window_requests = 0;    // finished between the end of the ramp and the end of the load
  std::vector<long> cpu_pids;  // server processes whose CPU is measured
  std::vector<std::string> cpu_names;
  bool cpu_started = false;
  std::vector<double> cpu_at_ramp, cpu_at_end;
  long late = 0;
  int64_t worst_lag = 0;
  long lines_seen = 0, gaps = 0, repeats = 0;
  long messages_dropped = 0;  // queue full (the door's 4 slots)
  long refusals_shown = 0;
  bool loading = true;
  std::vector<Request*> free_requests;
} g;

double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g.rng); }
int64_t jitter(double mean_ms) {  // exponential gaps: a Poisson stream of events
  return int64_t(std::exponential_distribution<double>(1.0 / mean_ms)(g.rng)) + 1;
}

void schedule(EventKind kind, int who, int64_t at, uint32_t gen = 0) {
  g.timers.push({at, kind, who, gen});
}

std::string escaped(const std::string& s) {
  char out[512];
  if (!json_escape(s.c_str(), out, sizeof out)) return "";
  return out;
}

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Request*>(user);
  if (r->reply.size() + size * n > REPLY_MAX) return 0;
  r->reply.append(data, size * n);
  return size * n;
}

size_t give_body(char* to, size_t size, size_t n, void* user) {
  auto* r = static_cast<Request*>(user);
  size_t k = std::min(size * n, r->body.size() - r->body_given);
  memcpy(to, r->body.data() + r->body_given, k);
  r->body_given += k;
  return k;
}

// libcurl sends a request again on a fresh connection when a reused one
// closes before any answer, and HAProxy closes a kept-alive client connection
// without a reply when the hub behind it dies mid-request. By then the hub may
// have committed the request (a lobby seq, a message): sending it again is
// a replay no door makes, since a door opens a new connection for each
// request. So a body once handed out is never rewound: the exchange fails as
// a transport error, which the door treats as "try later", and the caller's
// next exchange carries the next seq.
int rewind_body(void* user, curl_off_t offset, int origin) {
  auto* r = static_cast<Request*>(user);
  if (origin != SEEK_SET || offset != 0 || r->body_given != 0) return CURL_SEEKFUNC_CANTSEEK;
  return CURL_SEEKFUNC_OK;
}

void send(Request* r, const std::string& url, const char* signature_secret) {
  r->url = url;
  r->easy = curl_easy_init();
  r->headers = curl_slist_append(nullptr, "Content-Type: application/json");
  r->headers = curl_slist_append(r->headers, "Expect:");
  if (signature_secret) {
    DigestHex sig = request_signature(signature_secret, r->body.data(), r->body.size());
    r->headers =
        curl_slist_append(r->headers, (std::string("X-Kerlu-Signature: ") + sig.text).c_str());
  }
  CURL* e = r->easy;
  curl_easy_setopt(e, CURLOPT_URL, r->url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, r);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "kerluglint-hub-load");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10000L);  // the door's own limits
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
  if (!g.o.cacert.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, g.o.cacert.c_str());
  if (g.o.fresh) {
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  }
  if (r->route == R_BOARD) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->body.size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, give_body);
    curl_easy_setopt(e, CURLOPT_READDATA, r);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, rewind_body);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, r);
  }
  r->started_us = now_us();
  curl_multi_add_handle(g.multi, e);
  ++g.in_flight;
}

Request* new_request(Route route, int who) {
  Request* r = new Request;
  r->route = route;
  r->who = who;
  return r;
}

// ---- lobby -----------------------------------------------------------------

void lobby_exchange(Caller& c, const char* op, const std::string* text) {
  Board& b = g.boards[c.board];
  c.busy = true;
  ++c.seq;
  int64_t ts = time(nullptr);
  char body[1200];
  Route route = R_POLL;
  if (strcmp(op, "leave") == 0) {
    route = R_LEAVE;
    snprintf(body, sizeof body,
             "{\"bbs\":\"%s\",\"game\":\"kerluglint\",\"session\":\"%s\",\"op\":\"leave\","
             "\"seq\":%" PRId64 ",\"timestamp\":%" PRId64 "}",
             escaped(b.name).c_str(), c.session.c_str(), c.seq, ts);
  } else {
    int n =
        snprintf(body, sizeof body,
                 "{\"bbs\":\"%s\",\"game\":\"kerluglint\",\"session\":\"%s\",\"op\":\"%s\","
                 "\"seq\":%" PRId64 ",\"timestamp\":%" PRId64
                 ",\"player\":\"%s\",\"caller\":\"%s\",\"location\":\"%s\",\"cursor\":%" PRId64,
                 escaped(b.name).c_str(), c.session.c_str(), op, c.seq, ts, escaped(c.name).c_str(),
                 c.token.c_str(), c.chatting ? "chat" : "playing", c.cursor);
    if (text) {
      route = R_MESSAGE;
      ShortId ev = short_id(text->c_str());
      snprintf(body + n, sizeof body - n, ",\"text\":\"%s\",\"event\":\"%s\"}",
               escaped(*text).c_str(), ev.text);
    } else {
      snprintf(body + n, sizeof body - n, "}");
    }
  }
  Request* r = new_request(route, c.index);
  r->body = body;
  if (text) r->said_n = atoi(text->c_str() + 1);
  send(r, g.o.url + "/v1/chat", b.secret.c_str());
}

void caller_next(Caller& c) {
  if (!c.queue.empty() && !c.leaving) {
    std::string t = c.queue.front();
    c.queue.pop_front();
    lobby_exchange(c, "message", &t);
    return;
  }
  if (c.leaving) {
    if (!c.left) {
      c.left = true;
      lobby_exchange(c, "leave", nullptr);
    }
    return;
  }
  int64_t interval = c.chatting ? POLL_CHATTING_MS : POLL_PLAYING_MS;
  schedule(E_POLL, c.index, c.last_exchange + interval, ++c.timer_gen);
}

struct LineVisit {
  Caller* receiver;
};

// A tracked talker's line reads "cN @ BOARD [kerluglint]: mK ...".
void visit_line(void* context, const char* line) {
  Caller& r = *static_cast<LineVisit*>(context)->receiver;
  ++g.lines_seen;
  if (line[0] != 'c') return;
  char* end = nullptr;
  long who = strtol(line + 1, &end, 10);
  if (!end || strncmp(end, " @ ", 3) != 0 || who < 0 || who >= long(g.callers.size())) return;
  const char* m = strstr(end, "]: m");
  if (!m) return;
  long n = strtol(m + 4, nullptr, 10);
  Caller& t = g.callers[who];
  if (t.talker < 0 || n <= 0 || n > long(t.said.size())) return;
  int32_t& last = r.last_seen[t.talker];
  if (n <= last) {
    ++g.repeats;
    return;
  }
  // Only numbers the talker had accepted count as lost: a refused message
  // never became a line, and a message the hub stored but whose reply was
  // lost may still show.
  if (last > 0)
    for (long k = last + 1; k < n; ++k)
      if (t.said[k - 1] == Sent::Accepted) ++g.gaps;
  last = int32_t(n);
}

void lobby_done(Request* r, long status) {
  Caller& c = g.callers[r->who];
  c.busy = false;
  c.last_exchange = now_ms();
  if (r->route == R_MESSAGE) {
    Caller& t = c;
    if (t.talker >= 0 && r->said_n > 0 && r->said_n <= int(t.said.size()))
      t.said[r->said_n - 1] = status == 200 ? Sent::Accepted : Sent::Failed;
  }
  if (status == 200 && r->route != R_LEAVE) {
    int64_t v;
    if (!json_get_int(r->reply.c_str(), "cursor", &v))
      ++g.stats.bad_reply[r->route];
    else if (v >= c.cursor)
      c.cursor = v;
    LineVisit visit{&c};
    json_scan_strings(r->reply.c_str(), "lines", visit_line, &visit);
  }
  caller_next(c);
}

// ---- scores ----------------------------------------------------------------

void sync_step(Board& b, int board_index);

void upload(Board& b, int board_index) {
  ScoreLine& s = g.scores[b.outbox.front()];
  ++s.attempts;
  char body[600];
  snprintf(body, sizeof body,
           "{\"game\":\"kerluglint\",\"bbs\":\"%s\",\"player\":\"%s\",\"mode\":\"%s\","
           "\"score\":%ld,\"timestamp\":%lld,\"event_id\":\"%s\"}",
           escaped(b.name).c_str(), escaped(s.player).c_str(), s.mode.c_str(), s.score,
           (long long)time(nullptr), s.event_id.c_str());
  Request* r = new_request(R_SCORE, board_index);
  r->body = body;
  r->score = b.outbox.front();
  send(r, g.o.url + "/v1/score", b.secret.c_str());
}

void fetch_board(Board& b, int board_index) {
  Request* r = new_request(R_BOARD, board_index);
  r->mode = b.sync_board;
  send(r, g.o.url + "/v1/leaderboard?game=kerluglint&mode=" + MODES[b.sync_board], nullptr);
}

// A sync run as the door's: queued lines one by one until one is refused,
// then the three boards in order.
void sync_step(Board& b, int board_index) {
  if (b.sync_board < 0 && !b.outbox.empty()) return upload(b, board_index);
  if (b.sync_board < 0)
    b.sync_board = 0;
  else if (++b.sync_board >= 3) {
    b.syncing = false;
    b.sync_board = -1;
    return;
  }
  fetch_board(b, board_index);
}

void start_sync(int board_index) {
  Board& b = g.boards[board_index];
  if (b.syncing) return;  // another node holds the sync lock: skipped
  b.syncing = true;
  b.sync_board = -1;
  sync_step(b, board_index);
}

void score_done(Request* r, long status) {
  Board& b = g.boards[r->who];
  ScoreLine& s = g.scores[r->score];
  int64_t ok = 0;
  bool accepted = status == 200 && json_get_int(r->reply.c_str(), "ok", &ok) && ok != 0;
  if (status == 200 && !accepted) ++g.stats.bad_reply[R_SCORE];
  if (accepted) {
    s.state = Sent::Accepted;
    b.outbox.pop_front();
  } else {
    b.sync_board = 0;  // the line stays; the run goes on to the boards
    fetch_board(b, r->who);
    return;
  }
  sync_step(b, r->who);
}

struct BoardCheck {
  bool bad = false;
};
bool check_row(void* context, const char* object) {
  char bbs[33], player[33];
  int64_t score;
  if (!json_get_string(object, "bbs", bbs, sizeof bbs) ||
      !json_get_string(object, "player", player, sizeof player) ||
      !json_get_int(object, "score", &score))
    static_cast<BoardCheck*>(context)->bad = true;
  return true;
}

void board_done(Request* r, long status) {
  Board& b = g.boards[r->who];
  if (status == 200) {
    char game[64], mode[64];
    BoardCheck check;
    if (!json_get_string(r->reply.c_str(), "game", game, sizeof game) ||
        strcmp(game, "kerluglint") ||
        !json_get_string(r->reply.c_str(), "mode", mode, sizeof mode) ||
        strcmp(mode, MODES[r->mode]) ||
        !json_scan_objects(r->reply.c_str(), "scores", check_row, &check) || check.bad)
      ++g.stats.bad_reply[R_BOARD];
  }
  sync_step(b, r->who);
}

void battle(Caller& c) {
  Board& b = g.boards[c.board];
  ScoreLine s;
  s.board = c.board;
  s.player = c.name;
  s.mode = MODES[g.rng() % 3];
  s.score = long(1 + g.rng() % 100000);
  int64_t now_s = time(nullptr);
  struct tm tmv;
  gmtime_r(&now_s, &tmv);
  char line[200];
  static uint32_t counter = 0;
  snprintf(line, sizeof line, "kerluglint\t%04d%02d%02d\t%s\t%ld\t%s\t%ld-%lu-kerluglint\n",
           tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, s.player.c_str(), s.score,
           s.mode.c_str(), long(int32_t(now_s)), (unsigned long)++counter);
  s.line = line;
  s.offset = b.outbox_size;
  b.outbox_size += s.line.size();
  s.event_id = score_event_id(b.name.c_str(), s.offset, s.line.data(), s.line.size()).text;
  g.scores.push_back(s);
  b.outbox.push_back(int(g.scores.size() - 1));
  int64_t now = now_ms();
  if (now - c.last_sync >= SYNC_THROTTLE_MS) {
    c.last_sync = now;
    start_sync(c.board);
  }
}

// ---- enrollment ------------------------------------------------------------

bool enroll_all() {
  if (!g.o.boards_file.empty()) {
    FILE* f = fopen(g.o.boards_file.c_str(), "r");
    char name[64], secret[200];
    while (f && int(g.boards.size()) < g.o.boards &&
           fscanf(f, "%63[^\t]\t%199s\n", name, secret) == 2)
      g.boards.push_back(Board{name, secret, 0, {}, false, -1});
    if (f) fclose(f);
  }
  char run[8];
  snprintf(run, sizeof run, "%04x", unsigned((now_us() ^ getpid()) & 0xffff));
  std::vector<Request*> waiting;
  for (int i = int(g.boards.size()); i < g.o.boards; ++i) {
    Request* r = new_request(R_ENROLL, i);
    char name[24];
    snprintf(name, sizeof name, "lg%s-b%d", run, i);
    r->body = std::string("{\"bbs\":\"") + name + "\",\"game\":\"kerluglint\"}";
    g.boards.push_back(Board{name, "", 0, {}, false, -1});
    send(r, g.o.url + "/v1/enroll/auto", nullptr);
    // Enrollment is the hub's most guarded route: one at a time.
    int running = 1;
    while (running) {
      curl_multi_perform(g.multi, &running);
      if (running) curl_multi_poll(g.multi, nullptr, 0, 100, nullptr);
    }
    CURLMsg* m;
    int left;
    while ((m = curl_multi_info_read(g.multi, &left))) {
      long status = 0;
      curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      char secret[161];
      if ((status == 200 || status == 201) &&
          json_get_string(r->reply.c_str(), "secret", secret, sizeof secret) &&
          strlen(secret) >= 32) {
        g.boards.back().secret = secret;
      } else {
        fprintf(stderr, "hub_load: enrolling %s: HTTP %ld %s\n", name, status, r->reply.c_str());
        return false;
      }
      curl_multi_remove_handle(g.multi, m->easy_handle);
      curl_easy_cleanup(m->easy_handle);
      --g.in_flight;
    }
    curl_slist_free_all(r->headers);
    delete r;
  }
  if (!g.o.record.empty()) {
    FILE* f = fopen((g.o.record + "/boards.tsv").c_str(), "w");
    for (auto& b : g.boards)
      if (f) fprintf(f, "%s\t%s\n", b.name.c_str(), b.secret.c_str());
    if (f) fclose(f);
  }
  return true;
}

// ---- the loop --------------------------------------------------------------

int status_class(long s) {
  if (s == 0) return 0;
  if (s == 503) return 4;
  if (s >= 500) return 5;
  return int(s / 100) == 2 ? 1 : int(s / 100) == 3 ? 2 : 3;
}

void finished(CURLMsg* m) {
  Request* r = nullptr;
  curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
  long status = 0;
  if (m->data.result == CURLE_OK)
    curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
  int64_t done = now_us();
  int64_t us = done - r->started_us;
  // Latencies are those of the steady part: after the ramp (when every
  // pooled connection has made its TLS handshake) and before the end.
  bool steady =
      r->started_us / 1000 >= g.t0 + int64_t(g.o.ramp_s * 1000) && done / 1000 < g.end_load;
  if (steady) {
    ++g.window_requests;
    g.stats.latency_us[r->route].push_back(uint32_t(std::min<int64_t>(us, UINT32_MAX)));
  } else if (r->route == R_LEAVE) {
    g.stats.latency_us[r->route].push_back(uint32_t(std::min<int64_t>(us, UINT32_MAX)));
  }
  ++g.stats.statuses[r->route][status_class(status)];
  // A refusal is what an operator must see: which route, which status, the
  // hub's own words (the first few; the counts cover the rest).
  if (status >= 400 && status < 500 && ++g.refusals_shown <= 20)
    fprintf(stderr, "hub_load: %s answered HTTP %ld: %.200s\n", ROUTE_NAMES[r->route], status,
            r->reply.c_str());
  curl_multi_remove_handle(g.multi, m->easy_handle);
  curl_easy_cleanup(m->easy_handle);
  curl_slist_free_all(r->headers);
  --g.in_flight;
  switch (r->route) {
    case R_SCORE:
      score_done(r, status);
      break;
    case R_BOARD:
      board_done(r, status);
      break;
    case R_POLL:
    case R_MESSAGE:
    case R_LEAVE:
      lobby_done(r, status);
      break;
    default:
      break;
  }
  delete r;
}

void fire(const Event& e, int64_t now) {
  if (now - e.at > LATE_MS) ++g.late;
  g.worst_lag = std::max(g.worst_lag, now - e.at);
  switch (e.kind) {
    case E_ARRIVE: {
      Caller& c = g.callers[e.who];
      c.started = true;
      lobby_exchange(c, "poll", nullptr);  // the first exchange is an immediate poll
      if (g.loading) schedule(E_BATTLE, c.index, now + jitter(g.o.battle_s * 1000));
      break;
    }
    case E_POLL: {
      Caller& c = g.callers[e.who];
      if (e.gen == c.timer_gen && !c.busy && !c.leaving) lobby_exchange(c, "poll", nullptr);
      break;
    }
    case E_BATTLE: {
      if (!g.loading) break;
      Caller& c = g.callers[e.who];
      battle(c);
      schedule(E_BATTLE, c.index, now + jitter(g.o.battle_s * 1000));
      break;
    }
    case E_CHATLINE: {
      if (!g.loading || g.talker_callers.empty()) break;
      Caller& c = g.callers[g.talker_callers[g.rng() % g.talker_callers.size()]];
      if (c.started) {
        if (c.queue.size() >= 4) {
          ++g.messages_dropped;
        } else {
          c.said.push_back(Sent::Pending);
          char text[64];
          snprintf(text, sizeof text, "m%zu from the load test", c.said.size());
          c.queue.push_back(text);
          if (!c.busy) caller_next(c);
        }
      }
      schedule(E_CHATLINE, 0, now + jitter(1000.0 / g.o.messages_per_s));
      break;
    }
  }
}

// CPU seconds of each listed process together with its children
// (PostgreSQL's backends), one figure per listed process.
std::vector<double> cpu_seconds_of(const std::vector<long>& roots) {
  std::vector<double> ticks(roots.size(), 0.0);
  FILE* p = popen("cat /proc/[0-9]*/stat 2>/dev/null", "r");
  if (!p) return ticks;
  char line[2048];
  while (fgets(line, sizeof line, p)) {
    long pid = atol(line);
    const char* rp = strrchr(line, ')');
    if (!rp) continue;
    char state;
    long ppid;
    unsigned long ut, st;
    if (sscanf(rp + 2, "%c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state, &ppid, &ut,
               &st) != 4)
      continue;
    for (size_t i = 0; i < roots.size(); ++i)
      if (pid == roots[i] || ppid == roots[i]) {
        ticks[i] += double(ut + st) / double(sysconf(_SC_CLK_TCK));
        break;
      }
  }
  pclose(p);
  return ticks;
}

void run() {
  g.t0 = now_ms();
  g.end_load = g.t0 + int64_t(g.o.duration_s * 1000);
  int64_t drain_end = g.end_load + int64_t(g.o.drain_s * 1000);
  for (auto& c : g.callers)
    schedule(E_ARRIVE, c.index, g.t0 + int64_t(uniform(0, g.o.ramp_s * 1000)));
  if (g.o.messages_per_s > 0) schedule(E_CHATLINE, 0, g.t0 + int64_t(g.o.ramp_s * 1000));
  bool draining = false;
  for (;;) {
    int64_t now = now_ms();
    if (!g.cpu_started && now >= g.t0 + int64_t(g.o.ramp_s * 1000)) {
      g.cpu_started = true;
      if (!g.cpu_pids.empty()) g.cpu_at_ramp = cpu_seconds_of(g.cpu_pids);
    }
    if (g.loading && now >= g.end_load) {
      g.loading = false;
      draining = true;
      if (!g.cpu_pids.empty()) g.cpu_at_end = cpu_seconds_of(g.cpu_pids);
    }
    if (draining) {
      bool pending = false;
      for (size_t i = 0; i < g.boards.size(); ++i)
        if (!g.boards[i].outbox.empty()) {
          pending = true;
          start_sync(int(i));
        }
      if (!pending || now >= drain_end) {
        draining = false;
        for (auto& c : g.callers) {
          c.leaving = true;
          if (c.started && !c.busy) caller_next(c);
        }
      }
    }
    while (!g.timers.empty() && g.timers.top().at <= now) {
      Event e = g.timers.top();
      g.timers.pop();
      if (!g.loading && !draining) continue;  // leaving: no more timers
      fire(e, now);
    }
    int running = 0;
    curl_multi_perform(g.multi, &running);
    CURLMsg* m;
    int left;
    while ((m = curl_multi_info_read(g.multi, &left)))
      if (m->msg == CURLMSG_DONE) finished(m);
    if (!g.loading && !draining && g.in_flight == 0) break;
    int wait = 50;
    if (!g.timers.empty()) wait = int(std::clamp<int64_t>(g.timers.top().at - now_ms(), 0, 50));
    curl_multi_poll(g.multi, nullptr, 0, wait, nullptr);
    if (now_ms() > drain_end + 30000) break;  // bounded, whatever the hub does
  }
}

void report(double seconds, double cpu_hub, const std::vector<double>& cpu_each) {
  long total = 0, errors = 0;
  printf("%-13s %9s %8s %8s %8s %8s %6s %6s %6s %6s %6s\n", "route", "steady", "p50 ms", "p99 ms",
         "p999 ms", "max ms", "conn", "4xx", "503", "5xx", "bad");
  for (int r = 0; r < R_COUNT; ++r) {
    auto& v = g.stats.latency_us[r];
    if (v.empty()) continue;
    std::sort(v.begin(), v.end());
    auto q = [&](double p) {
      return v[std::min(v.size() - 1, size_t(p * double(v.size())))] / 1000.0;
    };
    long* s = g.stats.statuses[r];
    printf("%-13s %9zu %8.2f %8.2f %8.2f %8.2f %6ld %6ld %6ld %6ld %6ld\n", ROUTE_NAMES[r],
           v.size(), q(0.5), q(0.99), q(0.999), v.back() / 1000.0, s[0], s[3], s[4], s[5],
           g.stats.bad_reply[r]);
    if (r != R_ENROLL && r != R_LEAVE) total += long(v.size());
    errors += s[0] + s[3] + s[4] + s[5] + g.stats.bad_reply[r];
  }
  std::vector<uint32_t> all;
  // The run's closing burst of leaves is not the door's rhythm: left out.
  for (int r = R_SCORE; r < R_LEAVE; ++r)
    all.insert(all.end(), g.stats.latency_us[r].begin(), g.stats.latency_us[r].end());
  std::sort(all.begin(), all.end());
  double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, size_t(0.99 * all.size()))] / 1000.0;
  long accepted = 0, pending = 0;
  for (auto& s : g.scores) (s.state == Sent::Accepted ? accepted : pending)++;
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  double self_cpu =
      ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  double window = g.o.duration_s - g.o.ramp_s;
  printf(
      "callers %zu  boards %zu  seconds %.1f  steady requests %ld  held req/s %.1f  p99 %.2f ms  "
      "errors %ld\n",
      g.callers.size(), g.boards.size(), seconds, total,
      window > 0 ? g.window_requests / window : total / seconds, p99, errors);
  printf(
      "scores %zu accepted %ld still-queued %ld  lines seen %ld  gaps %ld  repeats %ld  "
      "queue-full %ld  late events %ld (worst %" PRId64 " ms)  generator cpu %.1f s\n",
      g.scores.size(), accepted, pending, g.lines_seen, g.gaps, g.repeats, g.messages_dropped,
      g.late, g.worst_lag, self_cpu);
  if (!g.o.summary.empty()) {
    FILE* f = fopen(g.o.summary.c_str(), "w");
    if (f) {
      fprintf(f,
              "{\"callers\":%zu,\"seconds\":%.2f,\"requests\":%ld,\"held_rps\":%.1f,"
              "\"p99_ms\":%.3f,\"errors\":%ld,\"scores\":%zu,\"accepted\":%ld,\"queued\":%ld,"
              "\"lines_seen\":%ld,\"gaps\":%ld,\"repeats\":%ld,\"late\":%ld,\"server_cpu_s\":%.3f,"
              "\"routes\":{",
              g.callers.size(), seconds, total,
              window > 0 ? g.window_requests / window : total / seconds, p99, errors,
              g.scores.size(), accepted, pending, g.lines_seen, g.gaps, g.repeats, g.late, cpu_hub);
      bool first = true;
      for (int r = 0; r < R_COUNT; ++r) {
        auto& v = g.stats.latency_us[r];
        long* st = g.stats.statuses[r];
        fprintf(
            f,
            "%s\"%s\":{\"requests\":%zu,\"transport\":%ld,\"ok\":%ld,\"4xx\":%ld,"
            "\"503\":%ld,\"5xx\":%ld,\"bad\":%ld,\"p99_ms\":%.3f}",
            first ? "" : ",", ROUTE_NAMES[r], v.size(), st[0], st[1], st[3], st[4], st[5],
            g.stats.bad_reply[r],
            v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(0.99 * double(v.size())))] / 1000.0);
        first = false;
      }
      fprintf(f, "}}\n");
      fclose(f);
    }
  }
  if (cpu_hub >= 0) {
    printf("server cpu %.2f s  = %.1f ms per 1,000 requests  (", cpu_hub,
           total ? cpu_hub * 1e6 / total : 0.0);
    for (size_t i = 0; i < cpu_each.size(); ++i)
      printf("%s%s %.1f", i ? ", " : "", i < g.cpu_names.size() ? g.cpu_names[i].c_str() : "pid",
             total ? cpu_each[i] * 1e6 / total : 0.0);
    printf(")\n");
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  fflush(stdout);
}

void write_record() {
  if (g.o.record.empty()) return;
  FILE* f = fopen((g.o.record + "/scores.tsv").c_str(), "w");
  for (auto& s : g.scores)
    if (f)
      fprintf(f, "%s\t%s\t%s\t%s\t%ld\t%s\n", s.event_id.c_str(), g.boards[s.board].name.c_str(),
              s.player.c_str(), s.mode.c_str(), s.score,
              s.state == Sent::Accepted ? "accepted" : "queued");
  if (f) fclose(f);
  f = fopen((g.o.record + "/messages.tsv").c_str(), "w");
  for (auto& c : g.callers)
    for (size_t n = 0; f && n < c.said.size(); ++n)
      fprintf(f, "%s\t%s\tm%zu from the load test\t%s\n", g.boards[c.board].name.c_str(),
              c.name.c_str(), n + 1,
              c.said[n] == Sent::Accepted ? "accepted"
              : c.said[n] == Sent::Failed ? "refused"
                                          : "unsent");
  if (f) fclose(f);
}

int usage() {
  fprintf(stderr,
          "usage: hub_load [--url U] [--cacert F] [--boards N] [--callers M] [--duration S]\n"
          "  [--ramp S] [--drain S] [--chatting F] [--messages-per-s R] [--talkers K]\n"
          "  [--battle-s S] [--connections C] [--fresh] [--record DIR] [--boards-file F]\n"
          "  [--cpu-pids P,P] [--seed N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options& o = g.o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--fresh") {
      o.fresh = true;
      continue;
    }
    if (!(v = next())) return usage();
    if (a == "--url")
      o.url = v;
    else if (a == "--cacert")
      o.cacert = v;
    else if (a == "--record")
      o.record = v;
    else if (a == "--boards-file")
      o.boards_file = v;
    else if (a == "--boards")
      o.boards = atoi(v);
    else if (a == "--callers")
      o.callers = atoi(v);
    else if (a == "--duration")
      o.duration_s = atof(v);
    else if (a == "--ramp")
      o.ramp_s = atof(v);
    else if (a == "--drain")
      o.drain_s = atof(v);
    else if (a == "--chatting")
      o.chatting = atof(v);
    else if (a == "--messages-per-s")
      o.messages_per_s = atof(v);
    else if (a == "--talkers")
      o.talkers = atoi(v);
    else if (a == "--battle-s")
      o.battle_s = atof(v);
    else if (a == "--connections")
      o.connections = atoi(v);
    else if (a == "--cpu-pids")
      o.cpu_pids = v;
    else if (a == "--cpu-names")
      o.cpu_names = v;
    else if (a == "--summary")
      o.summary = v;
    else if (a == "--seed")
      o.seed = unsigned(atol(v));
    else
      return usage();
  }
  // Loopback only: this tool never loads anything but a hub on this machine.
  if (o.url.rfind("http://127.0.0.1:", 0) != 0 && o.url.rfind("https://127.0.0.1:", 0) != 0 &&
      o.url.rfind("http://localhost:", 0) != 0 && o.url.rfind("https://localhost:", 0) != 0) {
    fprintf(stderr, "hub_load: only a hub on 127.0.0.1 or localhost with a port\n");
    return 2;
  }
  if (o.boards < 1 || o.callers < 1 || o.duration_s <= 0 || o.duration_s > 3600 || o.ramp_s < 0 ||
      o.drain_s < 0 || o.drain_s > 600 || o.connections < 1 || long(o.boards) * o.callers > 200000)
    return usage();
  while (!o.url.empty() && o.url.back() == '/') o.url.pop_back();
  g.rng.seed(o.seed);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  g.multi = curl_multi_init();
  curl_multi_setopt(g.multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(o.connections));
  curl_multi_setopt(g.multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(o.connections));
  curl_multi_setopt(g.multi, CURLMOPT_MAXCONNECTS, long(o.connections));
  if (!enroll_all()) return 1;
  for (int b = 0; b < o.boards; ++b)
    for (int m = 0; m < o.callers; ++m) {
      Caller c;
      c.board = b;
      c.index = int(g.callers.size());
      c.name = "c" + std::to_string(c.index);
      c.token = caller_token(g.boards[b].secret.c_str(), c.name.c_str()).text;
      c.session = short_id(c.name.c_str()).text;
      c.chatting = uniform(0, 1) < o.chatting;
      g.callers.push_back(std::move(c));
    }
  for (auto& c : g.callers)
    if (c.chatting && int(g.talker_callers.size()) < o.talkers) {
      c.talker = int(g.talker_callers.size());
      g.talker_callers.push_back(c.index);
    }
  for (auto& c : g.callers) c.last_seen.assign(g.talker_callers.size(), 0);
  std::vector<long> pids;
  for (const char* p = o.cpu_pids.c_str(); *p;) {
    pids.push_back(atol(p));
    const char* comma = strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  g.cpu_pids = pids;
  for (size_t at = 0; !o.cpu_names.empty();) {
    size_t comma = o.cpu_names.find(',', at);
    g.cpu_names.push_back(
        o.cpu_names.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  int64_t start = now_ms();
  run();
  double seconds = (now_ms() - start) / 1000.0;
  std::vector<double> each;
  double cpu = pids.empty() ? -1 : 0;
  for (size_t i = 0; i < g.cpu_at_end.size() && i < g.cpu_at_ramp.size(); ++i) {
    each.push_back(g.cpu_at_end[i] - g.cpu_at_ramp[i]);
    cpu += each.back();
  }
  report(seconds, cpu, each);
  write_record();
  curl_multi_cleanup(g.multi);
  curl_global_cleanup();
  return g.gaps || g.repeats ? 3 : 0;
}
