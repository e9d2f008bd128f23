// The lobby: cleaning, the request body, and the poller thread against an
// in-process hub on a virtual clock (intervals, cursor, ring, queue, refusals,
// the ticker, stopping). These tests start threads; they also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "digest.h"
#include "fake_hub.h"
#include "lobby_local.h"
#include "lobby_wire.h"
#include "net_test_util.h"

namespace {

constexpr const char SECRET[] = "0123456789abcdef0123456789abcdef01234567";

std::string config_json(const std::string& extra = "", const std::string& url = "http://127.0.0.1:9",
                        const std::string& secret = SECRET) {
  return "{\"url\":\"" + url + "\",\"bbs\":\"Test \\\"Q\\\" BBS\",\"secret\":\"" + secret + "\"" +
         extra + "}";
}

std::string op_of(const WireRequest& r) {
  size_t at = r.body.find("\"op\":\"");
  return at == std::string::npos ? "" : r.body.substr(at + 6, r.body.find('"', at + 6) - at - 6);
}

bool has(const std::string& body, const std::string& piece) { return body.find(piece) != std::string::npos; }

// ---- pure helpers ---------------------------------------------------------------

TEST(LobbyCleaning, CallerNamesBecomeSafeAndShort) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Ann", "Ann"},
      {"a`b\tc\x1b[2Jd\xe9", "a_b_c_[2Jd_"},
      {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
  };
  for (const Case& c : cases) {
    char out[LOBBY_NAME_MAX + 1];
    EXPECT_TRUE(lobby_clean_name(c.in, out));
    EXPECT_STREQ(out, c.out);
  }
  char out[LOBBY_NAME_MAX + 1];
  EXPECT_FALSE(lobby_clean_name("", out));
}

TEST(LobbyCleaning, LinesKeepOnlyPrintableAsciiAndAtMost79Characters) {
  char out[LOBBY_LINE_SIZE];
  lobby_clean_line("hi\x1b[31m\x07\x7f\xb0\xdb!", out);
  EXPECT_STREQ(out, "hi?[31m????" "!");
  std::string long_line(200, 'x');
  lobby_clean_line(long_line.c_str(), out);
  EXPECT_EQ(strlen(out), 79u);
}

TEST(LobbyCleaning, MessageRules) {
  EXPECT_TRUE(lobby_message_valid("hello there"));
  EXPECT_TRUE(lobby_message_valid(std::string(160, 'a').c_str()));
  EXPECT_FALSE(lobby_message_valid(std::string(161, 'a').c_str()));
  EXPECT_FALSE(lobby_message_valid(""));
  EXPECT_FALSE(lobby_message_valid("tab\there"));
  EXPECT_FALSE(lobby_message_valid("back`quote"));
  EXPECT_FALSE(lobby_message_valid("caf\xe9"));
}

TEST(LobbyBody, MembersInOrderAndTheLeaveForm) {
  HubConfig c;
  strcpy(c.bbs, "Q\"BBS");
  char body[1200];
  ASSERT_TRUE(lobby_build_body(c, "S", "poll", 7, 99, "Ann", "T", true, 5, nullptr, body, sizeof body));
  EXPECT_STREQ(body,
               "{\"bbs\":\"Q\\\"BBS\",\"game\":\"kerluglint\",\"session\":\"S\",\"op\":\"poll\","
               "\"seq\":7,\"timestamp\":99,\"player\":\"Ann\",\"caller\":\"T\",\"location\":\"chat\","
               "\"cursor\":5}");
  ASSERT_TRUE(lobby_build_body(c, "S", "message", 8, 99, "Ann", "T", false, 5, "say \"hi\"", body, sizeof body));
  std::string b = body;
  EXPECT_TRUE(has(b, "\"location\":\"playing\",\"cursor\":5,\"text\":\"say \\\"hi\\\"\",\"event\":\""));
  EXPECT_EQ(b.size() - b.find("\"event\":\"") - 9, 32u + 2u);  // 32 hex, quote, brace
  ASSERT_TRUE(lobby_build_body(c, "S", "leave", 9, 99, "Ann", "T", false, 5, nullptr, body, sizeof body));
  EXPECT_STREQ(body,
               "{\"bbs\":\"Q\\\"BBS\",\"game\":\"kerluglint\",\"session\":\"S\",\"op\":\"leave\","
               "\"seq\":9,\"timestamp\":99}");
  // A control byte cannot be escaped: nothing is built.
  EXPECT_FALSE(lobby_build_body(c, "S", "message", 10, 99, "Ann", "T", false, 5, "a\tb", body, sizeof body));
}

// ---- the poller against the in-process hub --------------------------------------------

class LobbyRun : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write_file("hub/sync.json", config_json());
    s = new LobbyState;
    s->hooks = wire.hooks();
  }
  void TearDown() override {
    lobby_stop_on(*s);
    EXPECT_TRUE(!s->thread || !s->thread->joinable());  // joined or let go, never left
    // A thread let go keeps using its state until it returns: never free it under it.
    for (int i = 0; i < 5000 && s->thread && !s->thread_done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!s->thread || s->thread_done) {
      delete s->thread;
      delete s;
    }
    ScratchDir::TearDown();
  }
  void start(const char* name = "Ann") { ASSERT_TRUE(lobby_start_on(*s, name)); }
  std::vector<WireRequest> polls_after(size_t from) {
    auto r = wire.requests();
    return std::vector<WireRequest>(r.begin() + (long)from, r.end());
  }
  // With the wire held: lets the held request through and waits until the
  // next one is held, so its reply has been applied.
  void step() {
    size_t n = wire.count();
    wire.pass_one();
    ASSERT_TRUE(wire.wait_for([n, this](const std::vector<WireRequest>& r) {
      return r.size() > n && wire.holding_a_request();
    }));
  }
  // Changes the chatting flag while the poller is held inside a request;
  // returns the number of requests before the change.
  size_t change_chatting(bool chatting) {
    wire.hold();
    size_t n = wire.count();
    EXPECT_TRUE(wire.wait_for([n, this](const std::vector<WireRequest>& r) {
      return r.size() > n && wire.holding_a_request();
    }));
    size_t before = wire.count();
    lobby_set_chatting_on(*s, chatting);
    wire.release();
    return before;
  }
  std::string status() {
    char st[LOBBY_STATUS_SIZE];
    lobby_status_on(*s, st);
    return st;
  }
  int32_t wait_received(int32_t n) {
    LobbyLine lines[LOBBY_RING_LINES];
    int32_t got = 0;
    for (int i = 0; i < 15000 && got < n; ++i) {
      lobby_lines_on(*s, lines, LOBBY_RING_LINES, &got);
      if (got < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
  }

  LobbyWire wire;
  LobbyState* s = nullptr;
};

TEST_F(LobbyRun, TheFirstExchangeIsAnImmediateSignedPollWithSeq1Cursor0Playing) {
  start();
  ASSERT_TRUE(wire.wait_requests(1));
  WireRequest r = wire.requests()[0];
  std::string want = std::string("{\"bbs\":\"Test \\\"Q\\\" BBS\",\"game\":\"kerluglint\",\"session\":\"") +
                     s->session_id + "\",\"op\":\"poll\",\"seq\":1,\"timestamp\":1800000000,"
                     "\"player\":\"Ann\",\"caller\":\"" + caller_token(SECRET, "Ann").text +
                     "\",\"location\":\"playing\",\"cursor\":0}";
  EXPECT_EQ(r.body, want);
  EXPECT_EQ(r.signature, std::string(request_signature(SECRET, r.body.c_str()).text));
  EXPECT_EQ(r.url, "http://127.0.0.1:9/v1/chat");
  EXPECT_EQ(strlen(s->session_id), 32u);
  EXPECT_TRUE(lobby_available_on(*s));
}

TEST_F(LobbyRun, PollsEvery15sPlayingAnd2sChattingWithAnImmediatePollOnEachChange) {
  start();
  ASSERT_TRUE(wire.wait_requests(3));
  auto r = wire.requests();
  EXPECT_EQ(r[1].at_ms - r[0].at_ms, 15000u);
  EXPECT_EQ(r[2].at_ms - r[1].at_ms, 15000u);

  // The change is made while the poller waits in a request, so the virtual
  // clock stands still: the next poll must follow at the next turn.
  size_t before = change_chatting(true);
  uint64_t changed_at = wire.mono;
  ASSERT_TRUE(wire.wait_for([&](const std::vector<WireRequest>& all) {
    int chat = 0;
    for (size_t i = before; i < all.size(); ++i) chat += has(all[i].body, "\"location\":\"chat\"");
    return chat >= 4;
  }));
  auto after = polls_after(before);
  size_t first = 0;
  while (!has(after[first].body, "\"location\":\"chat\"")) ++first;
  EXPECT_LE(after[first].at_ms - changed_at, 100u);
  EXPECT_EQ(after[first + 1].at_ms - after[first].at_ms, 2000u);
  EXPECT_EQ(after[first + 2].at_ms - after[first + 1].at_ms, 2000u);

  before = change_chatting(false);
  changed_at = wire.mono;
  ASSERT_TRUE(wire.wait_for([&](const std::vector<WireRequest>& all) {
    int playing = 0;
    for (size_t i = before; i < all.size(); ++i) playing += has(all[i].body, "\"location\":\"playing\"");
    return playing >= 2;
  }));
  after = polls_after(before);
  first = 0;
  while (!has(after[first].body, "\"location\":\"playing\"")) ++first;
  EXPECT_LE(after[first].at_ms - changed_at, 100u);
  EXPECT_EQ(after[first + 1].at_ms - after[first].at_ms, 15000u);
  EXPECT_TRUE(has(after[first + 1].body, "\"location\":\"playing\""));
}

TEST_F(LobbyRun, CursorNeverGoesBackAndThe81stLineDropsTheOldest) {
  std::string lines;
  for (int i = 1; i <= 80; ++i) lines += std::string(i > 1 ? "," : "") + "\"line " + std::to_string(i) + "\"";
  wire.script({"{\"cursor\":50,\"players\":3,\"bbses\":2,\"chatting\":1,\"lines\":[" + lines + "]}"});
  wire.script({"{\"cursor\":40,\"lines\":[\"line 81\"]}"});  // smaller: ignored
  wire.script({"{\"cursor\":50}"});                          // equal: kept
  wire.script({"{\"cursor\":51}"});
  start();
  ASSERT_TRUE(wire.wait_requests(5));
  auto r = wire.requests();
  EXPECT_TRUE(has(r[1].body, "\"cursor\":50"));
  EXPECT_TRUE(has(r[2].body, "\"cursor\":50"));
  EXPECT_TRUE(has(r[3].body, "\"cursor\":50"));
  EXPECT_TRUE(has(r[4].body, "\"cursor\":51"));

  LobbyLine out[LOBBY_RING_LINES];
  int32_t received = 0;
  EXPECT_EQ(lobby_lines_on(*s, out, 80, &received), 80);
  EXPECT_EQ(received, 81);
  EXPECT_STREQ(out[0], "line 2");
  EXPECT_STREQ(out[79], "line 81");
  EXPECT_EQ(lobby_lines_on(*s, out, 3, &received), 3);
  EXPECT_STREQ(out[0], "line 79");
  int players, bbses, chatting;
  lobby_counts_on(*s, &players, &bbses, &chatting);
  EXPECT_EQ(players * 100 + bbses * 10 + chatting, 321);
}

TEST_F(LobbyRun, HostileRepliesLeaveOnlyPrintableAsciiAndNeverBlock) {
  std::string flood = "{\"lines\":[";
  for (int i = 0; i < 10000; ++i) flood += std::string(i ? "," : "") + "\"x" + std::to_string(i) + "\"";
  flood += "]}";
  std::string dirty = "{\"lines\":[\"\x1b[2J\\u001b[31m\xb0\xdb\\u0000\x07\x7f tail\",\"";
  dirty += std::string(300, 'y') + "\"]}";
  wire.script({flood});
  wire.script({std::string("not json at all \x1b[2J")});
  wire.script({std::string("{\"lines\":\"not an array\",\"cursor\":\"x\"}")});
  wire.script({dirty});
  start();
  EXPECT_EQ(wait_received(10002), 10002);
  LobbyLine out[LOBBY_RING_LINES];
  int32_t received;
  int n = lobby_lines_on(*s, out, 80, &received);
  ASSERT_EQ(n, 80);
  EXPECT_STREQ(out[77], "x9999");
  EXPECT_STREQ(out[78], "?[2J?[31m????? tail");
  EXPECT_EQ(strlen(out[79]), 79u);
  for (int i = 0; i < n; ++i)
    for (const char* p = out[i]; *p; ++p) ASSERT_TRUE(*p >= 0x20 && *p <= 0x7E) << i;
  EXPECT_TRUE(has(wire.requests()[1].body, "\"cursor\":0"));
}

TEST_F(LobbyRun, QueueHoldsFourMessagesAndSendsThemInOrder) {
  wire.hold();
  start();
  ASSERT_TRUE(wire.wait_requests(1));
  EXPECT_FALSE(lobby_submit_on(*s, "bad`one"));
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(lobby_submit_on(*s, ("msg " + std::to_string(i)).c_str()));
  EXPECT_FALSE(lobby_submit_on(*s, "msg 5"));
  wire.release();
  ASSERT_TRUE(wire.wait_requests(5));
  auto r = wire.requests();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(op_of(r[i]), "message");
    EXPECT_TRUE(has(r[i].body, "\"text\":\"msg " + std::to_string(i) + "\",\"event\":\""));
    EXPECT_TRUE(has(r[i].body, "\"seq\":" + std::to_string(i + 1) + ","));
  }
  EXPECT_TRUE(lobby_submit_on(*s, "msg 5"));
}

TEST_F(LobbyRun, A403EndsTheThreadAfterOneLeave) {
  // A hub that refuses the board refuses its "leave" too.
  wire.script({std::string("{\"ok\":false,\"error\":\"BBS denied\"}"), 403});
  wire.script({std::string("{\"ok\":false,\"error\":\"BBS denied\"}"), 403});
  start();
  for (int i = 0; i < 15000 && !s->thread_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(s->thread_done);
  EXPECT_EQ(status(), "Lobby: BBS denied (HTTP 403)");
  auto r = wire.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(op_of(r[1]), "leave");
  EXPECT_FALSE(lobby_available_on(*s));
  EXPECT_FALSE(lobby_submit_on(*s, "anyone?"));
  EXPECT_FALSE(lobby_start_on(*s, "Ann"));  // once per process: still not running
}

TEST_F(LobbyRun, RefusalsAndSilenceSetTheStatusText) {
  wire.script({std::string(""), 500});
  wire.script({std::nullopt});
  wire.script({std::string("{\"players\":4}")});
  wire.script({std::string("{\"error\":\"" + std::string(70, 'e') + "\"}"), 429});
  wire.hold();
  start();
  ASSERT_TRUE(wire.wait_requests(1));
  step();
  EXPECT_EQ(status(), "Lobby: refused (HTTP 500)");
  step();
  EXPECT_EQ(status(), "The lobby is not answering.");
  step();
  EXPECT_EQ(status(), "");
  step();
  EXPECT_EQ(status(), "Lobby: refused (HTTP 429)");  // an error too long to read counts as none
  char reply[LOBBY_REPLY_SIZE];
  {
    std::lock_guard<std::mutex> g(s->lock);
    memcpy(reply, s->reply, sizeof reply);
  }
  EXPECT_EQ(std::string(reply), "{\"error\":\"" + std::string(70, 'e') + "\"}");
  wire.release();
  int players;
  lobby_counts_on(*s, &players, nullptr, nullptr);
  EXPECT_EQ(players, 4);
}

TEST_F(LobbyRun, TickerShowsTheNewestChatLineForLessThan300Seconds) {
  wire.script({std::string("{\"lines\":[\"Old @ B [kerluglint]: old\",\"Bo @ B [kerluglint]: hi\","
                           "\"[Lobby] Cy joined\",\"[Mail] for you\",\" indented\"]}")});
  start();
  ASSERT_EQ(wait_received(5), 5);
  int64_t arrived = wire.wall;
  char text[96];
  wire.wall = arrived + 299;
  ASSERT_TRUE(lobby_ticker_line_on(*s, text, sizeof text));
  EXPECT_STREQ(text, "Bo @ B [kerluglint]: hi");
  ASSERT_TRUE(lobby_ticker_line_on(*s, text, 8));
  EXPECT_STREQ(text, "Bo @ B ");
  wire.wall = arrived + 300;
  EXPECT_FALSE(lobby_ticker_line_on(*s, text, sizeof text));
}

TEST_F(LobbyRun, StopDropsQueuedMessagesAndStillLeaves) {
  wire.hold();
  start();
  ASSERT_TRUE(wire.wait_requests(1));
  EXPECT_TRUE(lobby_submit_on(*s, "one"));
  EXPECT_TRUE(lobby_submit_on(*s, "two"));
  lobby_stop_on(*s);  // the held poll is cancelled, then the thread leaves
  ASSERT_TRUE(s->thread_done);
  auto r = wire.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(op_of(r[1]), "leave");
  EXPECT_TRUE(r[1].leaving);
  EXPECT_TRUE(has(r[1].body, "\"seq\":2,"));
  EXPECT_FALSE(s->thread->joinable());  // joined
  EXPECT_FALSE(lobby_available_on(*s));
}

TEST_F(LobbyRun, StopGivesUpAfterThreeSecondsWhenTheLeaveHangs) {
  start();
  ASSERT_TRUE(wire.wait_requests(1));
  wire.hold(true);  // the "leave" is not cancelled by stop: it hangs
  auto began = std::chrono::steady_clock::now();
  lobby_stop_on(*s);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_GE(took, 2.9);
  EXPECT_FALSE(s->thread_done);
  EXPECT_FALSE(s->thread->joinable());  // let go, never left joinable at exit
  wire.release();  // the thread ends by itself
  for (int i = 0; i < 10000 && !s->thread_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(s->thread_done);
}

// Once the caller's line is gone the stop waits 1 s, not 3: it gives up
// after that many of its steps when the "leave" hangs, and the "leave" is
// never given longer than the stop still waits (nor sent once nobody waits).
class LobbyStopBudget : public ScratchDir {};

TEST_F(LobbyStopBudget, TheLeaveGetsWhatIsLeftOfTheStopsWait) {
  struct Case {
    const char* what;
    int within_ms;
    uint64_t cancel_costs_ms;  // virtual time the held poll takes to give up
    long leave_min, leave_max;  // 0, 0: no "leave" is sent
  } const cases[] = {
      {"a normal stop: the leave's own limit", LOBBY_STOP_MS, 0, LOBBY_LEAVE_MS, LOBBY_LEAVE_MS},
      {"a normal stop after a slow cancel", LOBBY_STOP_MS, 1500, 1400, 1500},
      {"the line is gone", LOBBY_STOP_LINE_GONE_MS, 0, 900, 1000},
      {"the line is gone, after a slow cancel", LOBBY_STOP_LINE_GONE_MS, 400, 500, 600},
      {"the line is gone, the cancel outlasts the wait", LOBBY_STOP_LINE_GONE_MS, 1500, 0, 0},
  };
  write_file("hub/sync.json", config_json());
  auto ended = [](LobbyWire& wire, LobbyState* s) {
    return wire.wait_for([s](const std::vector<WireRequest>&) { return s->thread_done.load(); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LobbyWire wire;
    wire.cancel_costs_ms = c.cancel_costs_ms;
    auto* s = new LobbyState;
    s->hooks = wire.hooks();
    if (c.cancel_costs_ms) wire.hold();  // the first poll hangs until the stop gives it up
    ASSERT_TRUE(lobby_start_on(*s, "Ann"));
    ASSERT_TRUE(wire.wait_requests(1));
    lobby_stop_on(*s, c.within_ms);
    ASSERT_TRUE(ended(wire, s));
    if (s->thread->joinable()) s->thread->join();
    auto r = wire.requests();
    if (c.leave_max == 0) {
      EXPECT_EQ(r.size(), 1u);
      EXPECT_FALSE(r.back().leaving);
    } else {
      ASSERT_EQ(op_of(r.back()), "leave");
      EXPECT_GE(r.back().leave_ms, c.leave_min);
      EXPECT_LE(r.back().leave_ms, c.leave_max);
    }
    delete s->thread;
    delete s;
  }

  // A "leave" that hangs: the stop gives up after its own wait, in 100 ms steps.
  for (int within : {LOBBY_STOP_LINE_GONE_MS, 250}) {
    LobbyWire wire;
    auto* s = new LobbyState;
    s->hooks = wire.hooks();
    ASSERT_TRUE(lobby_start_on(*s, "Ann"));
    ASSERT_TRUE(wire.wait_requests(1));
    wire.hold(true);
    lobby_stop_on(*s, within);
    EXPECT_EQ(wire.main_sleeps.load(), within / 100) << within;
    EXPECT_FALSE(s->thread_done);
    EXPECT_FALSE(s->thread->joinable()) << within;  // let go when the wait ran out
    wire.release();
    ASSERT_TRUE(ended(wire, s));
    auto r = wire.requests();
    EXPECT_LE(r.back().leave_ms, (long)within);
    delete s->thread;
    delete s;
  }
}

// ---- start-up checks and the unstarted lobby -----------------------------------------

class LobbyStart : public ScratchDir {};

TEST_F(LobbyStart, AnUnusableSetUpNeverSendsAnything) {
  struct Case {
    std::string config;
    const char* name;
  } cases[] = {
      {config_json(",\"chat\": false"), "Ann"},
      {config_json(",\"chat\":false"), "Ann"},
      {config_json("", "http://127.0.0.1:9", std::string(31, 's')), "Ann"},
      {config_json(",\"chat_url\":\"http://example.org/v1/chat\""), "Ann"},
      {config_json(), ""},
      {"", "Ann"},
  };
  for (const Case& c : cases) {
    if (!c.config.empty()) write_file("hub/sync.json", c.config);
    else remove("hub/sync.json");
    LobbyWire wire;
    LobbyState* s = new LobbyState;
    s->hooks = wire.hooks();
    EXPECT_FALSE(lobby_start_on(*s, c.name)) << c.config;
    EXPECT_FALSE(lobby_available_on(*s));
    EXPECT_FALSE(lobby_submit_on(*s, "hello"));
    lobby_stop_on(*s);
    EXPECT_EQ(wire.count(), 0u);
    EXPECT_EQ(s->thread, nullptr);
    delete s;
  }
}

TEST_F(LobbyStart, AChatSwitchWithASpaceBeforeTheColonKeepsTheLobbyOn) {
  write_file("hub/sync.json", config_json(",\"chat\" : false"));
  LobbyState s;
  EXPECT_TRUE(lobby_check_and_prepare_on(s, "Ann"));
}

TEST(LobbyUnstarted, AnswersEmptyValues) {
  LobbyState s;
  LobbyLine out[2];
  int32_t received = 7;
  int players = 1, bbses = 1, chatting = 1;
  char status[LOBBY_STATUS_SIZE] = "x";
  char ticker[96] = "x";
  EXPECT_FALSE(lobby_available_on(s));
  EXPECT_EQ(lobby_lines_on(s, out, 2, &received), 0);
  EXPECT_EQ(received, 0);
  lobby_counts_on(s, &players, &bbses, &chatting);
  EXPECT_EQ(players + bbses + chatting, 0);
  lobby_status_on(s, status);
  EXPECT_STREQ(status, "");
  EXPECT_FALSE(lobby_ticker_line_on(s, ticker, sizeof ticker));
  EXPECT_FALSE(lobby_submit_on(s, "hi"));
  lobby_set_chatting_on(s, true);
  lobby_stop_on(s);
}

}  // namespace

// ---- the real wire against the loopback hub ------------------------------------------------

namespace {

class LobbyOverHttp : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_TRUE(hub.start(dir_ + "/hub-state"));
    hub.set_secret(SECRET);
    write_file("hub/sync.json", config_json("", hub.base()));
    s = new LobbyState;  // the program's own clocks and HTTPS
  }
  void TearDown() override {
    lobby_stop_on(*s);
    EXPECT_TRUE(!s->thread || !s->thread->joinable());  // joined or let go, never left
    for (int i = 0; i < 5000 && s->thread && !s->thread_done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!s->thread || s->thread_done) {
      delete s->thread;
      delete s;
    }
    hub.stop();
    ScratchDir::TearDown();
  }
  bool wait_hub(size_t n) {
    for (int i = 0; i < 3000; ++i) {
      if (hub.requests().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string violations() { return read_file(dir_ + "/hub-state/chat-violations.txt"); }

  FakeHub hub;
  LobbyState* s = nullptr;
};

TEST_F(LobbyOverHttp, TheHubAcceptsEveryRequestAndAMessageComesBackAsALine) {
  ASSERT_TRUE(lobby_start_on(*s, "Ann `x"));
  ASSERT_TRUE(wait_hub(1));
  lobby_set_chatting_on(*s, true);
  ASSERT_TRUE(lobby_submit_on(*s, "hello \"all\" \\o/"));
  LobbyLine out[LOBBY_RING_LINES];
  int32_t received = 0;
  for (int i = 0; i < 3000 && received < 1; ++i) {
    lobby_lines_on(*s, out, LOBBY_RING_LINES, &received);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(received, 1);
  EXPECT_STREQ(out[0], "Ann _x @ Test \"Q\" BBS [kerluglint]: hello \"all\" \\o/");
  int players, bbses, chatting;
  lobby_counts_on(*s, &players, &bbses, &chatting);
  EXPECT_EQ(players * 100 + bbses * 10 + chatting, 111);
  lobby_stop_on(*s);
  ASSERT_TRUE(s->thread_done);
  auto r = hub.requests();
  EXPECT_EQ(r.back().line, "POST /v1/chat");
  EXPECT_TRUE(has(r.back().body, "\"op\":\"leave\""));
  EXPECT_EQ(r.back().header("User-Agent"), "KerluGLINT/1.0.0");
  EXPECT_EQ(violations(), "");
}

TEST_F(LobbyOverHttp, StopCutsAHungPollShortAndStillSaysLeave) {
  hub.script("[{\"path\":\"/v1/chat\",\"delay\":120}]");
  ASSERT_TRUE(lobby_start_on(*s, "Ann"));
  ASSERT_TRUE(wait_hub(1));
  auto began = std::chrono::steady_clock::now();
  lobby_stop_on(*s);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LT(took, 30.0);  // never the hub's two minutes
  ASSERT_TRUE(wait_hub(2));
  EXPECT_TRUE(has(hub.requests()[1].body, "\"op\":\"leave\""));
  for (int i = 0; i < 3000 && !s->thread_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(s->thread_done);
  EXPECT_EQ(violations(), "");
}

}  // namespace

namespace {

TEST_F(LobbyOverHttp, OversizedCutAndDroppedRepliesCountAsSilence) {
  s->hooks = lobby_real_hooks();
  ASSERT_TRUE(lobby_check_and_prepare_on(*s, "Ann"));
  s->initialised = true;
  hub.script(
      "[{\"path\":\"/v1/chat\",\"status\":200,\"size\":70000},"
      "{\"path\":\"/v1/chat\",\"cut\":true},"
      "{\"path\":\"/v1/chat\",\"drop\":true},"
      "{\"path\":\"/v1/chat\",\"status\":200,\"body\":\"{\\\"players\\\":2,\\\"lines\\\":[\\\"\\\\u001b[2Jok\\\"]}\"}]");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lobby_exchange_on(*s, "poll", nullptr), 0) << i;
    char st[LOBBY_STATUS_SIZE];
    lobby_status_on(*s, st);
    EXPECT_STREQ(st, "The lobby is not answering.");
  }
  EXPECT_EQ(lobby_exchange_on(*s, "poll", nullptr), 200);
  LobbyLine out[1];
  int32_t received;
  ASSERT_EQ(lobby_lines_on(*s, out, 1, &received), 1);
  EXPECT_STREQ(out[0], "?[2Jok");
  EXPECT_EQ(lobby_exchange_on(*s, "leave", nullptr), 200);
  EXPECT_EQ(violations(), "");
}

}  // namespace
