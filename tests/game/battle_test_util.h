// Shared helpers for the battle tests: a headless battle against a chosen
// enemy, a recorder for the sound callbacks, popup lookups and hand-made
// boards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle.h"

struct SoundLog {
  std::vector<int> effects;
  std::vector<int> jingles;  // 1 victory, 0 defeat
  std::vector<int> songs;
  int music_calls = 0;

  bool played(int effect) const {
    return std::find(effects.begin(), effects.end(), effect) != effects.end();
  }
  void install() {
    GameSound s{};
    s.context = this;
    s.play_effect = [](void* c, int effect, int) { static_cast<SoundLog*>(c)->effects.push_back(effect); };
    s.play_jingle = [](void* c, bool v) { static_cast<SoundLog*>(c)->jingles.push_back(v ? 1 : 0); };
    s.play_song = [](void* c, int song) { static_cast<SoundLog*>(c)->songs.push_back(song); };
    s.music_service = [](void* c) { static_cast<SoundLog*>(c)->music_calls++; };
    game_set_sound(s);
  }
  static void uninstall() { game_set_sound(GameSound{}); }
};

// Whether a live popup shows `text` at (x, y) in `attr`.
inline bool has_popup(int x, int y, int attr, const std::string& text) {
  for (int i = 0; i < POPUP_SLOTS; i++) {
    const Popup* p = popup_slot(i);
    if (p && p->ttl > 0 && p->x == x && p->y == y && p->attr == attr && text == p->text) return true;
  }
  return false;
}
inline int live_popups() {
  int n = 0;
  for (int i = 0; i < POPUP_SLOTS; i++)
    if (popup_slot(i)->ttl > 0) n++;
  return n;
}

inline StepResult step_of(int r, int s, int e, int t, int a, int d, int stones = 0, int specials = 0) {
  StepResult step{};
  step.cleared[Ruby] = r;
  step.cleared[Sapphire] = s;
  step.cleared[Emerald] = e;
  step.cleared[Topaz] = t;
  step.cleared[Amethyst] = a;
  step.cleared[Diamond] = d;
  step.stones_broken = stones;
  step.specials_made = specials;
  return step;
}

// Every cell a plain gem in a pattern without a line: colour (x + 2y) mod 6.
inline void paint_lineless(Board& board, bool frozen) {
  for (int y = 0; y < BOARD_SIZE; y++)
    for (int x = 0; x < BOARD_SIZE; x++)
      board.cells[board_index(x, y)] = BoardCell{(uint8_t)((x + 2 * y) % 6), NONE, (uint8_t)(frozen ? 1 : 0), 0};
}

inline void set_cell(Board& board, int x, int y, int kind, bool frozen = false) {
  board.cells[board_index(x, y)] = BoardCell{(uint8_t)kind, NONE, (uint8_t)(frozen ? 1 : 0), 0};
}

// A headless battle: story mode unless the test changes the setup first.
struct BattleFixture : ::testing::Test {
  PlayerRecord player{};
  BattleSetup setup{};
  BattleState state{};
  SoundLog sound;

  void SetUp() override {
    record_defaults(&player, "Tester");
    sound.install();
  }
  void TearDown() override { SoundLog::uninstall(); }

  void start(int enemy, int tier = 0, uint32_t ticks = 1234) {
    setup.enemy = enemy;
    setup.tier = tier;
    battle_start(state, player, setup, ticks, nullptr);
    sound.effects.clear();
  }
  void start_gauntlet(int enemy, int wave, int health, int max_health, uint32_t ticks = 1234) {
    setup.mode = BATTLE_GAUNTLET;
    setup.wave = wave;
    setup.start_health = health;
    setup.max_health = max_health;
    start(enemy, 0, ticks);
  }
  // The first valid move on the board, played as the player's swap.
  int play_first_move() {
    int x1, y1, x2, y2;
    if (!board_find_move(state.view.board, &x1, &y1, &x2, &y2)) return -1;
    return battle_swap(state, x1, y1, x2, y2);
  }
};
