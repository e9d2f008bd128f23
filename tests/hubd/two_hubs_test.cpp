// Two hub processes on one database: each has its own connections, its own
// leaderboard cache and its own lobby head-count cache, and only the database
// in common. Whatever a door sends to either must come out as if one hub had
// served it: uploads stored once, a score through one shown by the other
// within a second, a lobby session's seq, cursor and lines carried on across
// both. Runs on SQLite and (as postgres/...) on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/routes.h"
#include "digest.h"
#include "hub_config.h"
#include "hub_fixture.h"
#include "json.h"
#include "lobby_local.h"

namespace {

class TwoHubs : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    other_pool_ = db_pool(db_url_);
    other_.pool = other_pool_.get();
    other_.now_ms = [this] { return now_ms_.load(); };
    other_.settings = ctx_.settings;
  }
  void TearDown() override {
    other_pool_.reset();
    HubFixture::TearDown();
  }

  HubContext& hub(int n) { return n == 0 ? ctx_ : other_; }

  HubReply post_to(int n, const std::string& path, const std::string& body,
                   const std::string& sig) {
    HubRequest req;
    req.method = "POST";
    req.target = req.path = path;
    req.body = body;
    req.peer = "192.0.2.10";
    req.headers.emplace_back("content-type", "application/json");
    req.headers.emplace_back("x-kerlu-signature", sig);
    return hub_handle(req, hub(n), nullptr);
  }

  std::string board_of(int n, const std::string& mode) {
    HubRequest req;
    req.method = "GET";
    req.target = "/v1/leaderboard?game=kerluglint&mode=" + mode;
    req.path = "/v1/leaderboard";
    req.query = "game=kerluglint&mode=" + mode;
    req.peer = "192.0.2.10";
    HubReply r = hub_handle(req, hub(n), nullptr);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  std::unique_ptr<DbPool> other_pool_;
  HubContext other_;
};

TEST_F(TwoHubs, UploadsReachingBothAtOnceAreStoredOnceAndEachShowsTheOthersWithinASecond) {
  std::string secret = enroll("Both");
  constexpr int EVENTS = 30;
  std::vector<std::string> bodies;
  for (int i = 0; i < EVENTS; ++i) {
    std::string seed = "both " + std::to_string(i);
    bodies.push_back(score_body("Both", "P" + std::to_string(i % 4), "gauntlet", 10 + i,
                                sha256_hex(seed.data(), seed.size()).text));
  }
  // Every upload goes to both hubs at the same moment (a retried request
  // landing on the other hub behind the balancer).
  std::atomic<int> ready{0}, refused{0};
  std::vector<std::thread> workers;
  for (int n = 0; n < 2; ++n)
    workers.emplace_back([&, n] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      for (const std::string& b : bodies)
        if (post_to(n, "/v1/score", b, sign(secret, b)).status != 200) refused.fetch_add(1);
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(stored_scores(), EVENTS);

  // Hub 1 caches its board; a better score arrives through hub 0.
  std::string before = board_of(1, "gauntlet");
  std::string best = score_body("Both", "P0", "gauntlet", 5000, std::string(64, 'b'));
  ASSERT_EQ(post_to(0, "/v1/score", best, sign(secret, best)).status, 200);
  EXPECT_NE(board_of(0, "gauntlet").find("5000"), std::string::npos) << "the writer's own board";
  now_ms_ += BoardCache::CACHE_MS;
  EXPECT_NE(board_of(1, "gauntlet").find("5000"), std::string::npos)
      << "the other hub's board a second later; before: " << before;
}

// A door session whose requests the balancer spreads over both hubs.
struct Session {
  HubConfig config{};
  std::string player, session, token;
  int64_t seq = 0, cursor = 0;
  std::vector<std::string> lines;
};

class TwoHubsLobby : public TwoHubs {
 protected:
  Session session(const std::string& board, const std::string& secret, const std::string& player) {
    Session s;
    snprintf(s.config.bbs, sizeof s.config.bbs, "%s", board.c_str());
    snprintf(s.config.secret, sizeof s.config.secret, "%s", secret.c_str());
    s.player = player;
    s.session = short_id(player.c_str()).text;
    s.token = caller_token(s.config.secret, player.c_str()).text;
    return s;
  }
  static void keep(void* context, const char* line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  }
  // One exchange with hub n, read as the door reads it; the status.
  long exchange(int n, Session& s, const char* op, const char* text, int64_t seq) {
    char body[1200];
    EXPECT_TRUE(lobby_build_body(s.config, s.session.c_str(), op, seq, now_ms_.load() / 1000,
                                 s.player.c_str(), s.token.c_str(), true, s.cursor, text, body,
                                 sizeof body));
    HubReply r = post_to(n, "/v1/chat", body, sign(s.config.secret, body));
    if (r.status == 200) {
      int64_t cursor = 0;
      if (json_get_int(r.body.c_str(), "cursor", &cursor) && cursor >= s.cursor) s.cursor = cursor;
      json_scan_strings(r.body.c_str(), "lines", keep, &s.lines);
    }
    return r.status;
  }
  long send(int n, Session& s, const char* op, const char* text = nullptr) {
    return exchange(n, s, op, text, ++s.seq);
  }
};

TEST_F(TwoHubsLobby, ASessionServedByBothInTurnKeepsItsSeqCursorAndEveryLineOnce) {
  std::string a = enroll("Alpha"), b = enroll("Beta");
  Session ann = session("Alpha", a, "Ann"), bob = session("Beta", b, "Bob");
  ASSERT_EQ(send(0, ann, "poll"), 200);
  ASSERT_EQ(send(1, bob, "poll"), 200);
  // Bob talks through both hubs in turn; Ann polls through both in turn,
  // sometimes after several lines, sometimes after none.
  constexpr int SAID = 24;
  for (int i = 1; i <= SAID; ++i) {
    std::string text = "line " + std::to_string(i);
    ASSERT_EQ(send(i % 2, bob, "message", text.c_str()), 200) << i;
    now_ms_ += 1100;  // within the flood allowance
    if (i % 3 == 0) {
      ASSERT_EQ(send((i / 3) % 2, ann, "poll"), 200) << i;
    }
  }
  ASSERT_EQ(send(1, ann, "poll"), 200);
  std::vector<int> heard;
  for (const std::string& l : ann.lines) {
    size_t at = l.find("]: line ");
    if (l.rfind("Bob @ Beta", 0) == 0 && at != std::string::npos)
      heard.push_back(std::stoi(l.substr(at + 8)));
  }
  std::vector<int> said;
  for (int i = 1; i <= SAID; ++i) said.push_back(i);
  EXPECT_EQ(heard, said) << "every line once, in order, whichever hub served the poll";

  // A request repeated at the other hub (same seq) is a replay there too.
  EXPECT_EQ(exchange(0, ann, "poll", nullptr, ann.seq), 409);
  // Both hubs count the same people once their caches have lived a second.
  now_ms_ += 1000;
  for (int n = 0; n < 2; ++n) {
    char body[1200];
    ASSERT_TRUE(lobby_build_body(ann.config, ann.session.c_str(), "poll", ++ann.seq,
                                 now_ms_.load() / 1000, ann.player.c_str(), ann.token.c_str(), true,
                                 ann.cursor, nullptr, body, sizeof body));
    HubReply r = post_to(n, "/v1/chat", body, sign(ann.config.secret, body));
    ASSERT_EQ(r.status, 200) << r.body;
    int64_t players = 0, bbses = 0;
    EXPECT_TRUE(json_get_int(r.body.c_str(), "players", &players));
    EXPECT_TRUE(json_get_int(r.body.c_str(), "bbses", &bbses));
    EXPECT_EQ(players, 2) << "hub " << n;
    EXPECT_EQ(bbses, 2) << "hub " << n;
  }
}

}  // namespace
