// The lobby screen through the fake door kit on a virtual clock, over the
// process-wide lobby state filled by hand (no poller thread): layout, line
// colours, scrolling, typing, the leave commands, sounds and the "isn't set
// up" box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "battle_test_util.h"
#include "fake_kit.h"
#include "input.h"
#include "lobby_local.h"
#include "lobby_screen.h"
#include "screen.h"

namespace {

std::string row_text(int row, int from = 1, int to = 80) {
  std::string s;
  for (int x = from; x <= to; x++) s += (char)screen_cell(x, row).ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct LobbyScreen : ::testing::Test {
  FakeKit kit;
  SoundLog sound;
  LobbyState& lobby = lobby_instance();
  // Lines that "arrive" at the given music-step call (the step after each read).
  std::vector<std::pair<int, std::string>> arrivals;
  int music_steps = 0;

  void SetUp() override {
    kit.install();
    input_reset();
    screen_take_over();
    sound.install();
    GameSound s{};
    s.context = this;
    s.play_effect = [](void* c, int e, int) { static_cast<LobbyScreen*>(c)->sound.effects.push_back(e); };
    s.music_service = [](void* c) { static_cast<LobbyScreen*>(c)->music_step(); };
    game_set_sound(s);
    std::lock_guard<std::mutex> g(lobby.lock);
    lobby.initialised = true;
    lobby.running = true;
    lobby.stop = false;
    lobby.ring_count = lobby.ring_first = lobby.received = lobby.queue_count = 0;
    lobby.players = 3;
    lobby.bbses = 1;
    lobby.chatting_count = 0;
    lobby.status[0] = 0;
  }
  void TearDown() override {
    SoundLog::uninstall();
    input_reset();
    kit.uninstall();
  }
  void add_line(const std::string& line) {
    std::lock_guard<std::mutex> g(lobby.lock);
    int slot = (lobby.ring_first + lobby.ring_count) % LOBBY_RING_LINES;
    snprintf(lobby.ring[slot], LOBBY_LINE_SIZE, "%s", line.c_str());
    lobby.ring_count++;
    lobby.received++;
  }
  void add_lines(int n) {
    for (int i = 1; i <= n; ++i) add_line("line " + std::to_string(i));
  }
  void music_step() {
    ++music_steps;
    for (auto& a : arrivals)
      if (a.first == music_steps) add_line(a.second);
  }
  std::string queued(int i) {
    std::lock_guard<std::mutex> g(lobby.lock);
    return i < lobby.queue_count ? lobby.queue[i] : "(none)";
  }
  // Runs the screen with these keys typed at once, then Escape.
  void run(const std::string& keys) {
    kit.queue(keys);
    kit.queue("\x1b", 100);
    lobby_screen();
  }
};

TEST_F(LobbyScreen, FiveLinesStandOnRows3To7UnderTheTitleAndCounts) {
  add_lines(5);
  run("");
  EXPECT_EQ(row_text(1, 15, 29), "The Kerlu Lobby");
  EXPECT_EQ(screen_cell(15, 1).attr & 0x0F, 13);
  EXPECT_EQ(row_text(1, 50, 78), "3 online \xfa 1 BBS \xfa 0 chatting");
  EXPECT_EQ(screen_cell(40, 2).ch, 196);
  EXPECT_EQ(screen_cell(40, 2).attr, 5);
  EXPECT_EQ(screen_cell(41, 2).attr, 1);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(row_text(2 + i), "line " + std::to_string(i));
  EXPECT_EQ(row_text(8), "");
  EXPECT_EQ(screen_cell(80, 21).ch, 196);
  EXPECT_EQ(screen_cell(80, 21).attr, 8);
  EXPECT_EQ(screen_cell(1, 22).ch, 16);
  EXPECT_EQ(screen_cell(1, 22).attr, 13);
  EXPECT_EQ(row_text(23, 73), "  0/160");
  EXPECT_EQ(row_text(24, 2, 14), "Enter send  P");
}

TEST_F(LobbyScreen, NoLinesInvitesAHelloAndBoardsArePlural) {
  lobby.bbses = 2;
  run("");
  EXPECT_EQ(row_text(10), std::string(23, ' ') + "No one has spoken yet. Say hello!");
  EXPECT_EQ(screen_cell(24, 10).attr, 8);
  EXPECT_NE(row_text(1).find("2 BBSes"), std::string::npos);
}

TEST_F(LobbyScreen, ThirtyLinesShowTheNewest18AndPageUpClampsWithAMarker) {
  add_lines(30);
  run("");
  EXPECT_EQ(row_text(3), "line 13");
  EXPECT_EQ(row_text(20), "line 30");
  EXPECT_EQ(row_text(20, 60), "");

  run("\x1b[5~\x1b[5~");  // Page Up twice: 20, clamped to 12
  EXPECT_EQ(row_text(3), "line 1");
  EXPECT_EQ(row_text(19), "line 17");
  EXPECT_EQ(row_text(20, 60), " \x18 12 more below \x18");
  EXPECT_EQ(screen_cell(60, 20).attr, 0x60);

  run("\x1b[5~\x1b[6~\x1b[A\x1b[A\x1b[B");  // +10 -10 +1 +1 -1
  EXPECT_EQ(row_text(20, 60), " \x18 1 more below \x18");
  run("\x1b[<64;10;10M\x1b[<65;10;10M\x1b[<64;10;10M");  // wheel up, down, up: 3
  EXPECT_EQ(row_text(20, 60), " \x18 3 more below \x18");
}

TEST_F(LobbyScreen, LineColours) {
  struct Case {
    const char* line;
    int cols[4];   // columns to look at
    int attrs[4];  // their colours
  } cases[] = {
      {"[Lobby] Cy joined", {1, 9, 0, 0}, {14, 14}},
      {"[Mail] for you", {1, 8, 0, 0}, {13, 13}},
      {"[DM from Bo] hi", {1, 10, 0, 0}, {13, 13}},
      // "Ann" 1-3, " @ Home" 4-10, " [kerluglint]" 11-23, ": hi" 24-27
      {"Ann @ Home [kerluglint]: hi", {3, 4, 11, 24}, {11, 8, 13, 15}},
      {"Ann @ Home [othergame]: hi", {3, 10, 11, 23}, {11, 8, 5, 15}},
      {" Ann @ Home [kerluglint]: hi", {1, 4, 12, 26}, {15, 15, 15, 15}},
      {"plain words", {1, 5, 0, 0}, {15, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    screen_clear(7);
    lobby_screen_draw_line(5, c.line);
    EXPECT_EQ(row_text(5), c.line);
    for (int i = 0; i < 4 && c.cols[i]; ++i) EXPECT_EQ(screen_cell(c.cols[i], 5).attr, c.attrs[i]) << i;
  }
}

TEST_F(LobbyScreen, OnlyTheExactLeaveCommandsLeave) {
  kit.queue("/Q\r/quit \r/q\r");
  uint64_t began = kit.now;
  lobby_screen();
  EXPECT_LT(kit.now - began, 60000u);  // left on /q, not by idling out
  EXPECT_EQ(queued(0), "/Q");
  EXPECT_EQ(queued(1), "/quit ");
  EXPECT_EQ(queued(2), "(none)");
  std::lock_guard<std::mutex> g(lobby.lock);
  EXPECT_FALSE(lobby.chatting);
}

TEST_F(LobbyScreen, TypingStopsAt160AndIgnoresTheBackquote) {
  run("a`b" + std::string(170, 'x'));
  EXPECT_EQ(row_text(23, 73), "160/160");
  run(std::string("ab`c\x7f") + "d");
  EXPECT_EQ(row_text(23, 73), "  3/160");
  EXPECT_EQ(row_text(22, 3, 5), "abd");
}

TEST_F(LobbyScreen, SoundsForSentRefusedAndNewLines) {
  arrivals = {{3, "Bo @ B [kerluglint]: hey"}};
  run("hi\r");
  EXPECT_EQ(queued(0), "hi");
  EXPECT_TRUE(sound.played(0));
  EXPECT_TRUE(sound.played(10));
  EXPECT_FALSE(sound.played(1));
  {
    std::lock_guard<std::mutex> g(lobby.lock);
    lobby.queue_count = LOBBY_QUEUE_SLOTS;
  }
  sound.effects.clear();
  run("full\r");
  EXPECT_TRUE(sound.played(1));
  EXPECT_EQ(row_text(22, 3, 6), "full");  // a refused line stays typed
}

TEST_F(LobbyScreen, FiveQuietMinutesOrALostLineLeave) {
  uint64_t began = kit.now;
  lobby_screen();  // no key at all
  EXPECT_GE(kit.now - began, 300000u);
  EXPECT_LT(kit.now - began, 301000u);

  kit.queue("abc");
  kit.hang_up_after(5000);
  began = kit.now;
  lobby_screen();
  EXPECT_LT(kit.now - began, 10000u);
  std::lock_guard<std::mutex> g(lobby.lock);
  EXPECT_FALSE(lobby.chatting);
  EXPECT_EQ(lobby.queue_count, 0);  // nothing typed was sent
}

TEST_F(LobbyScreen, AnUnavailableLobbyShowsWhyInABox) {
  {
    std::lock_guard<std::mutex> g(lobby.lock);
    lobby.running = false;
    snprintf(lobby.status, sizeof lobby.status, "Lobby: BBS denied (HTTP 403)");
  }
  kit.queue("x");
  lobby_screen();
  std::string all;
  for (int r = 1; r <= 24; ++r) all += row_text(r) + "\n";
  EXPECT_NE(all.find("The Kerlu lobby isn't set up on this BBS."), std::string::npos) << all;
  EXPECT_NE(all.find("(Your sysop can join it by enrolling with the Score Hub.)"), std::string::npos);
  EXPECT_NE(all.find("Lobby: BBS denied (HTTP 403)"), std::string::npos);
}

}  // namespace
