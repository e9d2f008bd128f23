// The hub's small parts: the strict JSON reader, address ranges and the
// forwarded-address rule, query strings, and the configuration.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "api/cidr.h"
#include "api/json_in.h"
#include "api/request.h"
#include "config.h"

namespace {

// The first table decides what is accepted at all, and the object after it what the typed getters
// return. One mistake anywhere refuses the whole text, also inside a value nobody asks for.
TEST(JsonIn, AcceptsOnlyOneWellFormedObject) {
  // Integers must fit in 64 signed bits: 9223372036854775807 passes and one more fails the whole
  // object. Ten nested arrays are accepted and 17 are not. A surrogate pair is accepted, but
  // either half alone is refused, as is a member name given twice.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" {\"a\" : 1 } \n", true},
      {"{\"a\":\"x\",\"b\":[1,{\"c\":null}],\"d\":true,\"e\":-0.5e3}", true},
      {"{\"a\":\"\\ud83d\\ude00\"}", true},
      {"", false},
      {"[]", false},
      {"{\"a\":1,}", false},
      {"{\"a\":1}{}", false},
      {"{\"a\":01}", false},
      {"{\"a\":1.}", false},
      {"{\"a\":\"\x01\"}", false},
      {"{\"a\":\"\\x\"}", false},
      {"{\"a\":\"\\u12\"}", false},
      {"{\"a\":\"\\ud83d\"}", false},
      {"{\"a\":\"\\ude00\"}", false},
      {"{\"a\":1,\"a\":2}", false},
      {"{a:1}", false},
      {"{\"a\":tru}", false},
      {"{\"a\":9223372036854775807}", true},
      {"{\"a\":-9223372036854775808}", true},
      {"{\"a\":9223372036854775808}", false},
      {"{\"a\":" + std::string(17, '[') + std::string(17, ']') + "}", false},
      {"{\"a\":" + std::string(10, '[') + std::string(10, ']') + "}", true},
      {"{\"a\":\"unterminated}", false},
  };
  for (const Case& c : cases) {
    JsonObject o;
    EXPECT_EQ(json_parse_object(c.text, &o), c.ok) << c.text;
  }
  JsonObject o;
  ASSERT_TRUE(json_parse_object(
      "{\"s\":\"a\\\"b\\\\c\\u0041\\n\",\"i\":-42,\"f\":1.5,\"t\":true,\"n\":null}", &o));
  EXPECT_EQ(*o.str("s"), "a\"b\\cA\n");
  EXPECT_EQ(*o.integer("i"), -42);
  EXPECT_EQ(o.integer("f"), nullptr) << "a fraction is not an integer";
  EXPECT_EQ(o.integer("t"), nullptr) << "true is not an integer";
  // A member of another type gives null just like a missing one, so one null test in a handler
  // covers both.
  EXPECT_EQ(o.str("i"), nullptr);
  EXPECT_EQ(o.str("missing"), nullptr);
}

TEST(Cidr, RangesMatchTheirAddressesOnly) {
  struct Case {
    const char* range;
    const char* addr;
    bool in;
  } cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.0.2.128/25", "192.0.2.127", false},
      {"192.0.2.128/25", "192.0.2.200", true},
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"0.0.0.0/0", "203.0.113.1", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"::1", "::1", true},
      {"::/0", "10.0.0.1", true},
  };
  for (const Case& c : cases) {
    Cidr r;
    IpAddr a;
    ASSERT_TRUE(cidr_parse(c.range, &r)) << c.range;
    ASSERT_TRUE(ip_parse(c.addr, &a)) << c.addr;
    EXPECT_EQ(cidr_contains(r, a), c.in) << c.range << " " << c.addr;
  }
  // The prefix may be at most 32 for IPv4 and 128 for IPv6. It must be a plain number to the end
  // of the text, and host names are not looked up.
  for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0/8", "10.0.0.0/", "10.0.0.0/-1",
                          "host.example", "10.0.0.0/8x"}) {
    Cidr r;
    EXPECT_FALSE(cidr_parse(bad, &r)) << bad;
  }
  std::vector<Cidr> list;
  std::string bad;
  EXPECT_TRUE(cidr_list_parse("10.0.0.0/8, 192.0.2.1", &list, &bad));
  EXPECT_EQ(list.size(), 2u);
  // An empty item between commas spoils the list, but a wholly empty text is a valid list of
  // nothing. Parsing replaces what the vector held, so the two ranges from the first call are gone
  // at the end.
  EXPECT_FALSE(cidr_list_parse("10.0.0.0/8,,", &list, &bad));
  EXPECT_TRUE(cidr_list_parse("", &list, &bad));
  EXPECT_TRUE(list.empty());
}

TEST(Cidr, AForwardedAddressIsBelievedOnlyFromTrustedProxies) {
  std::vector<Cidr> trusted;
  ASSERT_TRUE(cidr_list_parse("127.0.0.1,10.0.0.0/8", &trusted, nullptr));
  struct Case {
    const char* peer;
    const char* xff;  // null: no header
    const char* client;
  } cases[] = {
      {"127.0.0.1", "198.51.100.9", "198.51.100.9"},
      {"127.0.0.1", nullptr, "127.0.0.1"},
      {"203.0.113.4", "198.51.100.9", "203.0.113.4"},         // not a proxy: ignored
      {"127.0.0.1", "6.6.6.6, 198.51.100.9", "198.51.100.9"},  // the left part is the client's claim
      {"127.0.0.1", "198.51.100.9, 10.1.1.1", "198.51.100.9"},  // through two proxies
      {"127.0.0.1", "garbage", "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "2001:db8::5", "2001:db8::5"},
      {"127.0.0.1", "198.51.100.9\r\nX: y", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    // The string keeps an absent header apart from an empty one: null is passed for the first, a
    // pointer to empty text for the second. Both give the peer.
    std::string h = c.xff ? c.xff : "";
    EXPECT_EQ(client_address(c.peer, c.xff ? &h : nullptr, trusted), c.client)
        << c.peer << " / " << (c.xff ? c.xff : "(none)");
  }
}

TEST(Cidr, ForwardedLinesAddedByAProxyBelowTheClientsOwnCount) {
  std::vector<Cidr> trusted;
  ASSERT_TRUE(cidr_list_parse("127.0.0.1", &trusted, nullptr));
  HubRequest req;
  req.headers = {{"x-forwarded-for", "6.6.6.6"}, {"host", "x"},
                 {"x-forwarded-for", "198.51.100.9"}};
  std::string joined;
  ASSERT_TRUE(req.header_list("x-forwarded-for", &joined));
  EXPECT_EQ(joined, "6.6.6.6, 198.51.100.9");
  EXPECT_EQ(client_address("127.0.0.1", &joined, trusted), "198.51.100.9");
  EXPECT_FALSE(req.header_list("x-real-ip", &joined));
}

// %41 becomes A and a plus sign a space. A cut-off escape such as %4 makes the lookup fail, and a
// name must match in full, so gamex does not answer for game.
TEST(Query, ParametersArePercentDecoded) {
  std::string v;
  EXPECT_TRUE(query_param("game=kerluglint&mode=story", "mode", &v));
  EXPECT_EQ(v, "story");
  EXPECT_TRUE(query_param("a=1&game=x%41y+z", "game", &v));
  EXPECT_EQ(v, "xAy z");
  EXPECT_FALSE(query_param("game=x%4", "game", &v));
  EXPECT_FALSE(query_param("gamex=1", "game", &v));
  EXPECT_FALSE(query_param("", "game", &v));
}

// Reading and applying are separate steps. Reading refuses an unknown key or a line without an
// equals sign; applying refuses values that make no sense, such as port 99999, zero workers or an
// empty list of games.
TEST(Config, FileAndValuesAreChecked) {
  char path[] = "/tmp/kerlu-hubd-conf-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used for the unique name and the empty file. The rows write to it by name, so the
  // descriptor is not needed.
  close(fd);
  struct Case {
    const char* text;
    bool reads;
    bool applies;
  } cases[] = {
      {"# a league\nlisten = 0.0.0.0:8443\nenroll=approval\n\ntrusted_proxies = 127.0.0.1\n",
       true, true},
      {"listen = [::1]:8790\n", true, true},
      {"nonsense = 1\n", false, false},
      {"listen\n", false, false},
      {"enroll = sometimes\n", true, false},
      {"listen = 127.0.0.1:99999\n", true, false},
      {"listen = 127.0.0.1\n", true, false},
      {"trusted_proxies = 10.0.0.0/99\n", true, false},
      {"tls_cert = /x.pem\n", true, false},
      {"workers = 0\n", true, false},
      {"db = mysql://x\n", true, false},
      {"games = \n", true, false},
  };
  for (const Case& c : cases) {
    // The unnamed stream closes at the end of this statement, so the text is on file before it is
    // read. Opening it also empties the file of the previous row's text.
    std::ofstream(path) << c.text;
    HubConfig cfg;
    std::string why;
    bool read = hub_config_read_file(path, &cfg, &why);
    EXPECT_EQ(read, c.reads) << c.text << why;
    // A file that could not be read leaves nothing to apply, so the row's last column has no
    // meaning there.
    if (!read) continue;
    HubSettings s;
    ServerOptions o;
    EXPECT_EQ(hub_config_apply(cfg, &s, &o, &why), c.applies) << c.text;
    if (c.applies) {
      EXPECT_TRUE(why.empty()) << why;
    }
  }
  std::ofstream(path) << "listen = [::1]:8790\nenroll = closed\n";
  HubConfig cfg;
  std::string why;
  ASSERT_TRUE(hub_config_read_file(path, &cfg, &why));
  HubSettings s;
  ServerOptions o;
  ASSERT_TRUE(hub_config_apply(cfg, &s, &o, &why));
  // The brackets separate an IPv6 address from its port in the file and are not part of the host.
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 8790);
  EXPECT_EQ(s.enroll, EnrollPolicy::Closed);
  remove(path);
}

}  // namespace
