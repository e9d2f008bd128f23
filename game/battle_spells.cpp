// Spells and the Glint Burst: the player's free actions between swaps. Neither
// counts as a turn or moves the enemy's countdown (Stillness adds to it).
#include <algorithm>

#include "battle_local.h"

namespace {

using SpellEffect = void (*)(BattleState& state);

void firebolt(BattleState& state) {
  const int32_t damage = 2 * state.ruby_power + 6;
  strike_enemy(state, damage);
  // The log reports the whole bolt, even the part a ward swallowed.
  battle_log(state, "%s hits %s for %d.", spells[SPELL_FIREBOLT].name, state.enemy->name, damage);
}

void tide_ward(BattleState& state) {
  state.shield = std::min(SHIELD_MAX, state.shield + 16);
  popup(POP_SHIELD_X, POP_SHIELD_Y, 9, "+16");
  battle_log(state, "Tide Ward: +16 shield.");
}

void bloom(BattleState& state) {
  const int32_t gained = std::max((int32_t)0, std::min(state.max_health, state.health + 20) - state.health);
  state.health += gained;
  popup(POP_HEALTH_X, POP_HEALTH_Y, 10, "+%d", gained);
  battle_log(state, "Bloom restores %d.", gained);
}

void sunburst(BattleState& state) {
  const HazardsCleared cleared = board_clear_hazards(state.view.board);
  battle_log(state, "Sunburst! %d gloom and %d frost burn away.", cleared.stones_removed,
             cleared.gems_thawed);
  strike_enemy(state, 8);
  // The emptied cells fill from above; lines that fall together are the
  // player's from cascade depth 1.
  battle_settle(state);
}

void stillness(BattleState& state) {
  state.countdown += 2;
  battle_log(state, "Stillness: %s must wait.", state.enemy->name);
}

// Indexed by SpellId.
const SpellEffect spell_effects[SPELL_COUNT] = {
    firebolt,   // SPELL_FIREBOLT
    tide_ward,  // SPELL_TIDE_WARD
    bloom,      // SPELL_BLOOM
    sunburst,   // SPELL_SUNBURST
    stillness,  // SPELL_STILLNESS
};

}  // namespace

void cast_spell(BattleState& state, int index) {
  if (state.result != RESULT_RUNNING) return;
  if (index < 0 || index >= SPELL_COUNT || index >= state.spells_known ||
      state.spark < spells[index].cost) {
    battle_effect(EFFECT_REFUSED);
    return;
  }
  state.spark -= spells[index].cost;
  battle_effect(EFFECT_SPELL);
  spell_effects[index](state);
  battle_frames(state, 4, 40);
}

void glint_burst_mask(const Board& board, ClearMask& mask) {
  for (int y = 0; y < BOARD_SIZE; y++) {
    for (int x = 0; x < BOARD_SIZE; x++) {
      const BoardCell& cell = board.cells[board_index(x, y)];
      const bool diagonal = x == y || x == BOARD_SIZE - 1 - y;
      const bool hazard = cell.kind == GLOOM_STONE || cell.frozen;
      mask.cell[board_index(x, y)] = (diagonal || hazard) ? 1 : 0;
    }
  }
}

void fire_glint_burst(BattleState& state) {
  if (state.result != RESULT_RUNNING) return;
  if (state.glint_meter < GLINT_MAX) {
    battle_effect(EFFECT_REFUSED);
    return;
  }
  state.glint_meter = 0;
  battle_effect(EFFECT_BURST);
  battle_log(state, "GLINT BURST! Light splits across the board!");
  strike_enemy(state, 2 * state.ruby_power + 20);
  ClearMask mask;
  glint_burst_mask(state.view.board, mask);
  battle_resolve_mask(state, mask);
}
