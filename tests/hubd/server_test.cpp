// The HTTP server in-process with several workers: concurrent clients on
// kept-alive connections, size caps on the wire, and a stop that joins
// cleanly with clients still connected.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "digest.h"
#include "api/signed.h"
#include "http/server.h"
#include "hub_fixture.h"

namespace {

int dial(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request on the connection, sent whole; the status (0 when the hub
// closed or reset the connection before the request was sent or answered).
int round_trip(int fd, const std::string& request, std::string* body = nullptr) {
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return 0;
    sent += static_cast<size_t>(n);
  }
  std::string got;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    got.append(buf, static_cast<size_t>(n));
    size_t head = got.find("\r\n\r\n");
    if (head == std::string::npos) continue;
    size_t cl = got.find("Content-Length: ");
    size_t len = cl == std::string::npos ? 0 : strtoul(got.c_str() + cl + 16, nullptr, 10);
    if (got.size() >= head + 4 + len) {
      if (body) *body = got.substr(head + 4, len);
      return atoi(got.c_str() + 9);
    }
  }
}

std::string post_request(const std::string& path, const std::string& body,
                         const std::string& sig) {
  return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n" +
         (sig.empty() ? "" : "X-Kerlu-Signature: " + sig + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ServerTest : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    ServerOptions o;
    o.port = 0;
    o.workers = 4;
    o.log_requests = false;
    std::string why;
    ASSERT_TRUE(server_.start(o, ctx_, &why)) << why;
  }
  void TearDown() override {
    server_.stop();
    HubFixture::TearDown();
  }
  HubServer server_;
};

TEST_F(ServerTest, ConcurrentClientsAreAllServedAndCountedOnce) {
  std::string secret = enroll("Wire");
  constexpr int CLIENTS = 4, EACH = 30;
  std::atomic<int> bad{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c)
    clients.emplace_back([&] {
      int fd = dial(server_.port());
      if (fd < 0) {
        bad.fetch_add(EACH);
        return;
      }
      for (int i = 0; i < EACH; ++i) {
        // Every client sends the same events: each is stored once.
        std::string seed = "wire " + std::to_string(i);
        std::string body = score_body("Wire", "P" + std::to_string(i), "story", i,
                                      sha256_hex(seed.data(), seed.size()).text);
        if (round_trip(fd, post_request("/v1/score", body, sign(secret, body))) != 200)
          bad.fetch_add(1);
        std::string board;
        if (round_trip(fd, "GET /v1/leaderboard?game=kerluglint&mode=story HTTP/1.1\r\n"
                           "Host: t\r\n\r\n", &board) != 200 ||
            board.find("\"scores\":[") == std::string::npos)
          bad.fetch_add(1);
      }
      close(fd);
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(stored_scores(), EACH);
}

TEST_F(ServerTest, OversizedRequestsAreRefusedOnTheWire) {
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {post_request("/v1/score", std::string(HUB_BODY_MAX + 1, 'x'), ""), 413},
      {"POST /v1/score HTTP/1.1\r\nHost: t\r\nContent-Length: 1048576\r\n\r\n", 413},
      // The whole body sent: the hub answers early and reads on till the
      // client stops, so the client neither breaks off sending nor loses
      // the reply to a reset.
      {post_request("/v1/score", std::string(1 << 20, '{'), ""), 413},
      {"GET /healthz HTTP/1.1\r\nHost: t\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n", 431},
      {"GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    int fd = dial(server_.port());
    ASSERT_GE(fd, 0);
    std::string body;
    EXPECT_EQ(round_trip(fd, c.request, &body), c.status) << c.request.substr(0, 50);
    if (c.status != 200) {
      EXPECT_NE(body.find("\"error\":"), std::string::npos) << body;
    }
    close(fd);
  }
  // After the early reply the hub reads on: a client that sends its body
  // only then is not reset, and the connection ends cleanly once it stops.
  int fd = dial(server_.port());
  ASSERT_GE(fd, 0);
  std::string head = "POST /v1/score HTTP/1.1\r\nHost: t\r\nContent-Length: 1048576\r\n\r\n";
  std::string body;
  ASSERT_EQ(round_trip(fd, head, &body), 413);
  std::string rest(1 << 20, '{');
  for (size_t sent = 0; sent < rest.size();) {
    ssize_t n = send(fd, rest.data() + sent, rest.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "the hub stopped reading: " << strerror(errno);
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
  }
  EXPECT_EQ(n, 0) << "the connection was reset: " << strerror(errno);
  close(fd);
}

TEST_F(ServerTest, StopClosesIdleConnectionsAndJoins) {
  int idle = dial(server_.port());
  ASSERT_GE(idle, 0);
  ASSERT_EQ(round_trip(idle, "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n"), 200);
  server_.stop();
  char c;
  EXPECT_EQ(read(idle, &c, 1), 0) << "the kept-alive connection was closed";
  close(idle);
  EXPECT_LT(dial(server_.port()), 0) << "no longer accepting";
}

}  // namespace
