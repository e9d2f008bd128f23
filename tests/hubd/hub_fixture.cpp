// The test hub (see hub_fixture.h).
#include "hub_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "digest.h"
#include "scratch_pg.h"
#include "store/migrations.h"

// The schema must be in place before the pool exists, as the handlers expect their tables on any
// connection they lease. A failed ASSERT or a skip leaves SetUp early, and the test body then does
// not run.
void HubFixture::SetUp() {
  char tmpl[] = "/tmp/kerlu-hubd-test-XXXXXX";
  // mkdtemp writes the random letters into tmpl itself, so it has to be a writable array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  std::string why;
  // The random end of the directory name is reused with a t in front: a directory ending in Ab12Cd
  // gives tAb12Cd. Tests running side by side thus get different names.
  db_url_ = hub_test_db_url(dir_, "t" + std::string(tmpl).substr(strlen("/tmp/kerlu-hubd-test-")), &why);
  // No database URL means the test is skipped with the reason, not failed.
  if (db_url_.empty()) GTEST_SKIP() << why;
  DbError err;
  auto db = db_connect(db_url_, &err);
  ASSERT_TRUE(db) << err.message;
  ASSERT_TRUE(migrate(*db, &err)) << err.message;
  pool_ = db_pool(db_url_);
  ctx_.pool = pool_.get();
  // The clock is read anew on each call, so a change to now_ms_ holds from the next request on. It
  // is atomic because worker threads may read it at the same time.
  ctx_.now_ms = [this] { return now_ms_.load(); };
}

void HubFixture::TearDown() {
  // The connections close before their directory is removed. After an early exit from SetUp the
  // pool is null and the reset does nothing.
  pool_.reset();
  std::filesystem::remove_all(dir_);
}

// Calls the route table directly in the caller's thread, with no socket or server between. It
// writes no member of the fixture itself, so several threads may post at once.
HubReply HubFixture::post(const std::string& path, const std::string& body,
                          const std::string* sig, const std::string& peer) {
  HubRequest req;
  req.method = "POST";
  req.target = req.path = path;
  req.body = body;
  req.peer = peer;
  req.headers.emplace_back("content-type", "application/json");
  // A null pointer leaves the header out, while a pointer to an empty string sends it empty; the
  // signature test needs both.
  if (sig) req.headers.emplace_back("x-kerlu-signature", *sig);
  return hub_handle(req, ctx_, nullptr);
}

HubReply HubFixture::get(const std::string& target) {
  HubRequest req;
  req.method = "GET";
  req.target = target;
  size_t q = target.find('?');
  // Without a question mark q is npos, and substr then returns the whole target as the path.
  req.path = target.substr(0, q);
  req.query = q == std::string::npos ? "" : target.substr(q + 1);
  req.peer = "192.0.2.10";
  return hub_handle(req, ctx_, nullptr);
}

// Returns an empty string when the reply holds no secret, and the test goes on with its failures
// noted. The name is put into the JSON unescaped, so it must not hold quotes or backslashes.
std::string HubFixture::enroll(const std::string& name, const std::string& peer) {
  std::string body = "{\"bbs\":\"" + name + "\",\"game\":\"kerluglint\"}";
  HubReply r = post("/v1/enroll/auto", body, nullptr, peer);
  EXPECT_EQ(r.status, 201) << r.body;
  JsonObject o;
  EXPECT_TRUE(json_parse_object(r.body, &o)) << r.body;
  const std::string* secret = o.str("secret");
  return secret ? *secret : "";
}

std::string HubFixture::score_body(const std::string& bbs, const std::string& player,
                                   const std::string& mode, int64_t score,
                                   const std::string& event_id, int64_t timestamp_s) {
  // A negative time means the current test time. The clock counts milliseconds and the body
  // carries seconds.
  if (timestamp_s < 0) timestamp_s = now_ms_.load() / 1000;
  std::string body = "{\"game\":\"kerluglint\",\"bbs\":";
  // The two names are escaped, as tests use quotes and backslashes in them. Mode and event id go
  // in as given and must not need escaping.
  json_append_string(&body, bbs);
  body += ",\"player\":";
  json_append_string(&body, player);
  body += ",\"mode\":\"" + mode + "\",\"score\":" + std::to_string(score) +
          ",\"timestamp\":" + std::to_string(timestamp_s) + ",\"event_id\":\"" + event_id + "\"}";
  return body;
}

// Signs the exact bytes by length, so a zero byte inside the body is covered too. A body changed
// afterwards by even one space needs a new signature.
std::string sign(const std::string& secret, const std::string& body) {
  return request_signature(secret.c_str(), body.data(), body.size()).text;
}

HubReply HubFixture::upload(const std::string& bbs, const std::string& secret,
                            const std::string& player, const std::string& mode, int64_t score,
                            const std::string& event_id) {
  std::string id = event_id;
  // Without an id each call is a new event: the seed is the board's name and a counter, such as
  // Alpha#1, hashed to the 64 hex digits the hub requires. The counter is a plain int, so threads
  // should bring their own ids.
  if (id.empty()) {
    std::string seed = bbs + "#" + std::to_string(++events_);
    id = sha256_hex(seed.data(), seed.size()).text;
  }
  std::string body = score_body(bbs, player, mode, score, id);
  std::string sig = sign(secret, body);
  return post("/v1/score", body, &sig);
}

std::vector<std::string> HubFixture::board(const std::string& mode, const std::string& game) {
  HubReply r = get("/v1/leaderboard?game=" + game + "&mode=" + mode);
  EXPECT_EQ(r.status, 200) << r.body;
  std::vector<std::string> rows;
  // Read back as the door does: objects of the scores array, in order.
  size_t pos = r.body.find("\"scores\":[");
  EXPECT_NE(pos, std::string::npos) << r.body;
  while (pos != std::string::npos) {
    // Finds the rows by their braces, which works as long as the rows are flat and no name in a
    // test holds a brace. An empty array has no opening brace after it, so the result is empty.
    size_t open = r.body.find('{', pos);
    if (open == std::string::npos) break;
    size_t close = r.body.find('}', open);
    JsonObject o;
    EXPECT_TRUE(json_parse_object(r.body.substr(open, close - open + 1), &o));
    rows.push_back(*o.str("bbs") + "/" + *o.str("player") + "/" + std::to_string(*o.integer("score")));
    pos = close;
  }
  return rows;
}

// Counts what the database holds, not what a leaderboard shows, where a player's weaker scores are
// hidden.
int64_t HubFixture::stored_scores() {
  DbError err;
  auto db = pool_->lease(&err);
  LeagueCounts c;
  EXPECT_TRUE(store_counts(*db, &c, &err)) << err.message;
  return c.scores;
}

// An error reply is a JSON object with the single member error, whose text is 1 to 60 printable
// ASCII characters. Failures are noted and the test goes on, so many callers ignore the returned
// text.
std::string error_text(const HubReply& r) {
  JsonObject o;
  EXPECT_TRUE(json_parse_object(r.body, &o)) << r.body;
  EXPECT_EQ(o.members.size(), 1u) << r.body;
  const std::string* e = o.str("error");
  EXPECT_NE(e, nullptr) << r.body;
  if (!e) return "";
  EXPECT_LE(e->size(), 60u) << *e;
  EXPECT_FALSE(e->empty());
  for (char c : *e) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << r.body;
  EXPECT_EQ(r.content_type, "application/json");
  return *e;
}
