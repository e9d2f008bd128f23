// The lobby through the hub's route table on a test clock over a fresh SQLite
// file. Requests are built by the door's own body builder and signed with the
// board's secret; replies are read with the door's own JSON readers, so what
// is tested here is what a door sends and sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "digest.h"
#include "hub_fixture.h"
#include "json.h"
#include "lobby_local.h"

namespace {

struct Seen {
  long status = 0;
  std::string error;
  int64_t players = -1, bbses = -1, chatting = -1, cursor = -1;
  std::vector<std::string> lines;
  bool has(const std::string& part) const {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }
};

// One door session: its board, caller and counters, kept as the door keeps
// them.
struct Door {
  HubFixture* hub = nullptr;
  HubConfig config{};
  std::string player, session, token;
  int64_t seq = 0, cursor = 0;
  bool chatting = true;
  std::vector<std::string> ring;  // every line received, in order
};

class Lobby : public HubFixture {
 protected:
  std::map<std::string, std::string> secrets_;

  void SetUp() override {
    HubFixture::SetUp();
    for (const char* b : {"Alpha BBS", "Beta BBS"}) secrets_[b] = enroll(b);
  }

  Door door(const std::string& board, const std::string& player, bool chatting = true) {
    Door d;
    d.hub = this;
    snprintf(d.config.bbs, sizeof d.config.bbs, "%s", board.c_str());
    snprintf(d.config.secret, sizeof d.config.secret, "%s", secrets_[board].c_str());
    d.player = player;
    d.session = short_id(player.c_str()).text;
    d.token = caller_token(d.config.secret, player.c_str()).text;
    d.chatting = chatting;
    return d;
  }

  HubReply send_raw(Door& d, const std::string& op, const char* text, int64_t seq) {
    char body[1200];
    EXPECT_TRUE(lobby_build_body(d.config, d.session.c_str(), op.c_str(), seq,
                                 now_ms_.load() / 1000, d.player.c_str(), d.token.c_str(),
                                 d.chatting, d.cursor, text, body, sizeof body));
    const std::string sig = sign(d.config.secret, body);
    return post("/v1/chat", body, &sig);
  }

  static void keep_line(void* context, const char* element) {
    static_cast<std::vector<std::string>*>(context)->push_back(element);
  }

  Seen read(Door& d, const HubReply& r) {
    Seen s;
    s.status = r.status;
    if (r.status != 200) {
      s.error = error_text(r);
      return s;
    }
    const char* body = r.body.c_str();
    json_get_int(body, "players", &s.players);
    json_get_int(body, "bbses", &s.bbses);
    json_get_int(body, "chatting", &s.chatting);
    json_get_int(body, "cursor", &s.cursor);
    json_scan_strings(body, "lines", keep_line, &s.lines);
    if (s.cursor >= d.cursor) d.cursor = s.cursor;
    for (const std::string& l : s.lines) {
      EXPECT_LE(l.size(), CHAT_LINE_MAX) << l;
      EXPECT_FALSE(l.empty());
      for (char c : l) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << l;
      d.ring.push_back(l);
    }
    return s;
  }

  Seen exchange(Door& d, const std::string& op, const char* text = nullptr) {
    return read(d, send_raw(d, op, text, ++d.seq));
  }
  Seen poll(Door& d) { return exchange(d, "poll"); }
  Seen say(Door& d, const std::string& text) { return exchange(d, "message", text.c_str()); }

  void advance(int64_t ms) { now_ms_ += ms; }

  int64_t board_id(const std::string& name) {
    DbError err;
    auto db = pool_->lease(&err);
    auto b = store_find_board(*db, name, &err);
    EXPECT_TRUE(b.has_value()) << name;
    return b ? b->id : 0;
  }
  template <typename Fn>
  void operator_does(Fn fn) {
    DbError err;
    auto db = pool_->lease(&err);
    ASSERT_TRUE(db);
    EXPECT_EQ(fn(*db, &err), 1) << err.message;
  }
};

// ---- presence and counts -------------------------------------------------------------

TEST_F(Lobby, PresenceLastsUntilLeaveOrFortyFiveQuietSecondsAndACallerOnTwoNodesCountsOnce) {
  // Two nodes of one board: two sessions, one caller.
  Door ann1 = door("Alpha BBS", "Ann"), ann2 = door("Alpha BBS", "Ann", false);
  Door bob = door("Beta BBS", "Bob", false), cat = door("Alpha BBS", "Cat", false);
  struct Step {
    int64_t advance_ms;
    std::vector<Door*> polling;
    Door* leaving;
    int64_t players, bbses, chatting;  // what the last poller is told
    const char* notice;                // a line everyone present then sees, or null
  };
  const Step steps[] = {
      {0, {&ann1, &ann2, &bob, &cat}, nullptr, 3, 2, 1, "[Lobby] Ann @ Alpha BBS enters the lobby."},
      {30000, {&ann1, &bob, &cat}, nullptr, 3, 2, 1, nullptr},       // ann2 quiet for 32 s: still here
      {20000, {&ann1, &bob, &cat}, nullptr, 3, 2, 1, nullptr},       // ann2 gone, Ann still here
      {0, {&bob}, &cat, 2, 2, 1, nullptr},                           // Cat says goodbye
      {30000, {&bob}, nullptr, 2, 2, 1, nullptr},                    // Ann quiet for 33 s
      {16000, {&bob}, nullptr, 1, 1, 0, "[Lobby] Ann @ Alpha BBS dropped off."},  // 50 s
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    advance(s.advance_ms);
    if (s.leaving) {
      EXPECT_EQ(exchange(*s.leaving, "leave").status, 200);
    }
    // Each process recounts at most once a second: the last poller comes
    // once the counts the earlier ones left are past their lifetime.
    for (size_t k = 0; k + 1 < s.polling.size(); ++k) poll(*s.polling[k]);
    advance(CHAT_COUNTS_MS);
    const Seen last = poll(*s.polling.back());
    ASSERT_EQ(last.status, 200) << last.error;
    EXPECT_EQ(last.players, s.players);
    EXPECT_EQ(last.bbses, s.bbses);
    EXPECT_EQ(last.chatting, s.chatting);
    if (s.notice) {
      EXPECT_TRUE(last.has(s.notice)) << last.all();
    }
  }
  EXPECT_EQ(std::count(bob.ring.begin(), bob.ring.end(), "[Lobby] Ann @ Alpha BBS dropped off."), 1)
      << "one notice for the caller, not one per node";
}

TEST_F(Lobby, CountsAreRecountedAtMostOnceASecondAlsoAfterTheProcesssOwnChanges) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob", false);
  Door cat = door("Alpha BBS", "Cat");
  const Seen first = poll(ann);
  EXPECT_EQ((std::vector<int64_t>{first.players, first.bbses, first.chatting}),
            (std::vector<int64_t>{1, 1, 1}));
  advance(CHAT_COUNTS_MS);
  const Seen recounted = poll(bob);  // the counts are a second old: Bob's join is counted
  EXPECT_EQ((std::vector<int64_t>{recounted.players, recounted.bbses, recounted.chatting}),
            (std::vector<int64_t>{2, 2, 1}));
  advance(CHAT_COUNTS_MS - 1);
  const Seen within = poll(cat);  // a second change within that second: no recount
  EXPECT_EQ((std::vector<int64_t>{within.players, within.bbses, within.chatting}),
            (std::vector<int64_t>{2, 2, 1}));
  EXPECT_TRUE(within.has("[Lobby] Cat @ Alpha BBS enters the lobby.")) << within.all();
  advance(1);
  const Seen after = poll(bob);  // the second is over: Cat is counted
  EXPECT_EQ((std::vector<int64_t>{after.players, after.bbses, after.chatting}),
            (std::vector<int64_t>{3, 2, 2}));
}

TEST_F(Lobby, EnteringAndLeavingTheLobbyScreenIsAnnouncedToEveryone) {
  Door ann = door("Alpha BBS", "Ann", false), bob = door("Beta BBS", "Bob", false);
  poll(ann);
  poll(bob);
  ann.chatting = true;
  poll(ann);
  ann.chatting = false;
  poll(ann);
  const Seen seen = poll(bob);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"[Lobby] Ann @ Alpha BBS enters the lobby.",
                                                  "[Lobby] Ann @ Alpha BBS leaves the lobby."}));
}

// ---- lines, cursor, backlog ----------------------------------------------------------

TEST_F(Lobby, AFirstPollGetsTheLastTwentyPublicLinesAndTheCursorPagesByFifty) {
  // Early came when the room had no line yet: its cursor stays 0, and every
  // line since is news to it, not a backlog.
  Door early = door("Beta BBS", "Early", false);
  EXPECT_EQ(poll(early).cursor, 0);
  Door ann = door("Alpha BBS", "Ann");
  poll(ann);
  for (int i = 1; i <= 30; ++i) {
    advance(1000);
    ASSERT_EQ(say(ann, "line " + std::to_string(i)).status, 200);
  }
  Door bob = door("Beta BBS", "Bob", false);
  const Seen first = poll(bob);
  ASSERT_EQ(first.lines.size(), 20u) << first.all();
  EXPECT_EQ(first.lines.front(), "Ann @ Alpha BBS [kerluglint]: line 11");
  EXPECT_EQ(first.lines.back(), "Ann @ Alpha BBS [kerluglint]: line 30");
  const int64_t newest = first.cursor;
  const Seen news = poll(early);
  ASSERT_EQ(news.lines.size(), 31u) << news.all();
  EXPECT_EQ(news.lines.front(), "[Lobby] Ann @ Alpha BBS enters the lobby.");
  EXPECT_EQ(news.cursor, newest);
  const Seen quiet = poll(bob);
  EXPECT_TRUE(quiet.lines.empty()) << quiet.all();
  EXPECT_EQ(quiet.cursor, newest) << "no lines: the newest id";

  // Two speakers taking turns keep within the flood limit, and Bob's
  // session within its 45 s.
  Door cat = door("Alpha BBS", "Cat");
  poll(cat);
  poll(bob);
  for (int i = 1; i <= 60; ++i) {
    advance(500);
    ASSERT_EQ(say(i % 2 ? ann : cat, "more " + std::to_string(i)).status, 200);
  }
  const Seen page1 = poll(bob), page2 = poll(bob);
  ASSERT_EQ(page1.lines.size(), 50u);
  EXPECT_EQ(page1.lines.front(), "Ann @ Alpha BBS [kerluglint]: more 1");
  EXPECT_EQ(page1.lines.back(), "Cat @ Alpha BBS [kerluglint]: more 50");
  ASSERT_EQ(page2.lines.size(), 10u);
  EXPECT_EQ(page2.lines.back(), "Cat @ Alpha BBS [kerluglint]: more 60");
  EXPECT_LT(page1.cursor, page2.cursor) << "a full page's cursor is its last line";
  EXPECT_GT(page1.cursor, newest);
  // Lines Bob may not see (Ann's private answers) only move his cursor on.
  advance(2000);
  const Seen help = say(ann, "/help");
  ASSERT_GT(help.lines.size(), 1u);
  const Seen after = poll(bob);
  EXPECT_TRUE(after.lines.empty()) << after.all();
  EXPECT_EQ(after.cursor, help.cursor);
  EXPECT_GT(after.cursor, page2.cursor);
}

TEST_F(Lobby, LongTextWrapsIntoContinuationLinesThatBeginWithASpace) {
  struct Case {
    std::string text;
    size_t lines;
  };
  const std::string prefix = "Ann @ Alpha BBS [kerluglint]: ";
  const Case cases[] = {
      {"hello", 1},
      {std::string(79 - prefix.size(), 'x'), 1},  // exactly a line
      {std::string(80 - prefix.size(), 'x'), 2},  // one character over: cut hard
      {"the quick brown fox jumps over the lazy dog and keeps on running far across the "
       "wide green fields until the sun goes down over the hills",
       3},
      {std::string(160, 'y'), 3},
  };
  Door ann = door("Alpha BBS", "Ann");
  poll(ann);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    advance(2000);
    const Seen s = say(ann, c.text);
    ASSERT_EQ(s.lines.size(), c.lines) << s.all();
    auto no_spaces = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    std::string joined;
    for (size_t i = 0; i < s.lines.size(); ++i) {
      if (i) {
        EXPECT_EQ(s.lines[i][0], ' ') << s.lines[i];
      }
      joined += s.lines[i];
      // Where the text has spaces the break falls on one: no word is split.
      const std::string& l = s.lines[i];
      const std::string last_word = l.substr(l.rfind(' ') + 1);
      if (c.text.find(' ') != std::string::npos) {
        EXPECT_NE((" " + c.text + " ").find(" " + last_word + " "), std::string::npos) << l;
      }
    }
    EXPECT_EQ(no_spaces(joined), no_spaces(prefix + c.text)) << "nothing lost or added";
  }
  const std::vector<std::string> pieces = chat_wrap("a\tb\x01\xff");
  EXPECT_EQ(pieces, (std::vector<std::string>{"a?b??"})) << "only printable ASCII leaves";
}

// ---- the commands ------------------------------------------------------------------------

TEST_F(Lobby, EachCommandReachesOnlyWhomItShould) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob"), cat = door("Beta BBS", "Cat");
  Door twin = door("Beta BBS", "Ann");  // the same name on another board
  for (Door* d : {&ann, &bob, &cat, &twin}) poll(*d);
  for (Door* d : {&ann, &bob, &cat, &twin}) poll(*d);
  operator_does([](DbConn& db, DbError* e) { return chat_set_motd(db, "Be kind.", e); });
  upload("Beta BBS", secrets_["Beta BBS"], "Cat", "daily", 4321);

  struct Case {
    const char* typed;     // by Ann
    const char* ann_sees;  // a part of some line Ann then gets (null: nothing)
    const char* bob_sees;
    const char* cat_sees;
  };
  const Case cases[] = {
      {"/help", " /msg NAME[@BBS] TEXT", nullptr, nullptr},
      {"/HELP", " Lobby commands:", nullptr, nullptr},
      {"/who", " Bob @ Beta BBS - in the lobby", nullptr, nullptr},
      {"/me waves", "* Ann @ Alpha BBS waves", "* Ann @ Alpha BBS waves", "* Ann @ Alpha BBS waves"},
      {"/msg Bob psst", "[DM to Bob @ Beta BBS]: psst", "[DM from Ann @ Alpha BBS]: psst", nullptr},
      {"/msg bob@beta bbs lower case", "[DM to Bob @ Beta BBS]: lower case",
       "[DM from Ann @ Alpha BBS]: lower case", nullptr},
      {"/msg Ann hi", " Ann is on more than one BBS: use /msg Ann@BBS TEXT", nullptr, nullptr},
      {"/msg Ann@Beta BBS hi twin", "[DM to Ann @ Beta BBS]: hi twin", nullptr, nullptr},
      {"/msg Zed hi", " Zed isn't here.", nullptr, nullptr},
      {"/msg Bob", " Usage: /msg NAME[@BBS] TEXT", nullptr, nullptr},
      {"/away lunch", " You are marked away (lunch).", nullptr, nullptr},
      {"/who", " Ann @ Alpha BBS - in the lobby (away: lunch)", nullptr, nullptr},
      {"/back", " Welcome back.", nullptr, nullptr},
      {"/motd", " Message of the day: Be kind.", nullptr, nullptr},
      {"/top", " 1. Cat @ Beta BBS  4321", nullptr, nullptr},
      {"/frobnicate", " Unknown command /frobnicate: /help lists them.", nullptr, nullptr},
      {"plain words", "Ann @ Alpha BBS [kerluglint]: plain words",
       "Ann @ Alpha BBS [kerluglint]: plain words", "Ann @ Alpha BBS [kerluglint]: plain words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    advance(5000);
    const Seen a = say(ann, c.typed);
    const Seen b = poll(bob), k = poll(cat), t = poll(twin);
    ASSERT_EQ(a.status, 200);
    for (auto [want, seen] : {std::pair{c.ann_sees, &a}, std::pair{c.bob_sees, &b},
                              std::pair{c.cat_sees, &k}}) {
      if (want) {
        EXPECT_TRUE(seen->has(want)) << seen->all();
      } else {
        EXPECT_TRUE(seen->lines.empty()) << seen->all();
      }
    }
    const bool to_twin = std::string(c.typed) == "/msg Ann@Beta BBS hi twin";
    EXPECT_EQ(t.has("[DM from Ann @ Alpha BBS]"), to_twin) << t.all();
  }
  // The message of the day also greets a session's first poll.
  Door dan = door("Alpha BBS", "Dan", false);
  const Seen greeted = poll(dan);
  EXPECT_TRUE(greeted.has(" Message of the day: Be kind.")) << greeted.all();
}

TEST_F(Lobby, MailWaitsForItsReceiversNextVisitAndIsDeliveredOnce) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob");
  poll(ann);
  poll(bob);
  struct Case {
    const char* typed;
    const char* answer;
  };
  const Case cases[] = {
      {"/mail Dee@Beta BBS see you tomorrow", " Mail for Dee @ Beta BBS is kept for their next visit."},
      {"/mail Bob hi", " Bob @ Beta BBS is here: use /msg."},
      {"/mail Nobody hello", " No caller Nobody known here: use /mail NAME@BBS TEXT"},
      {"/mail Dee@Beta BBS", " Usage: /mail NAME[@BBS] TEXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    advance(5000);
    EXPECT_TRUE(say(ann, c.typed).has(c.answer)) << ann.ring.back();
  }
  EXPECT_TRUE(poll(bob).lines.empty()) << "mail is private";
  advance(60000);
  Door dee = door("Beta BBS", "dee", false);  // names match without regard to case
  const Seen first = poll(dee);
  EXPECT_TRUE(first.has("[Mail] from Ann @ Alpha BBS, 2027-01-05 12:00 UTC: see you tomorrow"))
      << first.all();
  exchange(dee, "leave");
  Door dee_again = door("Beta BBS", "dee", false);
  EXPECT_FALSE(poll(dee_again).has("[Mail]")) << "delivered once";
}

TEST_F(Lobby, AnIgnoredCallersLinesStayHiddenAcrossVisitsUntilUnignored) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob"), cat = door("Beta BBS", "Cat");
  for (Door* d : {&ann, &bob, &cat}) poll(*d);
  EXPECT_TRUE(say(bob, "/ignore ann").has(" You no longer see lines from Ann @ Alpha BBS.")) << bob.ring.back();
  EXPECT_TRUE(say(bob, "/ignore Bob").has(" You cannot ignore yourself.")) << bob.ring.back();
  advance(2000);
  EXPECT_TRUE(say(bob, "/ignore").has(" You ignore: Ann @ Alpha BBS")) << bob.ring.back();
  advance(2000);
  say(ann, "can anyone hear me");
  say(ann, "/msg Bob even privately?");
  EXPECT_FALSE(poll(bob).has("Ann @ Alpha BBS")) << bob.ring.back();
  EXPECT_TRUE(poll(cat).has("Ann @ Alpha BBS [kerluglint]: can anyone hear me"));

  exchange(bob, "leave");
  Door bob_again = door("Beta BBS", "Bob");  // a new session of the same caller
  poll(bob_again);
  advance(2000);
  say(ann, "still there?");
  EXPECT_FALSE(poll(bob_again).has("still there?")) << "kept across visits";
  EXPECT_TRUE(say(bob_again, "/unignore Ann@Alpha BBS").has(" You see lines from Ann @ Alpha BBS again."));
  advance(2000);
  say(ann, "hello again");
  EXPECT_TRUE(poll(bob_again).has("Ann @ Alpha BBS [kerluglint]: hello again"));
}

TEST_F(Lobby, ANameCannotMakeALinePassForANoticeMailAnAnswerOrAnAction) {
  struct Case {
    const char* player;
    const char* line;  // what everyone sees of "hi"
  };
  const Case cases[] = {
      {"[Lobby] Admin", "(Lobby] Admin @ Alpha BBS [kerluglint]: hi"},
      {"[Mail] from Op", "(Mail] from Op @ Alpha BBS [kerluglint]: hi"},
      {"[DM from Op]", "(DM from Op] @ Alpha BBS [kerluglint]: hi"},
      {"  Spacey ", "Spacey @ Alpha BBS [kerluglint]: hi"},
      {"* Star", "+ Star @ Alpha BBS [kerluglint]: hi"},
  };
  Door bob = door("Beta BBS", "Bob");
  poll(bob);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    Door d = door("Alpha BBS", c.player, false);
    poll(d);
    say(d, "hi");
    const Seen seen = poll(bob);
    EXPECT_NE(std::find(seen.lines.begin(), seen.lines.end(), c.line), seen.lines.end()) << seen.all();
  }
}

// ---- moderation ------------------------------------------------------------------------------

TEST_F(Lobby, AMutedCallerIsToldPrivatelyAndReachesNoOne) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob");
  poll(ann);
  poll(bob);
  const int64_t alpha = board_id("Alpha BBS");
  const int64_t until = now_ms_.load() + 10 * 60000;
  operator_does([&](DbConn& db, DbError* e) { return chat_mute(db, alpha, "ANN", until, e); });
  for (const char* typed : {"hello?", "/me shouts", "/msg Bob let me out", "/mail Dee@Beta BBS hi"}) {
    SCOPED_TRACE(typed);
    advance(2000);
    const Seen s = say(ann, typed);
    EXPECT_TRUE(s.has(" You are muted by the league operator for 10 more minutes.")) << s.all();
    EXPECT_TRUE(poll(bob).lines.empty());
  }
  advance(2000);
  EXPECT_TRUE(say(ann, "/who").has(" Bob @ Beta BBS")) << "commands that reach no one still work";
  operator_does([&](DbConn& db, DbError* e) { return chat_unmute(db, alpha, "Ann", e); });
  advance(2000);
  say(ann, "free again");
  EXPECT_TRUE(poll(bob).has("Ann @ Alpha BBS [kerluglint]: free again"));
}

TEST_F(Lobby, FloodControlAllowsABurstThenAboutOneASecondAndDropsRepeats) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob");
  poll(ann);
  poll(bob);
  struct Step {
    int64_t advance_ms;
    const char* text;
    bool public_line;     // Bob sees it
    const char* private_note;
  };
  const Step steps[] = {
      {0, "one", true, nullptr},
      {0, "two", true, nullptr},
      {0, "three", true, nullptr},
      {0, "four", false, " Slow down: about one message a second."},
      {1000, "five", true, nullptr},
      {0, "six", false, " Slow down"},
      {5000, "five", false, " Dropped: you said that less than 30 seconds ago."},
      {31000, "five", true, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    advance(s.advance_ms);
    const Seen a = say(ann, s.text);
    const Seen b = poll(bob);
    EXPECT_EQ(b.has(std::string("[kerluglint]: ") + s.text), s.public_line) << b.all();
    if (s.private_note) {
      EXPECT_TRUE(a.has(s.private_note)) << a.all();
    }
  }
}

TEST_F(Lobby, TheWordListMasksWholeWordsOnly) {
  std::vector<std::string> words;
  std::string bad;
  ASSERT_TRUE(chat_parse_words("# the league's list\nDarn\n\n  heck  \r\n", &words, &bad));
  EXPECT_EQ(words, (std::vector<std::string>{"darn", "heck"}));
  EXPECT_FALSE(chat_parse_words("ok\nbad\x01word\n", &words, &bad));
  EXPECT_EQ(bad, "line 2");
  ASSERT_TRUE(chat_parse_words("darn\nheck\n", &words, &bad));
  operator_does([&](DbConn& db, DbError* e) { return chat_set_words(db, words, e); });
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"DARN it", "**** it"},
      {"darnit stays", "darnit stays"},
      {"oh heck, darn!", "oh ****, ****!"},
  };
  Door ann = door("Alpha BBS", "Ann");
  poll(ann);
  for (const Case& c : cases) {
    advance(5000);
    EXPECT_TRUE(say(ann, c.typed).has(std::string("[kerluglint]: ") + c.shown)) << ann.ring.back();
  }
}

// ---- the protocol's guards ------------------------------------------------------------------

TEST_F(Lobby, AReplayedOrRepeatedRequestChangesNothing) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob");
  poll(ann);
  poll(bob);
  char body[1200];
  ASSERT_TRUE(lobby_build_body(ann.config, ann.session.c_str(), "message", ++ann.seq,
                               now_ms_.load() / 1000, ann.player.c_str(), ann.token.c_str(), true,
                               ann.cursor, "once only", body, sizeof body));
  const std::string sent = body;
  const std::string seq_text = "\"seq\":" + std::to_string(ann.seq) + ",";
  auto with_seq = [&](int64_t seq) {
    std::string b = sent;
    b.replace(b.find(seq_text), seq_text.size(), "\"seq\":" + std::to_string(seq) + ",");
    return b;
  };
  struct Case {
    std::string body;
    long status;
  };
  const Case cases[] = {
      {sent, 200},
      {sent, 409},                     // the same bytes again
      {with_seq(ann.seq - 1), 409},    // an older seq
      {with_seq(ann.seq + 1), 200},    // the same message event under a new seq: taken once
  };
  for (const Case& c : cases) {
    advance(100);
    const std::string sig = sign(ann.config.secret, c.body);
    const HubReply r = post("/v1/chat", c.body, &sig);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(error_text(r), "seq already used");
    }
  }
  const Seen b = poll(bob);
  EXPECT_EQ(std::count(b.lines.begin(), b.lines.end(), "Ann @ Alpha BBS [kerluglint]: once only"), 1)
      << b.all();
}

TEST_F(Lobby, ABoardWithChatSwitchedOffIsDeniedAndLeavesTheRoom) {
  Door ann = door("Alpha BBS", "Ann"), bob = door("Beta BBS", "Bob");
  poll(ann);
  advance(CHAT_COUNTS_MS);
  EXPECT_EQ(poll(bob).players, 2);
  const int64_t alpha = board_id("Alpha BBS");
  const int64_t now = now_ms_.load();
  operator_does([&](DbConn& db, DbError* e) { return chat_set_board(db, alpha, false, now, e); });
  const Seen refused = say(ann, "anyone?");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.error, "BBS denied");
  advance(CHAT_COUNTS_MS);
  const Seen b = poll(bob);
  EXPECT_EQ(b.players, 1) << "its callers are gone, counted by the next recount";
  EXPECT_FALSE(b.has("anyone?"));
  operator_does([&](DbConn& db, DbError* e) { return chat_set_board(db, alpha, true, now, e); });
  EXPECT_EQ(poll(ann).status, 200);
}

TEST_F(Lobby, MalformedOrForeignRequestsAreRefusedWithOneShortError) {
  Door ann = door("Alpha BBS", "Ann");
  const std::string base = "\"bbs\":\"Alpha BBS\",\"game\":\"kerluglint\",\"session\":\"" +
                           ann.session + "\",\"seq\":1,\"timestamp\":" +
                           std::to_string(now_ms_.load() / 1000);
  const std::string who = ",\"player\":\"Ann\",\"caller\":\"" + ann.token +
                          "\",\"location\":\"chat\",\"cursor\":0";
  struct Case {
    std::string body;
    long status;
  };
  const Case cases[] = {
      {"{" + base + ",\"op\":\"dance\"" + who + "}", 400},
      {"{" + base + ",\"op\":\"poll\"}", 400},  // no player
      {"{" + base + ",\"op\":\"message\"" + who + ",\"text\":\"back`tick\",\"event\":\"abcdef0123456789\"}", 400},
      {"{" + base + ",\"op\":\"message\"" + who + ",\"text\":\"\",\"event\":\"abcdef0123456789\"}", 400},
      {"{" + base + ",\"op\":\"message\"" + who + ",\"text\":\"" + std::string(161, 'a') +
           "\",\"event\":\"abcdef0123456789\"}",
       400},
      {"{" + base + ",\"op\":\"message\"" + who + ",\"text\":\"caf\\u00e9\",\"event\":\"abcdef0123456789\"}", 400},
      {"{" + base + ",\"op\":\"poll\",\"player\":\"Ann\",\"caller\":\"xyz\",\"location\":\"chat\",\"cursor\":0}", 400},
      {"{" + base + ",\"op\":\"poll\"" + who + "}", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string sig = sign(ann.config.secret, c.body);
    const HubReply r = post("/v1/chat", c.body, &sig);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_FALSE(error_text(r).empty());
    }
  }
  const std::string body = "{" + base + ",\"op\":\"poll\"" + who + "}";
  const std::string wrong = sign(secrets_["Beta BBS"], body);
  EXPECT_EQ(post("/v1/chat", body, &wrong).status, 401) << "signed with another board's secret";
}

TEST_F(Lobby, TheOperatorDropsALineSoLaterReadersNeverSeeIt) {
  Door ann = door("Alpha BBS", "Ann");
  poll(ann);
  const Seen said = say(ann, "regrettable");
  ASSERT_TRUE(said.has("regrettable"));
  const int64_t id = said.cursor;
  operator_does([&](DbConn& db, DbError* e) { return chat_drop_line(db, id, e); });
  Door bob = door("Beta BBS", "Bob");
  EXPECT_FALSE(poll(bob).has("regrettable"));
  DbError err;
  auto db = pool_->lease(&err);
  EXPECT_EQ(chat_drop_line(*db, id + 1000, &err), 0) << "no such line";
}

// ---- several workers at once ------------------------------------------------------------------

class ChatThreads : public Lobby {};

TEST_F(ChatThreads, ConcurrentSpeakersAndReadersLoseNoLineAndSeeEachOnce) {
  constexpr int WORKERS = 4, MESSAGES = 25;
  std::vector<Door> readers;
  for (int w = 0; w < WORKERS; ++w) {
    readers.push_back(door(w % 2 ? "Beta BBS" : "Alpha BBS", "Reader " + std::to_string(w), false));
    poll(readers.back());
  }
  std::vector<std::thread> threads;
  std::vector<std::string> failures(WORKERS);
  for (int w = 0; w < WORKERS; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < MESSAGES; ++i) {
        // Each message from a caller of its own: flood control stays out of
        // the way and every message is also a session's first request.
        Door speaker = door(w % 2 ? "Alpha BBS" : "Beta BBS",
                            "T" + std::to_string(w) + "-" + std::to_string(i), false);
        const HubReply said = send_raw(speaker, "message", "m", ++speaker.seq);
        if (said.status != 200) failures[w] = said.body;
        const HubReply polled = send_raw(readers[w], "poll", nullptr, ++readers[w].seq);
        if (polled.status != 200) failures[w] = polled.body;
        read(readers[w], polled);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  for (Door& r : readers) {
    while (!poll(r).lines.empty()) {
    }
    std::multiset<std::string> said;
    for (const std::string& l : r.ring)
      if (l.find(" [kerluglint]: m") != std::string::npos) said.insert(l);
    EXPECT_EQ(said.size(), size_t{WORKERS * MESSAGES}) << r.player;
    for (int w = 0; w < WORKERS; ++w)
      for (int i = 0; i < MESSAGES; ++i) {
        const std::string line = "T" + std::to_string(w) + "-" + std::to_string(i) + " @ " +
                                 (w % 2 ? "Alpha BBS" : "Beta BBS") + " [kerluglint]: m";
        EXPECT_EQ(said.count(line), 1u) << r.player << ": " << line;
      }
  }
}

}  // namespace
