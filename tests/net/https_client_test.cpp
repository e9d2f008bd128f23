// The request client against a loopback fake hub: what it sends, what it hands
// back, and that every failure is "no result, status 0".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "fake_hub.h"
#include "https_client.h"
#include "net_test_util.h"

namespace {

// Drives the request client through real loopback exchanges and checks both ends: the body and
// status the caller gets, and the requests the hub recorded. A test usually scripts a reply, makes
// the call, then compares the results. One fixture speaks plain HTTP; the other makes a
// certificate authority first and speaks TLS. Status variables often start at an odd value such as
// 99, so that a call which leaves them untouched is noticed.
const std::string kSig64(64, 'a');

class HttpsClientTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(hub_.start(dir_ + "/hub"));
  }
  // The hub keeps its state under dir_, so it is stopped before the base fixture cleans up.
  void TearDown() override {
    hub_.stop();
    ScratchDir::TearDown();
  }
  // A short leash so a dead or slow hub is found out in a second or two. The
  // whole exchange may take longer than the slow reply below, so only the
  // stall check can end that one.
  static HttpsLimits quick() {
    HttpsLimits l;
    l.connect_ms = 2000;
    // Well under the scripted delay of 4 in the slow case, while the total of 10000 ms lies above
    // it.
    l.stall_ms = 1000;
    l.total_ms = 10000;
    return l;
  }
  FakeHub hub_;
};

TEST_F(HttpsClientTest, GetCarriesContentTypeAndNoSignature) {
  hub_.script(R"([{"path":"/v1/leaderboard","status":200,"body":"{\"game\":\"g\"}"}])");
  uint32_t status = 99;
  std::string url = hub_.base() + "/v1/leaderboard?game=kerluglint&mode=story";
  // A null body makes the request a GET; the tests that pass a body string expect a POST.
  auto body = https_request(url.c_str(), nullptr, nullptr, &status);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(*body, R"({"game":"g"})");
  auto reqs = hub_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].line, "GET /v1/leaderboard?game=kerluglint&mode=story");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("User-Agent"), "KerluGLINT/1.0.0");
  EXPECT_EQ(reqs[0].header("X-Kerlu-Signature"), "(none)");
}

TEST_F(HttpsClientTest, SignatureHeaderOnlyWhenExactly64Characters) {
  // The first entry has the one accepted length; the empty, null and short ones must still send
  // the request, just without the header.
  struct {
    const char* signature;
    std::string expected;
  } const cases[] = {
      {kSig64.c_str(), kSig64},
      {"", "(none)"},
      {nullptr, "(none)"},
      {"abc", "(none)"},
  };
  // One character either side of 64, which pins the rule to an exact length rather than a minimum
  // or a maximum.
  std::string sig63(63, 'b'), sig65(65, 'c');
  std::string url = hub_.base() + "/v1/echo";
  for (const auto& c : cases) {
    hub_.script(R"([{"path":"/v1/echo","status":200,"body":"{}"}])");
    uint32_t status = 0;
    ASSERT_TRUE(https_request(url.c_str(), "{\"a\":1}", c.signature, &status).has_value());
  }
  for (const std::string* s : {&sig63, &sig65}) {
    hub_.script(R"([{"path":"/v1/echo","status":200,"body":"{}"}])");
    uint32_t status = 0;
    ASSERT_TRUE(https_request(url.c_str(), "{\"a\":1}", s->c_str(), &status).has_value());
  }
  auto reqs = hub_.requests();
  // Recorded requests add up across script changes: four from the table and two from the second
  // loop. Their sorted order has to match the sending order, since the checks below go by index.
  ASSERT_EQ(reqs.size(), 6u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reqs[i].line, "POST /v1/echo");
    EXPECT_EQ(reqs[i].body, "{\"a\":1}");
    EXPECT_EQ(reqs[i].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[i].header("X-Kerlu-Signature"), cases[i].expected) << i;
  }
  // Indexes 4 and 5 are the 63 and 65 character signatures.
  EXPECT_EQ(reqs[4].header("X-Kerlu-Signature"), "(none)");
  EXPECT_EQ(reqs[5].header("X-Kerlu-Signature"), "(none)");
}

// An HTTP error status is still a completed exchange, so the caller gets the 403 and its body; an
// empty result is kept for exchanges that fail.
TEST_F(HttpsClientTest, ErrorRepliesAreResults) {
  hub_.script(R"([{"path":"/v1/score","status":403,"body":"{\"error\":\"bad signature\"}"}])");
  uint32_t status = 0;
  std::string url = hub_.base() + "/v1/score";
  auto body = https_request(url.c_str(), "{}", kSig64.c_str(), &status);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(status, 403u);
  EXPECT_EQ(*body, R"({"error":"bad signature"})");
}

TEST_F(HttpsClientTest, BodyLimitIs65535Bytes) {
  std::string url = hub_.base() + "/v1/big";
  // The largest body that is accepted, 65535 bytes, must arrive whole.
  hub_.script(R"([{"path":"/v1/big","status":200,"size":65535}])");
  uint32_t status = 0;
  auto body = https_request(url.c_str(), nullptr, nullptr, &status);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->size(), 65535u);
  EXPECT_EQ(status, 200u);

  // One byte more loses the whole result instead of shortening it, and the status becomes 0 even
  // though the hub was scripted to answer 200.
  hub_.script(R"([{"path":"/v1/big","status":200,"size":65536}])");
  status = 7;
  EXPECT_FALSE(https_request(url.c_str(), nullptr, nullptr, &status).has_value());
  EXPECT_EQ(status, 0u);
}

TEST_F(HttpsClientTest, DeadOrBrokenHubGivesNoResultAndStatusZero) {
  // Three ways to fail after the connection is made: no reply at all, a partial body, and a reply
  // that comes too late. The name is printed when a case fails.
  struct {
    const char* name;
    std::string script;
  } const cases[] = {
      {"connection dropped without a reply", R"([{"path":"/v1/x","drop":true}])"},
      {"body cut short", R"([{"path":"/v1/x","cut":true}])"},
      {"reply slower than the time-outs", R"([{"path":"/v1/x","delay":4,"status":200,"body":"{}"}])"},
  };
  std::string url = hub_.base() + "/v1/x";
  for (const auto& c : cases) {
    hub_.script(c.script);
    // Reset for each case, because the previous call left 0 and would hide a missing write.
    uint32_t status = 123;
    EXPECT_FALSE(https_request_limited(url.c_str(), "{}", nullptr, &status, quick()).has_value())
        << c.name;
    EXPECT_EQ(status, 0u) << c.name;
  }
  int port = hub_.port();
  // Stopping waits for the process to exit, so its listening socket is gone and the next
  // connection to that port is refused.
  hub_.stop();
  std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/v1/x";
  uint32_t status = 123;
  EXPECT_FALSE(https_request_limited(refused.c_str(), "{}", nullptr, &status, quick()));
  EXPECT_EQ(status, 0u) << "connection refused";
}

TEST_F(HttpsClientTest, AddressesOutsideTheRulesAreNeverContacted) {
  std::string port = std::to_string(hub_.port());
  // In order: a user part before the host, a host name in place of the loopback address and no
  // port, a foreign scheme, an upper-case scheme, and an overlong address. With a five-digit port
  // the last is 17 + 5 + 1 + 1020 = 1043 characters.
  const std::string refused[] = {
      "http://127.0.0.1:" + port + "@127.0.0.1:" + port + "/v1/x",
      "http://localhost/v1/x",
      "ftp://127.0.0.1:" + port + "/v1/x",
      "HTTP://127.0.0.1:" + port + "/v1/x",
      "http://127.0.0.1:" + port + "/" + std::string(1020, 'p'),
  };
  for (const auto& url : refused) {
    uint32_t status = 5;
    EXPECT_FALSE(https_request_limited(url.c_str(), nullptr, nullptr, &status, quick()))
        << url;
    EXPECT_EQ(status, 0u);
  }
  // An empty record separates addresses turned down beforehand from requests that reached the hub
  // and then failed.
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(HttpsClientTest, TwoThreadsAtOnce) {
  // The delays let both requests be in flight together. Path, status and body differ between the
  // two, so a result handed to the wrong thread would show.
  hub_.script(R"([{"path":"/v1/a","delay":0.5,"status":200,"body":"A"},)"
              R"({"path":"/v1/b","delay":0.5,"status":201,"body":"B"}])");
  std::string a = hub_.base() + "/v1/a", b = hub_.base() + "/v1/b";
  std::optional<std::string> ra, rb;
  uint32_t sa = 0, sb = 0;
  std::thread ta([&] { ra = https_request(a.c_str(), nullptr, nullptr, &sa); });
  std::thread tb([&] { rb = https_request(b.c_str(), "{}", kSig64.c_str(), &sb); });
  // Both threads write to locals of this test, so they must be joined before the values are read.
  ta.join();
  tb.join();
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(*ra, "A");
  EXPECT_EQ(sa, 200u);
  EXPECT_EQ(*rb, "B");
  EXPECT_EQ(sb, 201u);
}

// The TLS path against a loopback server whose certificate comes from a test
// authority. The client trusts it only through CURL_CA_BUNDLE; verification of
// the chain and of the host name stays on.
class HttpsTlsTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The script puts the authority and the server's certificate and key under dir_/ca. The single
    // quotes keep paths with spaces in one piece.
    std::string cmd = std::string("sh '") + KERLU_MAKE_TEST_CA + "' '" + dir_ + "/ca'";
    // Skipping ends SetUp before the hub starts. TearDown still runs, and stop then does nothing
    // because there is no child.
    if (system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl could not make a test CA";
    ASSERT_TRUE(hub_.start(dir_ + "/hub", dir_ + "/ca/server.pem", dir_ + "/ca/server.key"));
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a leftover value would change which
    // authorities later tests trust.
    unsetenv("CURL_CA_BUNDLE");
    hub_.stop();
    ScratchDir::TearDown();
  }
  FakeHub hub_;
};

TEST_F(HttpsTlsTest, TrustedAuthorityAndMatchingHostSucceed) {
  setenv("CURL_CA_BUNDLE", (dir_ + "/ca/ca.pem").c_str(), 1);
  hub_.script(R"([{"path":"/v1/score","status":200,"body":"{\"ok\":true}"}])");
  std::string url = hub_.base("https") + "/v1/score";
  uint32_t status = 0;
  auto body = https_request(url.c_str(), "{\"s\":1}", kSig64.c_str(), &status);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(*body, "{\"ok\":true}");
  auto reqs = hub_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("X-Kerlu-Signature"), kSig64);
}

TEST_F(HttpsTlsTest, UntrustedAuthorityOrWrongHostFails) {
  std::string by_ip = hub_.base("https") + "/v1/x";
  std::string by_name = "https://localhost:" + std::to_string(hub_.port()) + "/v1/x";
  // The first call has to come before setenv: the host matches, so the unknown authority is what
  // makes it fail.
  uint32_t status = 9;
  EXPECT_FALSE(https_request(by_ip.c_str(), nullptr, nullptr, &status));
  EXPECT_EQ(status, 0u) << "the test authority is not trusted by default";

  // Now the authority is trusted and the address says localhost, which leaves the host name as the
  // reason to fail.
  setenv("CURL_CA_BUNDLE", (dir_ + "/ca/ca.pem").c_str(), 1);
  status = 9;
  EXPECT_FALSE(https_request(by_name.c_str(), nullptr, nullptr, &status));
  EXPECT_EQ(status, 0u) << "the certificate names 127.0.0.1, not localhost";
  // Both attempts ended before an HTTP request was recorded, so nothing was sent to a server that
  // failed verification.
  EXPECT_TRUE(hub_.requests().empty());
}

}  // namespace
