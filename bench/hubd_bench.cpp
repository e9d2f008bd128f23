// Measures the hub as the doors meet it: one worker thread serving plain
// HTTP on loopback, one client on a kept-alive connection. Reports requests
// per second and the p50/p99 latency of leaderboard reads (on a league of
// PLAYERS players) and of signed score uploads.
//   taskset -c 2 bench_hubd [PLAYERS] [READS] [UPLOADS]
// (taskset keeps the hub's worker and the client on one core.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/routes.h"
#include "digest.h"
#include "http/server.h"
#include "store/migrations.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* SECRET = "bench-secret-bench-secret-bench-secret-00";

// Either returns a connected descriptor or ends the program, so main uses the result unchecked.
// Every later request goes over this one connection.
int connect_to(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    perror("connect");
    exit(1);
  }
  int one = 1;
  // Turns off Nagle's algorithm, so a small request leaves at once instead of waiting for an
  // acknowledgement, a wait that would show up in the latencies.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends one request and reads its whole reply; returns the status.
int round_trip(int fd, const std::string& request) {
  // A short write counts as a failure; there is no loop to send the remainder.
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) exit(1);
  std::string got;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) exit(1);
    got.append(buf, static_cast<size_t>(n));
    // A reply can arrive in pieces, so the header end is looked for again in everything gathered
    // so far.
    size_t head = got.find("\r\n\r\n");
    if (head == std::string::npos) continue;
    size_t cl = got.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", spelled exactly so; a reply without that header
    // counts as having no body.
    size_t len = cl == std::string::npos ? 0 : strtoul(got.c_str() + cl + 16, nullptr, 10);
    // The 4 covers the blank line's bytes: with head at 120 and a body of 300, reading stops at
    // 424. Stopping short would leave bytes for the next call to mistake for its own reply.
    if (got.size() >= head + 4 + len) break;
  }
  // The status follows "HTTP/1.1 ", which is nine characters.
  return atoi(got.c_str() + 9);
}

// Sorts the caller's samples in place, then picks percentiles by index: of 20000 samples, p50 is
// element 10000 and p99 element 19800.
void report(const char* what, std::vector<double>& ms, double seconds) {
  std::sort(ms.begin(), ms.end());
  printf("%-22s %8zu requests  %9.0f /s  p50 %.3f ms  p99 %.3f ms\n", what, ms.size(),
         ms.size() / seconds, ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  long players = argc > 1 ? atol(argv[1]) : 100000;
  long reads = argc > 2 ? atol(argv[2]) : 20000;
  long uploads = argc > 3 ? atol(argv[3]) : 5000;
  // mkdtemp fills in the X's in place, hence a writable array; tmpl then holds the real directory
  // name, used for the database and the final removal.
  char tmpl[] = "/tmp/kerlu-hubd-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string url = std::string("sqlite:") + tmpl + "/hub.sqlite";
  auto pool = db_pool(url);
  {
    DbError err;
    auto db = pool->lease(&err);
    if (!db || !migrate(*db, &err)) return fprintf(stderr, "%s\n", err.message.c_str()), 1;
    BoardRecord b;
    b.name = "Bench BBS";
    b.secret = SECRET;
    b.state = "active";
    store_add_board(*db, b, &err);
    int64_t id = store_find_board(*db, "Bench BBS", &err)->id;
    // One transaction spans all the inserts, sparing a commit per player.
    db->begin_write(&err);
    for (long p = 0; p < players; ++p) {
      std::string name = "Player " + std::to_string(p);
      // The multiplier scatters scores so that insertion order is not rank order: player 12627
      // gets 99993213, while player 12628 wraps round to 1132.
      db->exec("INSERT INTO best (season, game, mode, day, board_id, player_key, player, score, "
               "reached_at, score_id) VALUES (1, 'kerluglint', 'story', 0, ?, ?, ?, ?, ?, ?)",
               {id, name_key(name), name, (p * 7919) % 100000000, int64_t{p}, int64_t{p}}, nullptr,
               &err);
    }
    db->commit(&err);
  }
  HubContext ctx;
  // The context only borrows the pool, which must outlive the server's use of it.
  ctx.pool = pool.get();
  ctx.now_ms = system_now_ms;
  HubServer server;
  ServerOptions opt;
  // Port 0 lets the system choose a free port; server.port() supplies it once start has succeeded.
  opt.port = 0;
  opt.workers = 1;
  opt.log_requests = false;
  std::string why;
  if (!server.start(opt, ctx, &why)) return fprintf(stderr, "%s\n", why.c_str()), 1;
  int fd = connect_to(server.port());

  std::string get = "GET /v1/leaderboard?game=kerluglint&mode=story HTTP/1.1\r\nHost: b\r\n\r\n";
  // One read outside the cache: the indexed query over every player.
  auto t0 = Clock::now();
  round_trip(fd, get);
  printf("%-22s %ld players: %.3f ms\n", "first (uncached) read",
         players, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  std::vector<double> ms;
  auto start = Clock::now();
  for (long i = 0; i < reads; ++i) {
    auto a = Clock::now();
    if (round_trip(fd, get) != 200) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  report("leaderboard reads", ms, std::chrono::duration<double>(Clock::now() - start).count());

  ms.clear();
  start = Clock::now();
  for (long i = 0; i < uploads; ++i) {
    // A different seed per upload gives each one its own event_id.
    std::string seed = "bench " + std::to_string(i);
    // Uploader 7 sends scores 7, 507, 1007 and so on, each above the last, in a mode the seeded
    // rows don't use.
    std::string body = "{\"game\":\"kerluglint\",\"bbs\":\"Bench BBS\",\"player\":\"Uploader " +
                       std::to_string(i % 500) + "\",\"mode\":\"gauntlet\",\"score\":" +
                       std::to_string(i) + ",\"timestamp\":" +
                       std::to_string(system_now_ms() / 1000) + ",\"event_id\":\"" +
                       sha256_hex(seed.data(), seed.size()).text + "\"}";
    // The signature covers the exact body, so the body must be finished first and sent unchanged.
    std::string req = "POST /v1/score HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
                      "X-Kerlu-Signature: " +
                      std::string(request_signature(SECRET, body.c_str()).text) +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Building and signing fall outside this latency sample but inside the total time, so they
    // lower the reported rate.
    auto a = Clock::now();
    if (round_trip(fd, req) != 200) return fprintf(stderr, "upload refused\n"), 1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  report("signed score uploads", ms, std::chrono::duration<double>(Clock::now() - start).count());
  close(fd);
  server.stop();
  std::filesystem::remove_all(tmpl);
  return 0;
}
