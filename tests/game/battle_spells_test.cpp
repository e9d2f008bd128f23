// Spells and the Glint Burst without a screen: costs, refusals, each effect,
// and the Burst's mask through the board engine.
#include "battle_test_util.h"

namespace {

using Spells = BattleFixture;
using GlintBurst = BattleFixture;

TEST_F(Spells, RefusedWhenTooExpensiveOrNotLearned) {
  const struct {
    const char* what;
    int spells_known, spark, index;
  } cases[] = {
      {"4 spark for a 5-spark Firebolt", 5, 4, SPELL_FIREBOLT},
      {"Tide Ward not learned", 1, 20, SPELL_TIDE_WARD},
      {"Stillness not learned", 4, 20, SPELL_STILLNESS},
      {"no such spell", 5, 20, 5},
      {"negative index", 5, 20, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(ENEMY_CINDER_IMP);
    state.spells_known = c.spells_known;
    state.spark = c.spark;
    const std::string log = state.log_new;
    cast_spell(state, c.index);
    EXPECT_EQ(sound.effects, std::vector<int>{EFFECT_REFUSED});
    EXPECT_EQ(state.spark, c.spark);
    EXPECT_EQ(state.log_new, log);
    EXPECT_EQ(state.enemy_health, 70);
  }
}

TEST_F(Spells, FireboltAgainstAWardOfTwenty) {
  start(ENEMY_BRASS_SENTINEL);
  state.spark = 5;
  state.ward = 20;
  cast_spell(state, SPELL_FIREBOLT);
  EXPECT_EQ(state.spark, 0);
  EXPECT_EQ(state.ward, 6);
  EXPECT_EQ(state.enemy_health, 220);
  EXPECT_EQ(state.damage_dealt, 0);
  EXPECT_FALSE(has_popup(62, 9, 79, "-0"));
  EXPECT_TRUE(has_popup(70, 11, 9, "-14\xfe"));
  EXPECT_EQ(sound.effects, std::vector<int>{EFFECT_SPELL});  // no hit sound
  EXPECT_STREQ(state.log_new, "Firebolt hits Brass Sentinel for 14.");
}

TEST_F(Spells, FireboltGrowsWithRubyPower) {
  player.up_edge = 3;
  start(ENEMY_THORNLING);
  state.spark = 9;
  cast_spell(state, SPELL_FIREBOLT);
  EXPECT_EQ(state.enemy_health, 160 - 20);  // 2 x 7 + 6
  EXPECT_EQ(state.spark, 4);
  EXPECT_TRUE(has_popup(62, 9, 79, "-20"));
}

TEST_F(Spells, TideWardCapsTheShieldButShowsSixteen) {
  player.stage = 2;
  start(ENEMY_CINDER_IMP);
  state.spark = 4;
  state.shield = 50;
  cast_spell(state, SPELL_TIDE_WARD);
  EXPECT_EQ(state.shield, 60);
  EXPECT_EQ(state.spark, 0);
  EXPECT_TRUE(has_popup(54, 17, 9, "+16"));
  EXPECT_STREQ(state.log_new, "Tide Ward: +16 shield.");
}

TEST_F(Spells, BloomAtFullHealthStillCosts) {
  player.stage = 4;
  start(ENEMY_CINDER_IMP);
  state.spark = 7;
  cast_spell(state, SPELL_BLOOM);
  EXPECT_EQ(state.health, 80);
  EXPECT_EQ(state.spark, 2);
  EXPECT_TRUE(has_popup(71, 15, 10, "+0"));
  EXPECT_STREQ(state.log_new, "Bloom restores 0.");

  state.spark = 5;
  state.health = 71;
  cast_spell(state, SPELL_BLOOM);
  EXPECT_EQ(state.health, 80);
  EXPECT_STREQ(state.log_new, "Bloom restores 9.");
}

TEST_F(Spells, SunburstOnACleanBoard) {
  player.stage = 6;
  start(ENEMY_CINDER_IMP);
  state.spark = 7;
  const std::string taunt = state.log_new;
  cast_spell(state, SPELL_SUNBURST);
  EXPECT_EQ(state.spark, 0);
  EXPECT_STREQ(state.log_new, "Sunburst! 0 gloom and 0 frost burn away.");
  EXPECT_EQ(state.enemy_health, 70 - 8);
}

TEST_F(Spells, SunburstBurnsHazardsAndCreditsTheFallFromDepthOne) {
  player.stage = 6;
  start(ENEMY_ASHMAW);
  Board& b = state.view.board;
  paint_lineless(b, false);
  // Column 0: a Ruby above a stone; row 1 holds two more Rubies beside the
  // stone. Burning the stone drops the Ruby into a line of three.
  set_cell(b, 0, 0, Ruby);
  set_cell(b, 0, 1, GLOOM_STONE);
  set_cell(b, 1, 1, Ruby);
  set_cell(b, 2, 1, Ruby);
  set_cell(b, 7, 7, Topaz, true);
  ASSERT_FALSE(board_line_through(b, 1, 1));
  state.spark = 7;
  cast_spell(state, SPELL_SUNBURST);
  EXPECT_TRUE(std::string(state.log_new) == "Sunburst! 1 gloom and 1 frost burn away." ||
              std::string(state.log_old) == "Sunburst! 1 gloom and 1 frost burn away.")
      << state.log_old << " / " << state.log_new;
  // The fallen line is a cascade at depth 1: x1.25, shown as "x1.2" at (23, 11).
  EXPECT_TRUE(has_popup(23, 11, 14, "x1.2"));
  EXPECT_LE(state.enemy_health, 150 - 8 - 15);  // 8 direct + 3 Rubies x 4 x 1.25
  EXPECT_EQ(b.cells[board_index(7, 7)].frozen, 0);
}

TEST_F(Spells, StillnessOnNextMakesItInThree) {
  player.stage = 8;
  start(ENEMY_CINDER_IMP);
  state.countdown = 1;  // "NEXT!"
  state.spark = 6;
  cast_spell(state, SPELL_STILLNESS);
  EXPECT_EQ(state.countdown, 3);
  EXPECT_STREQ(state.log_new, "Stillness: Cinder Imp must wait.");
  battle_after_swap(state);
  battle_after_swap(state);
  EXPECT_EQ(state.health, 80);
  EXPECT_EQ(state.intent_index, 0);
  battle_after_swap(state);  // the third valid swap
  EXPECT_EQ(state.intent_index, 1);
  EXPECT_EQ(state.health, 74);
}

TEST_F(Spells, SpellsAreNoTurns) {
  player.stage = 8;
  start(ENEMY_CINDER_IMP);
  state.spark = 20;
  cast_spell(state, SPELL_FIREBOLT);
  cast_spell(state, SPELL_TIDE_WARD);
  cast_spell(state, SPELL_BLOOM);
  EXPECT_EQ(state.turns, 0);
  EXPECT_EQ(state.countdown, 3);
}

TEST_F(GlintBurst, MaskIsBothDiagonalsAndEveryHazard) {
  start(ENEMY_CINDER_IMP);
  Board& b = state.view.board;
  paint_lineless(b, false);
  set_cell(b, 3, 0, GLOOM_STONE);
  set_cell(b, 5, 6, Emerald, true);
  set_cell(b, 2, 2, GLOOM_STONE);  // already on a diagonal
  ClearMask mask;
  glint_burst_mask(b, mask);
  int set = 0;
  for (int y = 0; y < BOARD_SIZE; y++)
    for (int x = 0; x < BOARD_SIZE; x++) {
      const bool want = x == y || x == 7 - y || (x == 3 && y == 0) || (x == 5 && y == 6);
      EXPECT_EQ(mask.cell[board_index(x, y)] != 0, want) << x << "," << y;
      set += mask.cell[board_index(x, y)] ? 1 : 0;
    }
  EXPECT_EQ(set, 18);
}

TEST_F(GlintBurst, AtElevenOnlyRefuses) {
  start(ENEMY_CINDER_IMP);
  state.glint_meter = 11;
  Board before = state.view.board;
  fire_glint_burst(state);
  EXPECT_EQ(sound.effects, std::vector<int>{EFFECT_REFUSED});
  EXPECT_EQ(state.glint_meter, 11);
  EXPECT_EQ(state.enemy_health, 70);
  EXPECT_EQ(0, std::memcmp(before.cells, state.view.board.cells, sizeof before.cells));
}

TEST_F(GlintBurst, AtTwelveEmptiesTheMeterEvenAgainstAWard) {
  start(ENEMY_BRASS_SENTINEL);
  Board& b = state.view.board;
  paint_lineless(b, false);
  // No Amethyst on the diagonals, so the meter stays empty after the clear.
  for (int i = 0; i < BOARD_SIZE; i++) {
    set_cell(b, i, i, Topaz);
    set_cell(b, 7 - i, i, Topaz);
  }
  set_cell(b, 0, 4, Emerald, true);  // a frozen gem away from the diagonals
  state.glint_meter = 12;
  state.ward = 1000;
  fire_glint_burst(state);
  EXPECT_TRUE(sound.played(EFFECT_BURST));
  EXPECT_LT(state.glint_meter, 12);
  EXPECT_EQ(state.enemy_health, 220);  // the ward took everything
  EXPECT_LE(state.ward, 1000 - 28);   // 2 x 4 + 20 direct, then the cleared gems
  EXPECT_GE(state.spark, 16);         // sixteen diagonal Topazes at depth 0
  EXPECT_EQ(b.cells[board_index(0, 4)].frozen, 0);
  EXPECT_EQ(state.turns, 0);
  EXPECT_EQ(state.countdown, 3);
}

TEST_F(GlintBurst, CanFinishTheEnemy) {
  start(ENEMY_CINDER_IMP);
  state.glint_meter = 12;
  state.enemy_health = 28;  // the direct damage alone with ruby_power 4
  fire_glint_burst(state);
  EXPECT_LE(state.enemy_health, 0);
  battle_check_victory(state);
  EXPECT_EQ(state.result, RESULT_WON);
}

}  // namespace
