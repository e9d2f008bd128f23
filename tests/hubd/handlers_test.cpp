// The handlers through the route table: enrollment, signed uploads,
// leaderboards, and the shape of every error reply.
#include <thread>

#include "hub_fixture.h"
#include "api/signed.h"
#include "digest.h"

namespace {

constexpr int64_t MINUTE_MS = 60 * 1000;

// Each policy is checked in two steps: the enroll reply, then the first signed upload by the board
// just enrolled. Approval hands out the secret at once (201) but answers uploads with 403 until
// the board's state is set to active. Closed gives no secret, so its row stops after the error
// text.
TEST_F(HubFixture, EnrollmentPoliciesDecideWhatAnEnrolledBoardMayDo) {
  struct Case {
    EnrollPolicy policy;
    int enroll_status;
    int score_status;  // first upload after enrolling (0: no board to upload as)
    const char* error_has;
  } cases[] = {
      {EnrollPolicy::Open, 201, 200, ""},
      {EnrollPolicy::Approval, 201, 403, "awaiting the operator"},
      {EnrollPolicy::Closed, 403, 0, "enrollment is closed"},
  };
  // The boards of earlier rows stay in the database, so a counter gives each row a name of its
  // own. A repeated name would answer 409 whatever the policy.
  int n = 0;
  for (const Case& c : cases) {
    // The settings change between requests without rebuilding the hub, so the handler has to read
    // the policy from the context at the time of the request.
    ctx_.settings.enroll = c.policy;
    std::string name = "Policy " + std::to_string(++n);
    HubReply r = post("/v1/enroll/auto", "{\"bbs\":\"" + name + "\",\"game\":\"kerluglint\"}",
                      nullptr);
    ASSERT_EQ(r.status, c.enroll_status) << r.body;
    if (c.enroll_status != 201) {
      EXPECT_EQ(error_text(r), c.error_has);
      continue;
    }
    JsonObject o;
    ASSERT_TRUE(json_parse_object(r.body, &o));
    std::string secret = *o.str("secret");
    // The secret is 64 lower-case hex digits, and the same text is passed unchanged to sign() as
    // the key.
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    HubReply s = upload(name, secret, "Ann", "story", 10);
    EXPECT_EQ(s.status, c.score_status) << s.body;
    if (c.score_status == 403) {
      EXPECT_NE(error_text(s).find("BBS denied"), std::string::npos);
      EXPECT_NE(error_text(s).find(c.error_has), std::string::npos);
      // The board is approved directly in the store, as an operator would have it. The same secret
      // then works without enrolling again, and upload() makes a fresh event id, so the 200 is not
      // the answer to a repeat.
      DbError err;
      auto db = pool_->lease(&err);
      ASSERT_EQ(store_set_state(*db, name, "active", &err), 1);
      EXPECT_EQ(upload(name, secret, "Ann", "story", 10).status, 200) << "approved";
    }
  }
}

// A taken name answers 409, a name that breaks the rules 400, and a body over the size limit 413.
// Names may have 20 characters but not 21, must be plain printable text, and may not begin or end
// with a space.
TEST_F(HubFixture, BoardNamesAreCheckedAndUniqueIgnoringCase) {
  std::string a = enroll("Kerlu Online");
  std::string b = enroll("Second Board");
  EXPECT_NE(a, b) << "every board gets its own secret";
  // The names are pasted into the JSON as they stand, so a row such as Tab\\there reaches the hub
  // as a JSON escape and becomes a real tab only after parsing. The 3900-letter name still fits in
  // a body and fails on its length, while the 10000-letter one is refused for the size of the
  // body.
  struct Case {
    std::string name;
    int status;
  } cases[] = {
      {"kerlu online", 409},
      {"KERLU ONLINE", 409},
      {"", 400},
      {std::string(20, 'x'), 201},
      {std::string(21, 'x'), 400},
      {"Tab\\there", 400},
      {"Quote\\\"d", 400},
      {"Back\\\\slash", 400},
      {"Bell\\u0007", 400},
      {"Caf\\u00e9", 400},
      {" Leading", 400},
      {"Trailing ", 400},
      {std::string(3900, 'n'), 400},
      {std::string(10000, 'n'), 413},
  };
  for (const Case& c : cases) {
    HubReply r = post("/v1/enroll/auto", "{\"bbs\":\"" + c.name + "\",\"game\":\"kerluglint\"}",
                      nullptr, "198.51.100." + std::to_string(&c - cases));
    EXPECT_EQ(r.status, c.status) << c.name.substr(0, 40) << ": " << r.body;
    // The returned text is not needed here; the call is made for the checks error_text() runs on
    // the reply.
    if (c.status != 201) error_text(r);
  }
}

// The limit is counted by peer address on the test clock. With a limit of 3, the first three
// enrollments pass and the fourth answers 429.
TEST_F(HubFixture, EnrollmentsFromOneAddressAreLimitedPerHour) {
  ctx_.settings.enroll_per_hour = 3;
  for (int i = 0; i < 3; ++i) enroll("Spam " + std::to_string(i), "203.0.113.5");
  HubReply r = post("/v1/enroll/auto", "{\"bbs\":\"Spam 9\",\"game\":\"kerluglint\"}", nullptr,
                    "203.0.113.5");
  EXPECT_EQ(r.status, 429);
  error_text(r);
  enroll("Elsewhere", "203.0.113.6");  // another address is not held up
  // 61 minutes puts all three enrollments more than an hour back. The name refused above can then
  // be enrolled, which also shows that the refused try did not reserve it.
  now_ms_ += 61 * MINUTE_MS;
  enroll("Spam 9", "203.0.113.5");  // the hour has passed
}

// The first rows differ from a valid upload in one respect each, and the expected status tells
// which check answered: 401 for the signature or the clock, 403 for the board.
TEST_F(HubFixture, SignedRequestsAreRefusedUnlessBoardSignatureAndClockAllAgree) {
  std::string secret = enroll("Signer");
  std::string other = enroll("Other");
  {
    DbError err;
    auto db = pool_->lease(&err);
    ASSERT_TRUE(db);
    // The board is disabled after it received its secret, so its row below carries a correct
    // signature and fails on the board's state alone.
    ASSERT_EQ(store_set_state(*db, "Other", "disabled", &err), 1);
  }
  int64_t now_s = now_ms_.load() / 1000;
  // All rows share this event id. The three accepted ones therefore count as one event, which the
  // last check of the test relies on.
  std::string id(64, 'a');
  std::string body = score_body("Signer", "Ann", "story", 5, id);
  std::string good = sign(secret, body);
  // The same digest in capitals has the same value as a number but is refused, since signatures
  // are compared as exact text.
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // The clock may differ by 900 seconds either way, the bound included; 901 is refused. The
  // unknown board's row carries a signature made for another body and still answers 403, so the
  // board is looked up before the signature is judged.
  struct Case {
    const char* what;
    std::string body;
    // No value sends no signature header at all, while an empty string sends the header with
    // nothing in it. Both must answer 401.
    std::optional<std::string> sig;
    int status;
    const char* error_has;
  } cases[] = {
      {"no signature", body, std::nullopt, 401, "signature"},
      {"empty signature", body, std::string(), 401, "signature"},
      {"signature of another body", body, sign(secret, body + " "), 401, "bad signature"},
      {"signed with another board's key", body, sign(other, body), 401, "bad signature"},
      {"upper-case hex", body, upper, 401, "bad signature"},
      {"a prefix of the signature", body, good.substr(0, 63), 401, "bad signature"},
      {"unknown board", score_body("Nobody", "Ann", "story", 5, id), good, 403, "BBS denied"},
      {"disabled board", score_body("Other", "Ann", "story", 5, id),
       sign(other, score_body("Other", "Ann", "story", 5, id)), 403, "BBS denied"},
      {"timestamp 901 s early", score_body("Signer", "Ann", "story", 5, id, now_s - 901),
       sign(secret, score_body("Signer", "Ann", "story", 5, id, now_s - 901)), 401, "clock"},
      {"timestamp 901 s late", score_body("Signer", "Ann", "story", 5, id, now_s + 901),
       sign(secret, score_body("Signer", "Ann", "story", 5, id, now_s + 901)), 401, "clock"},
      {"timestamp 900 s early", score_body("Signer", "Ann", "story", 5, id, now_s - 900),
       sign(secret, score_body("Signer", "Ann", "story", 5, id, now_s - 900)), 200, ""},
      {"timestamp 900 s late", score_body("Signer", "Ann", "story", 6, id, now_s + 900),
       sign(secret, score_body("Signer", "Ann", "story", 6, id, now_s + 900)), 200, ""},
      {"the exact body", body, good, 200, ""},
  };
  for (const Case& c : cases) {
    HubReply r = post("/v1/score", c.body, c.sig ? &*c.sig : nullptr);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (c.status != 200) {
      std::string e = error_text(r);
      EXPECT_NE(e.find(c.error_has), std::string::npos) << c.what << ": " << e;
    } else {
      // The second and third accepted rows repeat an event already stored, one of them with score
      // 6 in place of 5. They get the same reply as the first, so a door that sends again can't
      // tell and needn't care.
      EXPECT_EQ(r.body, "{\"ok\":true}") << c.what;
    }
  }
  EXPECT_EQ(stored_scores(), 1) << "only one event id was ever accepted";
}

// An empty allow list admits any peer, and a block entry wins over an allow entry that covers the
// same address. A bare address stands for that one host, as /32 does for IPv4.
TEST_F(HubFixture, AddressListsAreCheckedAgainstThePeer) {
  std::string secret = enroll("Fenced");
  struct Case {
    const char* allow;
    const char* block;
    const char* peer;
    int status;
  } cases[] = {
      {"", "", "192.0.2.10", 200},
      {"192.0.2.0/24", "", "192.0.2.10", 200},
      {"192.0.2.0/24", "", "192.0.3.10", 403},
      {"", "192.0.2.10", "192.0.2.10", 403},
      {"192.0.2.0/24", "192.0.2.10/32", "192.0.2.10", 403},
      {"192.0.2.0/24", "192.0.2.10/32", "192.0.2.11", 200},
      {"2001:db8::/32", "", "2001:db8::1", 200},
      {"2001:db8::/32", "", "192.0.2.10", 403},
      {"0.0.0.0/0", "", "198.51.100.7", 200},
  };
  for (const Case& c : cases) {
    DbError err;
    {
      auto db = pool_->lease(&err);
      // store_set_ips takes pointers to strings, so the literals need named copies that live until
      // the call returns.
      std::string allow = c.allow, block = c.block;
      ASSERT_EQ(store_set_ips(*db, "Fenced", &allow, &block, &err), 1);
    }
    // The event id is the same in all rows. Repeats of an accepted upload also answer 200, so the
    // status depends on the address lists and not on whether the score is new.
    std::string body = score_body("Fenced", "Ann", "story", 5, std::string(64, 'b'));
    std::string sig = sign(secret, body);
    HubReply r = post("/v1/score", body, &sig, c.peer);
    EXPECT_EQ(r.status, c.status) << c.allow << " / " << c.block << " / " << c.peer;
    if (r.status == 403) {
      EXPECT_NE(error_text(r).find("BBS denied"), std::string::npos);
    }
  }
}

// One member at a time of a valid body is replaced with raw JSON, so a refusal can be traced to
// that member. Wrong types, values out of range and wrong letter case answer 400; a value that
// makes the body too large answers 413.
TEST_F(HubFixture, ScoreFieldsFollowTheDoorsRules) {
  std::string secret = enroll("Fields");
  std::string ok_id(64, 'c');
  // Builds a valid body and swaps the text of one value, quotes included, for raw. Working on the
  // text lets a row send what score_body() can't write, such as null or 1.5.
  auto body_with = [&](const std::string& member, const std::string& raw) {
    std::string b = score_body("Fields", "Ann", "story", 5, ok_id);
    size_t k = b.find("\"" + member + "\":");
    // The 3 covers the two quotes and the colon around the name. For score that is 5 + 3 = 8
    // characters, so start lands on the first character of the value.
    size_t start = k + member.size() + 3;
    // A quoted value ends just past its closing quote, a bare one at the next comma or brace. This
    // holds because none of the string values in the base body contains an escaped quote.
    size_t end = b[start] == '"' ? b.find('"', start + 1) + 1 : b.find_first_of(",}", start);
    return b.substr(0, start) + raw + b.substr(end);
  };
  // Bounds are tested on both sides: 32 and 33 letters for a player, 100000000 and 100000001 for a
  // score. The 20-digit score does not fit in 64 bits, and 1.0e9 is a whole number but not written
  // as an integer, so both are refused.
  struct Case {
    std::string member, raw;
    int status;
  } cases[] = {
      {"player", "\"" + std::string(32, 'p') + "\"", 200},
      {"player", "\"" + std::string(33, 'p') + "\"", 400},
      {"player", "\"" + std::string(3800, 'p') + "\"", 400},
      {"player", "\"" + std::string(10000, 'p') + "\"", 413},
      {"player", "\"\"", 400},
      {"player", "\"   \"", 400},
      {"player", "\"Ann\\u0001\"", 400},
      {"player", "\"Ann\\n\"", 400},
      {"player", "\"Ren\\u00e9\"", 400},
      {"player", "42", 400},
      {"player", "null", 400},
      {"mode", "\"arcade\"", 400},
      {"mode", "\"Story\"", 400},
      {"mode", "1", 400},
      {"score", "0", 200},
      {"score", "100000000", 200},
      {"score", "100000001", 400},
      {"score", "-1", 400},
      {"score", "1.5", 400},
      {"score", "\"5\"", 400},
      {"score", "true", 400},
      {"score", "99999999999999999999", 400},
      {"event_id", "\"" + std::string(63, 'c') + "\"", 400},
      {"event_id", "\"" + std::string(64, 'C') + "\"", 400},
      {"event_id", "7", 400},
      {"game", "\"othergame\"", 400},
      {"game", "[]", 400},
      {"timestamp", "\"now\"", 400},
      {"timestamp", "1.0e9", 400},
  };
  for (const Case& c : cases) {
    std::string b = body_with(c.member, c.raw);
    // The signature is made after the swap. Signed earlier it would not match, and all the rows
    // would answer 401 before a field was looked at.
    std::string sig = sign(secret, b);
    HubReply r = post("/v1/score", b, &sig);
    EXPECT_EQ(r.status, c.status) << c.member << " = " << c.raw.substr(0, 40) << ": " << r.body;
    if (c.status != 200) error_text(r);
  }
}

// Text that is not one valid object, or lacks a member or has it in the wrong type, answers 400.
// Size is judged before syntax: a megabyte of opening braces answers 413, not 400.
TEST_F(HubFixture, MalformedAndOversizedBodiesGetTheirOwnErrors) {
  std::string secret = enroll("Bodies");
  std::string big = score_body("Bodies", "Ann", "story", 5, std::string(64, 'd'));
  // The padding goes in before the closing brace, so the body remains valid JSON and is refused
  // for its size alone.
  big.insert(big.size() - 1, ",\"pad\":\"" + std::string(4096, 'x') + "\"");
  // The row with a zero byte gives its length of 17, as a string built from the literal alone
  // would end at that byte and test a different body.
  struct Case {
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      {"/v1/score", "", 400},
      {"/v1/score", "{", 400},
      {"/v1/score", "[]", 400},
      {"/v1/score", "{\"bbs\":\"Bodies\"} trailing", 400},
      {"/v1/score", "{\"bbs\":\"Bodies\",\"bbs\":\"Bodies\"}", 400},
      {"/v1/score", "{\"bbs\":7}", 400},
      {"/v1/score", std::string("{\"bbs\":\"Bo\0dies\"}", 17), 400},
      {"/v1/score", big, 413},
      {"/v1/score", std::string(1 << 20, '{'), 413},
      {"/v1/enroll/auto", "{\"bbs\":\"X\"}", 400},
      {"/v1/enroll/auto", "nonsense", 400},
      {"/v1/enroll/auto", std::string(5000, ' '), 413},
  };
  for (const Case& c : cases) {
    std::string sig = sign(secret, c.body);
    HubReply r = post(c.path, c.body, &sig);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.substr(0, 40);
    error_text(r);
  }
}

// An event id counts once, however often it arrives and whatever score a repeat carries. Repeats
// answer 200 so that a door can send again after a lost reply.
TEST_F(HubFixture, RepeatedUploadsAreCountedOnceAlsoWhenTheyArriveTogether) {
  std::string secret = enroll("Twice");
  std::string id(64, 'e');
  EXPECT_EQ(upload("Twice", secret, "Ann", "gauntlet", 50, id).status, 200);
  EXPECT_EQ(upload("Twice", secret, "Ann", "gauntlet", 50, id).status, 200);
  EXPECT_EQ(stored_scores(), 1);
  // A repeat carrying another score changes nothing either: the first wins.
  EXPECT_EQ(upload("Twice", secret, "Ann", "gauntlet", 90, id).status, 200);
  EXPECT_EQ(board("gauntlet"), std::vector<std::string>{"Twice/Ann/50"});

  // Several workers receiving the same uploads at the same moment.
  constexpr int EVENTS = 40, WORKERS = 4;
  std::vector<std::string> bodies;
  // The players take turns and the scores rise: upload 0 is Bob0 with 100, upload 5 is Bob0 again
  // with 105, upload 39 is Bob4 with 139. Hashing a seed gives each upload a distinct id of 64 hex
  // digits.
  for (int i = 0; i < EVENTS; ++i) {
    std::string seed = "together " + std::to_string(i);
    bodies.push_back(score_body("Twice", "Bob" + std::to_string(i % 5), "story", 100 + i,
                                sha256_hex(seed.data(), seed.size()).text));
  }
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < WORKERS; ++w)
    workers.emplace_back([&] {
      // The workers wait for one another here so that their requests overlap. Without this the
      // first thread could finish its list before the last one starts, and no two copies would
      // meet.
      ready.fetch_add(1);
      while (ready.load() < WORKERS) std::this_thread::yield();
      // Each worker sends the whole list, making 160 requests for 40 events. A worker that loses
      // the race for an id must still get 200, never a database error.
      for (auto& b : bodies) {
        std::string sig = sign(secret, b);
        if (post("/v1/score", b, &sig).status != 200) failures.fetch_add(1);
      }
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The 1 is the gauntlet score stored at the start of the test.
  EXPECT_EQ(stored_scores(), 1 + EVENTS);
  // Each of the five players' best is their last (highest) upload.
  std::vector<std::string> want;
  // The last round is uploads 35 to 39, so player p ends at 135 + p. Counting down from 4 gives
  // the order of the board, from Bob4 with 139 to Bob0 with 135.
  for (int p = 4; p >= 0; --p)
    want.push_back("Twice/Bob" + std::to_string(p) + "/" + std::to_string(100 + 35 + p));
  EXPECT_EQ(board("story"), want);
}

// Ranking is by a player's best score, and equal scores by who reached them first. A player is a
// name, ignoring case, on one board. The row shows the spelling used in the best upload, hence ANN
// and not Ann.
TEST_F(HubFixture, LeaderboardsRankByTheRulesOfEachMode) {
  std::string a = enroll("Alpha");
  std::string b = enroll("Beta");
  // Story: each player's highest career total; the same name in another
  // case is the same player, on another board another player.
  upload("Alpha", a, "Ann", "story", 100);
  upload("Alpha", a, "ANN", "story", 300);
  upload("Alpha", a, "ann", "story", 200);
  upload("Beta", b, "Ann", "story", 250);
  // Ties: who reached the score first ranks first.
  upload("Beta", b, "Cid", "story", 300);
  // The clock moves so that Dee reaches 300 later than Cid. ANN and Cid reach it at the same clock
  // value, and there the order of the uploads is expected.
  now_ms_ += 1000;
  upload("Alpha", a, "Dee", "story", 300);
  EXPECT_EQ(board("story"), (std::vector<std::string>{"Alpha/ANN/300", "Beta/Cid/300",
                                                      "Alpha/Dee/300", "Beta/Ann/250"}));
  // Gauntlet: the best run, later worse runs change nothing.
  upload("Alpha", a, "Ann", "gauntlet", 70);
  upload("Alpha", a, "Ann", "gauntlet", 20);
  upload("Beta", b, "Eve", "gauntlet", 70);
  EXPECT_EQ(board("gauntlet"), (std::vector<std::string>{"Alpha/Ann/70", "Beta/Eve/70"}));
  // A tie with one's own best does not move a player behind someone who
  // reached it later.
  upload("Alpha", a, "Ann", "gauntlet", 70);
  EXPECT_EQ(board("gauntlet"), (std::vector<std::string>{"Alpha/Ann/70", "Beta/Eve/70"}));
}

TEST_F(HubFixture, TheDailyBoardIsTheCurrentUtcDayAndEmptiesAtMidnight) {
  std::string a = enroll("Daily");
  // Noon plus twelve hours is midnight, and one second less is the last second of the same UTC
  // day.
  const int64_t last_second = TEST_NOON_MS + 12 * 3600 * 1000 - 1000;  // 23:59:59
  now_ms_ = last_second;
  upload("Daily", a, "Ann", "daily", 500);
  upload("Daily", a, "Bob", "daily", 400);
  upload("Daily", a, "Ann", "daily", 450);
  EXPECT_EQ(board("daily"), (std::vector<std::string>{"Daily/Ann/500", "Daily/Bob/400"}));
  HubReply r = get("/v1/leaderboard?game=kerluglint&mode=daily");
  // The day is one number made of year, month and day, so 2027-01-05 reads 20270105.
  EXPECT_NE(r.body.find("\"day\":20270105"), std::string::npos) << r.body;
  now_ms_ = last_second + 1000;  // 00:00:00 the next day
  EXPECT_EQ(board("daily"), std::vector<std::string>{});
  // Bob's 10 is listed although he had 400 a second earlier, since the best score is taken within
  // the day.
  upload("Daily", a, "Bob", "daily", 10);
  EXPECT_EQ(board("daily"), std::vector<std::string>{"Daily/Bob/10"});
  // The earlier day is kept (a clock back over midnight shows it again).
  now_ms_ = last_second;
  EXPECT_EQ(board("daily"), (std::vector<std::string>{"Daily/Ann/500", "Daily/Bob/400"}));
  // The day's board is not the story's.
  EXPECT_EQ(board("story"), std::vector<std::string>{});
}

// A missing parameter, an unknown game or mode and a broken percent escape all answer 404, as for
// a board that does not exist.
TEST_F(HubFixture, UnknownBoardsAndRoutesAre404) {
  const char* targets[] = {
      "/v1/leaderboard?game=kerluglint&mode=arcade",
      "/v1/leaderboard?game=other&mode=story",
      "/v1/leaderboard?game=kerluglint",
      "/v1/leaderboard?mode=story",
      "/v1/leaderboard",
      "/v1/leaderboard?game=kerluglint&mode=story%",
      "/v1/nothing",
      "/",
  };
  for (const char* t : targets) {
    HubReply r = get(t);
    EXPECT_EQ(r.status, 404) << t;
    error_text(r);
  }
  // Percent-encoded values read as the same board.
  EXPECT_EQ(get("/v1/leaderboard?game=kerlu%67lint&mode=st%6Fry").status, 200);
  // The path exists but takes POST, so the answer is 405 and not 404.
  HubReply wrong_method = get("/v1/score");
  EXPECT_EQ(wrong_method.status, 405);
  error_text(wrong_method);
}

// Boards are served from memory until an upload through this hub changes them or they reach the
// age BoardCache::CACHE_MS. A write by another process is not noticed before that age.
TEST_F(HubFixture, ABoardReadFromMemoryShowsLocalWritesAtOnceAndOthersWithinASecond) {
  std::string a = enroll("Cached");
  upload("Cached", a, "Ann", "story", 10);
  EXPECT_EQ(board("story"), std::vector<std::string>{"Cached/Ann/10"});
  upload("Cached", a, "Ann", "story", 20);
  EXPECT_EQ(board("story"), std::vector<std::string>{"Cached/Ann/20"}) << "a local write";
  // Another hub process writes straight to the database.
  {
    DbError err;
    // A connection of its own, used without the handlers, stands for the other process: the row is
    // stored, but nothing tells the cache.
    auto db = db_connect(db_url_, &err);
    ScoreUpload up;
    up.board_id = store_find_board(*db, "Cached", &err)->id;
    up.event_id = std::string(64, 'f');
    up.game = "kerluglint";
    up.mode = "story";
    up.player = "Zed";
    up.score = 99;
    up.received_ms = now_ms_;
    ASSERT_EQ(store_record_score(*db, up, &err), ScoreOutcome::Stored);
  }
  EXPECT_EQ(board("story"), std::vector<std::string>{"Cached/Ann/20"}) << "served from memory";
  // A local upload to another mode leaves this board in memory.
  upload("Cached", a, "Bob", "gauntlet", 5);
  EXPECT_EQ(board("story"), std::vector<std::string>{"Cached/Ann/20"}) << "still from memory";
  EXPECT_EQ(board("gauntlet"), std::vector<std::string>{"Cached/Bob/5"});
  // The clock has not moved since the board was read, so its age is now exactly CACHE_MS. That
  // must already count as too old.
  now_ms_ += BoardCache::CACHE_MS;
  EXPECT_EQ(board("story"), (std::vector<std::string>{"Cached/Zed/99", "Cached/Ann/20"}));
}

TEST_F(HubFixture, LeaderboardRowsAreCappedAndReadableByTheDoor) {
  std::string a = enroll("Many");
  // With 40 players and a limit of 25, the rows kept are the scores 1000 down to 976.
  ctx_.settings.board_rows = 25;
  for (int i = 0; i < 40; ++i)
    upload("Many", a, "P\"\\" + std::to_string(i), "gauntlet", 1000 - i);
  HubReply r = get("/v1/leaderboard?game=kerluglint&mode=gauntlet");
  JsonObject o;
  ASSERT_TRUE(json_parse_object(r.body, &o)) << r.body.substr(0, 200);
  EXPECT_EQ(*o.str("game"), "kerluglint");
  EXPECT_EQ(*o.str("mode"), "gauntlet");
  size_t rows = 0;
  for (size_t p = r.body.find("\"rank\":"); p != std::string::npos; p = r.body.find("\"rank\":", p + 1))
    ++rows;
  EXPECT_EQ(rows, 25u);
  EXPECT_NE(r.body.find("\"player\":\"P\\\"\\\\0\""), std::string::npos) << "names escaped";
}

TEST_F(HubFixture, HealthAndMetricsReportTheLeague) {
  std::string a = enroll("Counted");
  upload("Counted", a, "Ann", "story", 10);
  upload("Counted", a, "Bob", "story", 10);
  // Requests sent through post() and get() are not counted by themselves, so the test records two
  // by hand. Times go in as milliseconds and come out as seconds. The buckets add up: 3 ms is
  // within 0.005 s, and both 3 ms and 30 ms are within 0.05 s, giving 1 and 2.
  ctx_.metrics.record("score", 200, 3.0);
  ctx_.metrics.record("score", 401, 30.0);
  EXPECT_EQ(get("/healthz").status, 200);
  HubReply m = get("/metrics");
  EXPECT_EQ(m.status, 200);
  // rfind from position 0 tests for a prefix, so a charset after the type is accepted.
  EXPECT_EQ(m.content_type.rfind("text/plain", 0), 0u);
  for (const char* line : {"kerluglint_hub_boards 1\n", "kerluglint_hub_players 2\n",
                           "kerluglint_hub_scores 2\n",
                           "kerluglint_hub_requests_total{route=\"score\",status=\"401\"} 1\n",
                           "kerluglint_hub_request_seconds_bucket{le=\"0.005\"} 1\n",
                           "kerluglint_hub_request_seconds_bucket{le=\"0.05\"} 2\n",
                           "kerluglint_hub_request_seconds_count 2\n"})
    EXPECT_NE(m.body.find(line), std::string::npos) << line << m.body;
}

// Texts of different lengths are unequal even when one begins with the other, as with abc and ab
// or with an empty text.
TEST(SignedCompare, EqualityIsExactOverTheWholeText) {
  EXPECT_TRUE(equal_constant_time("abc", "abc"));
  EXPECT_FALSE(equal_constant_time("abc", "abd"));
  EXPECT_FALSE(equal_constant_time("abc", "ab"));
  EXPECT_FALSE(equal_constant_time("", "a"));
}

}  // namespace
