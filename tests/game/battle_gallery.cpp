// A developer's look at the battle screen: renders one battle screen per
// enemy through the real renderer and writes the exact bytes a caller would
// receive to <dir>/battle-<n>.ans, ready for a terminal or for ansilove.
#include <cstdio>
#include <cstring>
#include <string>

#include "battle.h"
#include "fake_kit.h"
#include "screen.h"

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  FakeKit kit;
  kit.install();
  for (int e = 0; e < ENEMY_COUNT; e++) {
    screen_take_over();
    kit.take_sent();
    PlayerRecord player;
    record_defaults(&player, "Gallery Player");
    player.stage = e;
    BattleSetup setup{};
    setup.enemy = e;
    BattleState state;
    battle_start(state, player, setup, 12345u, battle_draw);
    state.spark = 6;
    state.ward = e == ENEMY_BRASS_SENTINEL ? 20 : 0;
    battle_draw(&state);
    const std::string bytes = kit.take_sent();
    const std::string path = dir + "/battle-" + std::to_string(e) + ".ans";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  // One battle in the middle: three moves played (the enemy has struck),
  // a full Glint meter, and the popups of the last step still rising.
  {
    screen_take_over();
    kit.take_sent();
    PlayerRecord player;
    record_defaults(&player, "Gallery Player");
    player.stage = 10;
    BattleSetup setup{};
    setup.enemy = ENEMY_QUEEN_BRINE;
    BattleState state;
    battle_start(state, player, setup, 4242u, battle_draw);
    for (int i = 0; i < 3 && state.result == RESULT_RUNNING; i++) {
      int x1, y1, x2, y2;
      if (!board_find_move(state.view.board, &x1, &y1, &x2, &y2)) break;
      battle_swap(state, x1, y1, x2, y2);
    }
    state.glint_meter = GLINT_MAX;
    state.ward = 12;
    strike_enemy(state, 30);
    battle_draw(&state);
    const std::string bytes = kit.take_sent();
    const std::string path = dir + "/battle-mid.ans";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  kit.uninstall();
  return 0;
}
