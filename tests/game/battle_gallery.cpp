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
  kit.uninstall();
  return 0;
}
