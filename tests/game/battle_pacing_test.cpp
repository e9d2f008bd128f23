// A battle on a slow line, through the fake kit's line model on the virtual
// clock: a move's frames are dropped while the line is busy but its time and
// its end are not, and no screen is replaced the moment it was sent.
#include <algorithm>
#include <cstdio>

#include "battle_test_util.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"

namespace {

// The longest frame of a move (a step's sparkle).
constexpr uint64_t LONGEST_FRAME_MS = 50;

// Milliseconds a line of `bps` needs for `bytes`.
uint64_t line_ms(size_t bytes, uint32_t bps) { return (uint64_t)bytes * 10 * 1000 / bps; }

size_t bytes_since(const FakeKit& kit, size_t first_send) {
  size_t n = 0;
  for (size_t i = first_send; i < kit.sends.size(); i++) n += kit.sends[i].bytes;
  return n;
}

bool shown_is_drawn() {
  for (int y = 1; y <= SCREEN_ROWS; y++)
    for (int x = 1; x <= SCREEN_COLS; x++) {
      if (x == SCREEN_COLS && y == SCREEN_ROWS) continue;
      Cell a = screen_cell(x, y), b = screen_shown_cell(x, y);
      if (a.ch != b.ch || a.attr != b.attr) return false;
    }
  return true;
}

int g_redraws = 0;
void counting_redraw(void* context) {
  g_redraws++;
  battle_draw(context);
}

struct Pacing : BattleFixture {
  FakeKit kit;
  void SetUp() override {
    BattleFixture::SetUp();
    kit.install();
    input_reset();
    screen_take_over();
  }
  void TearDown() override {
    input_reset();
    kit.uninstall();
    BattleFixture::TearDown();
  }
  void click_cell(int x, int y, uint64_t delay_ms) {
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[<0;%d;%dM", BATTLE_BOARD_X + 6 * x, BATTLE_BOARD_Y + 2 * y);
    kit.queue(seq, delay_ms);
  }
};

struct MoveSeen {
  int redraws;
  uint64_t took_ms;
  size_t bytes;
  size_t sends;
  uint64_t delivered_after_ms;  // from the move's end until the line has carried it all
  size_t last_screen_bytes;
  bool last_screen_whole;
};

// The same opening move of the same battle, with its screen drawn afterwards
// as the battle loop does, on a line of `bps` (0: full speed).
MoveSeen play_move(Pacing& t, uint32_t bps) {
  t.kit.line_bps = bps;
  t.setup.enemy = ENEMY_CINDER_IMP;
  battle_start(t.state, t.player, t.setup, 77, counting_redraw);
  screen_invalidate();
  battle_draw(&t.state);
  t.kit.now += 60000;  // the opening screen is long delivered
  g_redraws = 0;
  const size_t first = t.kit.sends.size();
  const uint64_t start = t.kit.now;
  EXPECT_GT(t.play_first_move(), 0);
  const size_t before_last = t.kit.sends.size();
  battle_draw(&t.state);
  MoveSeen seen{};
  seen.redraws = g_redraws;
  seen.took_ms = t.kit.now - start;
  seen.bytes = bytes_since(t.kit, first);
  seen.sends = t.kit.sends.size() - first;
  seen.delivered_after_ms = t.kit.line_idle_at() > t.kit.now ? t.kit.line_idle_at() - t.kit.now : 0;
  seen.last_screen_bytes = bytes_since(t.kit, before_last);
  seen.last_screen_whole = shown_is_drawn();
  return seen;
}

TEST_F(Pacing, AMoveOnASlowLineKeepsItsTimeDropsFramesAndEndsWithItsWholeScreen) {
  const MoveSeen fast = play_move(*this, 0);
  ASSERT_GT(fast.sends, 10u);
  EXPECT_TRUE(fast.last_screen_whole);
  for (uint32_t bps : {2400u, 9600u}) {
    SCOPED_TRACE(bps);
    const MoveSeen slow = play_move(*this, bps);
    // The animation's state advanced frame by frame on time...
    EXPECT_EQ(slow.redraws, fast.redraws);
    EXPECT_EQ(slow.took_ms, fast.took_ms);
    // ...but only the frames the line could take went out.
    EXPECT_LT(slow.sends, fast.sends);
    EXPECT_LT(slow.bytes, fast.bytes);
    // The move's last screen went out whole, and the caller has all of it
    // (the line was idle when the move began) within the time its bytes take
    // on the line and one frame more.
    EXPECT_TRUE(slow.last_screen_whole);
    EXPECT_LE(slow.took_ms + slow.delivered_after_ms, line_ms(slow.bytes, bps) + LONGEST_FRAME_MS);
  }
}

TEST_F(Pacing, NoScreenOfTheBattleLoopIsReplacedTheMomentItWasSent) {
  // A few moves, each click a while after the last, played at full speed:
  // the screen after a move is the one the idle ticks go on from, not one
  // that a catching-up tick overwrites at once.
  BattleSetup shadow_setup{};
  BattleState shadow;
  battle_start(shadow, player, shadow_setup, (uint32_t)kit.now, nullptr);
  for (int i = 0; i < 8; i++) {
    int x1, y1, x2, y2;
    if (!board_find_move(shadow.view.board, &x1, &y1, &x2, &y2)) break;
    battle_swap(shadow, x1, y1, x2, y2);
    click_cell(x1, y1, 1500);
    click_cell(x2, y2, 300);
  }
  kit.hang_up_after(60000);
  BattleSetup real{};
  run_battle(player, real);
  ASSERT_GT(real.turns, 3);
  const uint64_t opening = kit.sends.front().at_ms;
  int same_moment = 0;
  for (size_t i = 1; i < kit.sends.size(); i++)
    if (kit.sends[i].at_ms == kit.sends[i - 1].at_ms && kit.sends[i].at_ms != opening) same_moment++;
  EXPECT_EQ(same_moment, 0);
}

}  // namespace
