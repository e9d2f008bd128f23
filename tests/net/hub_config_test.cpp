// hub/sync.json: what reads, what is usable, which addresses are allowed, the
// chat address and the lobby switch.
#include <gtest/gtest.h>

#include <string>

#include "hub_config.h"
#include "hub_settings.h"
#include "net_test_util.h"

namespace {

const std::string kSecret32(32, 's');

std::string config_text(const std::string& url, const std::string& bbs,
                        const std::string& secret, const std::string& extra = "") {
  return "{\n  \"url\": \"" + url + "\",\n  \"game\": \"kerluglint\",\n  \"bbs\": \"" + bbs +
         "\",\n  \"secret\": \"" + secret + "\"" + extra + "\n}\n";
}

class HubConfigTest : public ScratchDir {};

struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  const char* url;
  const char* bbs;
  const char* chat_url;
};

TEST_F(HubConfigTest, ReadsTheMembersByTheTable) {
  const ReadCase cases[] = {
      {"enrolled file", config_text("https://h.example", "Kerlu BBS", kSecret32), true,
       "https://h.example", "Kerlu BBS", ""},
      {"one trailing slash", config_text("https://h.example/", "B", kSecret32), true,
       "https://h.example", "B", ""},
      {"three trailing slashes", config_text("https://h.example///", "B", kSecret32), true,
       "https://h.example", "B", ""},
      {"chat_url read", config_text("https://h", "B", kSecret32, ",\n\"chat_url\":\"https://c/x/\""),
       true, "https://h", "B", "https://c/x/"},
      {"escapes in bbs", config_text("https://h", "\\u0041\\tB", kSecret32), true, "https://h",
       "A B", ""},
      {"empty bbs and secret accepted", config_text("https://h", "", ""), true, "https://h", "",
       ""},
      {"bbs of 64", config_text("https://h", std::string(64, 'b'), kSecret32), true, "https://h",
       "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", ""},
      {"bbs of 65", config_text("https://h", std::string(65, 'b'), kSecret32), false,
       "https://h", "", ""},
      {"secret of 160", config_text("https://h", "B", std::string(160, 's')), false, "https://h",
       "B", ""},
      {"url missing", "{\"bbs\":\"B\",\"secret\":\"" + kSecret32 + "\",\"chat_url\":\"https://c\"}",
       false, "", "", "https://c"},
      {"bbs only as a value", "{\"url\":\"https://h\",\"x\":\"bbs\",\"secret\":\"s\"}", false,
       "https://h", "", ""},
      {"bbs not a string", "{\"url\":\"https://h\",\"bbs\":7,\"secret\":\"s\"}", false,
       "https://h", "", ""},
      {"not json at all", "garbage", false, "", "", ""},
  };
  for (const ReadCase& c : cases) {
    write_file("hub/sync.json", c.text);
    HubConfig cfg;
    EXPECT_EQ(hub_config_read(cfg), c.ok) << c.name;
    EXPECT_STREQ(cfg.game, "kerluglint") << c.name;
    EXPECT_STREQ(cfg.url, c.url) << c.name;
    EXPECT_STREQ(cfg.bbs, c.bbs) << c.name;
    EXPECT_STREQ(cfg.chat_url, c.chat_url) << c.name;
  }
}

TEST_F(HubConfigTest, GameMemberIsIgnored) {
  write_file("hub/sync.json", "{\"game\":\"othergame\",\"url\":\"https://h\",\"bbs\":\"B\",\"secret\":\"" +
                                  kSecret32 + "\"}");
  HubConfig cfg;
  ASSERT_TRUE(hub_config_read(cfg));
  EXPECT_STREQ(cfg.game, "kerluglint");
  EXPECT_EQ(std::string(cfg.secret), kSecret32);
}

TEST_F(HubConfigTest, MissingOrOversizedFileFails) {
  HubConfig cfg;
  EXPECT_FALSE(hub_is_configured());
  EXPECT_FALSE(hub_config_read(cfg));
  EXPECT_STREQ(cfg.game, "kerluglint");

  std::string base = config_text("https://h", "B", kSecret32);
  std::string padded = base + std::string(65536 - base.size(), ' ');
  write_file("hub/sync.json", padded);
  EXPECT_TRUE(hub_is_configured());
  EXPECT_TRUE(hub_config_read(cfg)) << "65,536 bytes is still a configuration";
  write_file("hub/sync.json", padded + " ");
  EXPECT_FALSE(hub_config_read(cfg)) << "65,537 bytes is not";
}

TEST(HubUrlAllowed, AcceptsHttpsAndLoopbackWithAPort) {
  struct {
    const char* address;
    bool allowed;
  } const cases[] = {
      {"https://hub.example.org", true},
      {"https://hub.example.org:8443/x", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/path", true},
      {"http://localhost:1", true},
      {"http://localhost:8080/", true},
      {"http://localhost", false},
      {"http://localhost/", false},
      {"http://127.0.0.1", false},
      {"http://localhost:", false},
      {"http://localhost:80@evil.example", false},
      {"http://127.0.0.1:80.evil.example/", false},
      {"http://hub.example.org:80", false},
      {"http://10.0.0.1:80", false},
      {"HTTPS://hub.example.org", false},
      {"Http://localhost:80", false},
      {"ftp://hub.example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hub_url_allowed(c.address), c.allowed) << c.address;
  EXPECT_FALSE(hub_url_allowed(nullptr));
}

TEST(HubConfigUsable, NeedsA32CharacterSecretAndAnAllowedAddress) {
  HubConfig cfg;
  strcpy(cfg.url, "https://h.example");
  strcpy(cfg.secret, std::string(31, 's').c_str());
  EXPECT_FALSE(hub_config_usable(cfg));
  strcpy(cfg.secret, kSecret32.c_str());
  EXPECT_TRUE(hub_config_usable(cfg));
  strcpy(cfg.url, "http://h.example:80");
  EXPECT_FALSE(hub_config_usable(cfg));
}

TEST(HubChatUrl, DerivesTheChatAddress) {
  std::string default_host_url = HUB_DEFAULT_URL;
  struct {
    std::string url;
    std::string chat_url;
    std::string expected;
  } const cases[] = {
      {"https://h.example", "https://chat.example/x/", "https://chat.example/x/"},
      {default_host_url, "", HUB_DEFAULT_CHAT_URL},
      {default_host_url + ":443", "", HUB_DEFAULT_CHAT_URL},
      {"https://h.example", "", "https://h.example/v1/chat"},
      {"http://127.0.0.1:9000", "", "http://127.0.0.1:9000/v1/chat"},
  };
  for (const auto& c : cases) {
    HubConfig cfg;
    strcpy(cfg.url, c.url.c_str());
    strcpy(cfg.chat_url, c.chat_url.c_str());
    char out[HUB_CHAT_URL_SIZE];
    hub_chat_url(cfg, out);
    EXPECT_EQ(std::string(out), c.expected) << c.url;
  }
  HubConfig longest;
  memset(longest.url, 'u', sizeof longest.url - 1);
  char out[HUB_CHAT_URL_SIZE];
  hub_chat_url(longest, out);
  EXPECT_EQ(strlen(out), 263u) << "255 characters and /v1/chat fit in 299";
  memset(longest.chat_url, 'c', sizeof longest.chat_url - 1);
  hub_chat_url(longest, out);
  EXPECT_EQ(std::string(out), std::string(255, 'c'));
}

TEST_F(HubConfigTest, ChatSwitchNeedsOneOfTwoExactForms) {
  const std::string base = config_text("https://h", "B", kSecret32);
  struct {
    std::string extra;
    bool disabled;
  } const cases[] = {
      {",\n  \"chat\": false", true},
      {",\n  \"chat\":false", true},
      {",\n  \"chat\" : false", false},
      {",\n  \"chat\":  false", false},
      {",\n  \"chat\": true", false},
      {"", false},
  };
  for (const auto& c : cases) {
    write_file("hub/sync.json", config_text("https://h", "B", kSecret32, c.extra));
    EXPECT_EQ(hub_chat_disabled(), c.disabled) << c.extra;
  }
  // Only the first 4,095 bytes count.
  write_file("hub/sync.json", std::string(4095, ' ') + "\"chat\":false" + base);
  EXPECT_FALSE(hub_chat_disabled());
  write_file("hub/sync.json", std::string(4083, ' ') + "\"chat\":false" + base);
  EXPECT_TRUE(hub_chat_disabled());
  unlink("hub/sync.json");
  EXPECT_FALSE(hub_chat_disabled());
}

}  // namespace
