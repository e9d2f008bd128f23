// Measures the lobby as the doors meet it, on one thread: signed requests
// built by the door's own body builder go through the hub's route table
// (signature check, JSON, the lobby's transaction on a SQLite file). The
// clock is the hub's test seam, moved a little per request so presence,
// flood control and the counts' one-second cache behave as in a live room.
//   bench_hubd_chat [PRESENT] [POLLS] [MESSAGES]
// Reports polls per second with p50/p99 for PRESENT sessions (default
// 1,000), then the cost of a message (p50/p99/mean) with 10, 100, 1,000 and
// 5,000 sessions present: it should not grow with them (the mean and p99
// also hold the head count, recounted once a second over the whole room).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/routes.h"
#include "digest.h"
#include "json.h"
#include "lobby_local.h"
#include "store/migrations.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t START_MS = 1799150400000;
const char* SECRET = "bench-secret-bench-secret-bench-secret-00";

struct Room {
  std::string dir;
  std::unique_ptr<DbPool> pool;
  HubContext ctx;
  int64_t now_ms = START_MS;
  HubConfig config{};
};

struct Caller {
  std::string name, session, token;
  int64_t seq = 0, cursor = 0;
};

void open_room(Room& r, int index) {
  r.dir = (std::filesystem::temp_directory_path() /
           ("kerlu-chat-bench-" + std::to_string(getpid()) + "-" + std::to_string(index)))
              .string();
  std::filesystem::remove_all(r.dir);
  std::filesystem::create_directories(r.dir);
  const std::string url = "sqlite:" + r.dir + "/hub.sqlite";
  DbError err;
  auto db = db_connect(url, &err);
  if (!db || !migrate(*db, &err)) {
    fprintf(stderr, "bench_hubd_chat: %s\n", err.message.c_str());
    exit(1);
  }
  BoardRecord b;
  b.name = "Bench BBS";
  b.secret = SECRET;
  b.state = "active";
  if (!store_add_board(*db, b, &err)) exit(1);
  r.pool = db_pool(url);
  r.ctx.pool = r.pool.get();
  r.ctx.now_ms = [&r] { return r.now_ms; };
  snprintf(r.config.bbs, sizeof r.config.bbs, "Bench BBS");
  snprintf(r.config.secret, sizeof r.config.secret, "%s", SECRET);
}

void close_room(Room& r) {
  r.pool.reset();
  std::filesystem::remove_all(r.dir);
}

Caller caller(const Room& r, const std::string& name) {
  Caller c;
  c.name = name;
  c.session = short_id(name.c_str()).text;
  c.token = caller_token(r.config.secret, name.c_str()).text;
  return c;
}

// One exchange; returns the microseconds the hub took.
double exchange(Room& r, Caller& c, const char* op, const char* text, bool chatting) {
  char body[1200];
  if (!lobby_build_body(r.config, c.session.c_str(), op, ++c.seq, r.now_ms / 1000, c.name.c_str(),
                        c.token.c_str(), chatting, c.cursor, text, body, sizeof body))
    exit(1);
  HubRequest req;
  req.method = "POST";
  req.target = req.path = "/v1/chat";
  req.body = body;
  req.peer = "127.0.0.1";
  req.headers.emplace_back("x-kerlu-signature", request_signature(SECRET, body).text);
  const auto t0 = Clock::now();
  HubReply rep = hub_handle(req, r.ctx, nullptr);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  if (rep.status != 200) {
    fprintf(stderr, "bench_hubd_chat: %d %s\n", rep.status, rep.body.c_str());
    exit(1);
  }
  int64_t cursor;
  if (json_get_int(rep.body.c_str(), "cursor", &cursor) && cursor > c.cursor) c.cursor = cursor;
  return us;
}

// The newest line id, as the counter row holds it.
int64_t newest_line(Room& r) {
  DbError err;
  auto db = r.pool->lease(&err);
  DbRows rows;
  if (!db || !db->exec("SELECT last_line FROM chat_counter WHERE id = 1", {}, &rows, &err)) exit(1);
  return rows.empty() ? 0 : rows[0].int_at(0);
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Makes `n` sessions present (their first polls, spread over a second).
std::vector<Caller> fill(Room& r, int n) {
  std::vector<Caller> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    out.push_back(caller(r, "Caller " + std::to_string(i)));
    exchange(r, out.back(), "poll", nullptr, i % 4 == 0);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int present = argc > 1 ? atoi(argv[1]) : 1000;
  const int polls = argc > 2 ? atoi(argv[2]) : 20000;
  const int messages = argc > 3 ? atoi(argv[3]) : 1000;

  {
    Room r;
    open_room(r, 0);
    std::vector<Caller> room = fill(r, present);
    // A few lines of talk, so polls read a real table.
    Caller talker = caller(r, "Talker");
    for (int i = 0; i < 200; ++i) {
      r.now_ms += 1000;
      exchange(r, talker, "message", ("line " + std::to_string(i)).c_str(), true);
    }
    for (int i = 0; i < present; ++i)  // everyone present again, where they were
      exchange(r, room[i], "poll", nullptr, i % 4 == 0);
    std::vector<double> us;
    us.reserve(polls);
    // Each session polls in turn; the clock moves so that every session
    // polls well within its 45 s.
    const int64_t step = std::max<int64_t>(1, 30000 / std::max(1, present));
    const auto t0 = Clock::now();
    for (int i = 0; i < polls; ++i) {
      r.now_ms += step;
      us.push_back(exchange(r, room[i % present], "poll", nullptr, i % 4 == 0));
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    printf("polls, %d sessions present: %d in %.2f s = %.0f polls/s, p50 %.1f us, p99 %.1f us\n",
           present, polls, s, polls / s, pct(us, 0.5), pct(us, 0.99));
    close_room(r);
  }

  int index = 1;
  for (int n : {10, 100, 1000, 5000}) {
    Room r;
    open_room(r, index++);
    std::vector<Caller> room = fill(r, n);
    // 25 speakers in turn, 40 ms apart: each speaks every second (within the
    // flood limit) and gets back the same few lines whatever n is; the whole
    // run fits inside the others' 45 s of presence.
    std::vector<Caller> speakers;
    for (int i = 0; i < 25; ++i) speakers.push_back(caller(r, "Speaker " + std::to_string(i)));
    // The room polls again where it is (no notices), then the speakers catch
    // up, so every message's reply carries only the talk since.
    for (size_t i = 0; i < room.size(); ++i) exchange(r, room[i], "poll", nullptr, i % 4 == 0);
    for (Caller& s : speakers)
      while (exchange(r, s, "poll", nullptr, true) > 0 && s.cursor < newest_line(r)) {
      }
    std::vector<double> us;
    const int count = std::min(messages, 1000);
    for (int i = 0; i < count; ++i) {
      r.now_ms += 40;
      us.push_back(exchange(r, speakers[i % speakers.size()], "message",
                            ("message " + std::to_string(i)).c_str(), true));
    }
    double sum = 0;
    for (double v : us) sum += v;
    printf("messages, %5d sessions present: p50 %.1f us, p99 %.1f us, mean %.1f us\n", n,
           pct(us, 0.5), pct(us, 0.99), sum / us.size());
    close_room(r);
  }
  return 0;
}
