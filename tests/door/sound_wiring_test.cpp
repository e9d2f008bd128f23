// The program's sound wiring on the fake kit: a battle move played with the
// sound installed reaches the terminal as the effects of that move, in
// order, each on the next channel and copy slot; the ui services and every
// input wait reach the same sound code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle.h"
#include "extras.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"
#include "sound_wiring.h"
#include "store.h"

namespace {

std::vector<int> values_of(const std::string& sent, const std::string& key) {
  std::vector<int> out;
  for (size_t at = sent.find(key); at != std::string::npos; at = sent.find(key, at + 1))
    out.push_back(std::atoi(sent.c_str() + at + key.size()));
  return out;
}

class SoundWiring : public ::testing::Test {
 protected:
  FakeKit kit;
  UiServices services;

  void SetUp() override {
    kit.install();
    input_reset();
    screen_take_over();
    audio_reset_session();
    TermCaps caps;
    caps.ice_capable = caps.palette_allowed = caps.sync_capable = true;
    caps.synth_audio = caps.midi = true;
    term_caps_set(caps);
    extras_set_preferences(true, true, true);
    extras_set_active(true);
    sound_install(services);
    kit.take_sent();
  }
  void TearDown() override {
    game_set_sound(GameSound{});
    view_set_sound(ViewSound{});
    extras_set_active(false);
    term_caps_set(TermCaps{});
    audio_reset_session();
    input_reset();
    kit.uninstall();
  }
};

TEST_F(SoundWiring, ABattleMoveSoundsItsSwapMatchesAndShieldInOrder) {
  PlayerRecord player{};
  record_defaults(&player, "Tester");
  BattleSetup setup{};
  setup.enemy = ENEMY_CINDER_IMP;
  BattleState state{};
  battle_start(state, player, setup, 77, battle_draw);

  // A board without a line, then two sapphires on the top row and a third
  // below the gap: swapping it up makes a row of three and nothing else.
  Board& board = state.view.board;
  for (int y = 0; y < BOARD_SIZE; y++)
    for (int x = 0; x < BOARD_SIZE; x++)
      board.cells[board_index(x, y)] = BoardCell{(uint8_t)((x + 2 * y) % 6), NONE, 0, 0};
  board.cells[board_index(0, 0)].kind = Sapphire;
  board.cells[board_index(1, 0)].kind = Sapphire;
  board.cells[board_index(2, 1)].kind = Sapphire;
  kit.take_sent();

  ASSERT_GT(battle_swap(state, 2, 1, 2, 0), 0);
  const std::string sent = kit.take_sent();
  const std::vector<int> sources = values_of(sent, "A;Copy;S=");
  const std::vector<int> channels = values_of(sent, "A;Queue;C=");
  const std::vector<int> copies = values_of(sent, ";D=");

  // Swap (slot 1), the first match at depth 0 (slot 60), the shield the
  // sapphires raise (slot 8); cascades, if the new gems make any, follow
  // one pitch higher each.
  ASSERT_GE(sources.size(), 3u);
  EXPECT_EQ((std::vector<int>{sources[0], sources[1], sources[2]}), (std::vector<int>{1, 60, 8}));
  int last_pitch_slot = 60;
  for (size_t i = 3; i < sources.size(); i++) {
    if (sources[i] >= 60) {
      EXPECT_EQ(sources[i], last_pitch_slot + 1) << "effect " << i;
      last_pitch_slot = sources[i];
    } else {
      EXPECT_TRUE(sources[i] >= 2 && sources[i] <= 13) << "effect " << i << " slot " << sources[i];
    }
  }
  ASSERT_EQ(channels.size(), sources.size());
  ASSERT_EQ(copies.size(), sources.size());
  for (size_t i = 0; i < sources.size(); i++) {
    EXPECT_EQ(channels[i], 2 + (int)(i % 8));
    EXPECT_EQ(copies[i], 100 + (int)i);
  }
}

TEST_F(SoundWiring, UiServicesAndEveryInputWaitReachTheSound) {
  ASSERT_NE(services.play_song, nullptr);
  services.play_song(services.context, 1);
  EXPECT_NE(kit.take_sent().find("A;QueueMIDI;kglint-title1.mid"), std::string::npos);
  services.play_effect(services.context, 10);
  EXPECT_EQ(values_of(kit.take_sent(), "A;Copy;S="), std::vector<int>{11});

  // The terminal says channel 0 ran empty while the game waits for a key:
  // the wait itself queues the song again.
  kit.queue("\x1b[=7;0;0n");
  kit.queue("x", 500);
  EXPECT_EQ(wait_key(5000), 'x');
  EXPECT_NE(kit.take_sent().find("A;QueueMIDI;kglint-title1.mid"), std::string::npos);
}

}  // namespace
