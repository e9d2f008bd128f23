// The battle's rules without a screen: the start, the scoring of each step,
// damage through the ward, the turn and the enemy's intents, and the ends.
#include "battle_test_util.h"

namespace {

using BattleStart = BattleFixture;
using StepScoring = BattleFixture;
using Turns = BattleFixture;
using EnemyIntents = BattleFixture;

// --- start -------------------------------------------------------------------

TEST_F(BattleStart, FirstEnemyHealthAndAttackByTierAndWave) {
  const struct {
    const char* what;
    int mode, tier, wave;
    int32_t health;
    const char* panel;
  } cases[] = {
      {"story tier 0", BATTLE_STORY, 0, 0, 70, "Attack 6"},
      {"story tier 1", BATTLE_STORY, 1, 0, 95, "Attack 8"},  // 6 x 1.25 = 7.5 rounds up
      {"gauntlet wave 1", BATTLE_GAUNTLET, 0, 1, 48, "Attack 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setup = BattleSetup{};
    setup.mode = c.mode;
    setup.wave = c.wave;
    setup.start_health = setup.max_health = 100;
    start(ENEMY_CINDER_IMP, c.tier);
    EXPECT_EQ(state.enemy_health, c.health);
    EXPECT_EQ(state.enemy_max_health, c.health);
    char panel[64];
    intent_panel_text(state, state.intent, panel, sizeof panel);
    EXPECT_STREQ(panel, c.panel);
    EXPECT_EQ(state.countdown, 3);  // countdown 2 plus the opening move of grace
    EXPECT_EQ(state.intent_index, 0);
  }
}

TEST_F(BattleStart, PlayerFromRecordInStoryAndFromSetupInGauntlet) {
  player.up_vitality = 2;
  player.up_edge = 1;
  player.up_ward = 2;
  player.up_well = 3;
  player.stage = 4;
  start(ENEMY_THORNLING);
  EXPECT_EQ(state.max_health, 100);
  EXPECT_EQ(state.health, 100);
  EXPECT_EQ(state.ruby_power, 5);
  EXPECT_EQ(state.shield, 12);
  EXPECT_EQ(state.spark, 3);
  EXPECT_EQ(state.spells_known, 3);  // stage 4: two regions restored

  start(ENEMY_THORNLING, 5);  // the tier adds at most 30 health and teaches every spell
  EXPECT_EQ(state.max_health, 130);
  EXPECT_EQ(state.spells_known, 5);
  EXPECT_DOUBLE_EQ(state.damage_multiplier, 2.25);

  player.stage = 11;
  start(ENEMY_HUELESS_KING, 0);
  EXPECT_EQ(state.spells_known, 5);

  setup = BattleSetup{};
  setup.ruby_bonus = 2;
  setup.spark_bonus = 3;
  start_gauntlet(ENEMY_ASHMAW, 4, 50, 90);
  EXPECT_EQ(state.health, 50);
  EXPECT_EQ(state.max_health, 90);
  EXPECT_EQ(state.ruby_power, 7);
  EXPECT_EQ(state.spark, 5);
  EXPECT_EQ(state.shield, 0);
  EXPECT_EQ(state.spells_known, 5);
  EXPECT_DOUBLE_EQ(state.health_multiplier, 0.55 + 0.13 * 4);
}

TEST_F(BattleStart, RegionColoursLogAndView) {
  start(ENEMY_QUEEN_BRINE);
  EXPECT_EQ(state.region_colour, 9);
  EXPECT_EQ(state.ground_colour, 1);
  EXPECT_EQ(state.view.frame_colour, 9);
  EXPECT_EQ(state.view.origin_x, 2);
  EXPECT_EQ(state.view.origin_y, 4);
  EXPECT_EQ(state.view.context, &state);
  EXPECT_STREQ(state.log_old, "Queen Brine, sovereign of Tidemere, appears!");
  EXPECT_STREQ(state.log_new, "\"Blue is mine. The tide answers ME.\"");

  start(ENEMY_HUELESS_KING);
  EXPECT_EQ(state.region_colour, 15);
  EXPECT_EQ(state.ground_colour, 1);  // the citadel's dark grey ground is drawn blue
}

TEST_F(BattleStart, BoardSeededFromWaveEnemyAndTicks) {
  setup.wave = 3;
  start_gauntlet(ENEMY_THORNLING, 3, 80, 80, 0xDEADBEEFu);
  Board expected;
  board_seed(expected, (3u * 0x9E37u) ^ (4u * 0x9E3779B1u) ^ 0xDEADBEEFu);
  ASSERT_TRUE(board_fill(expected));
  EXPECT_EQ(0, std::memcmp(expected.cells, state.view.board.cells, sizeof expected.cells));
  EXPECT_EQ(expected.random_state, state.view.board.random_state);
}

TEST_F(BattleStart, OpeningClearsOldPopups) {
  popup(1, 1, 7, "stale");
  start(ENEMY_CINDER_IMP);
  EXPECT_EQ(live_popups(), 0);
}

// --- one resolved step -----------------------------------------------------------

TEST_F(StepScoring, CascadeMultipliesRubiesOnly) {
  const struct {
    int depth;
    StepResult step;
    int32_t damage;
  } cases[] = {
      {0, step_of(3, 0, 0, 0, 0, 0), 12},
      {1, step_of(3, 0, 0, 0, 0, 0), 15},
      {2, step_of(3, 0, 0, 0, 0, 2, 1), 23},  // 3 x 4 x 1.5 + 2 Diamonds + 3 for the stone
      {3, step_of(1, 0, 0, 0, 0, 0), 7},      // 4 x 1.75 = 7
      {2, step_of(0, 0, 0, 0, 0, 3, 2), 9},   // no Ruby: face value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    start(ENEMY_ASHMAW);
    on_match_step(&state, &c.step, c.depth);
    EXPECT_EQ(state.enemy_health, 150 - c.damage);
    EXPECT_EQ(state.damage_dealt, c.damage);
  }
}

TEST_F(StepScoring, DepthTwoShieldHealAndPopups) {
  start(ENEMY_ASHMAW);
  state.health = 50;
  const StepResult step = step_of(0, 2, 1, 2, 0, 1);
  on_match_step(&state, &step, 2);
  EXPECT_EQ(state.shield, 9);   // 3 x 2 x 1.5
  EXPECT_EQ(state.health, 55);  // 3 x 1 x 1.5 = 4.5 rounds up
  EXPECT_EQ(state.spark, 2);    // Topazes ignore the cascade
  EXPECT_EQ(state.shards_won, 1);
  EXPECT_TRUE(has_popup(26, 10, 14, "x1.5"));
  EXPECT_TRUE(has_popup(54, 17, 9, "+9"));
  EXPECT_TRUE(has_popup(71, 15, 10, "+5"));
  EXPECT_TRUE(has_popup(68, 17, 14, "+2"));
  EXPECT_TRUE(sound.played(EFFECT_SHIELD));
  EXPECT_TRUE(sound.played(EFFECT_HEAL));
}

TEST_F(StepScoring, ShieldNeverExceedsSixtyButThePopupShowsTheGain) {
  start(ENEMY_CINDER_IMP);
  state.shield = 55;
  const StepResult step = step_of(0, 8, 0, 0, 0, 0);
  on_match_step(&state, &step, 3);  // 3 x 8 x 1.75 = 42
  EXPECT_EQ(state.shield, 60);
  EXPECT_TRUE(has_popup(54, 17, 9, "+42"));
}

TEST_F(StepScoring, HealingAtFullHealthShowsNothing) {
  start(ENEMY_CINDER_IMP);
  const StepResult step = step_of(0, 0, 5, 0, 0, 0);
  on_match_step(&state, &step, 0);
  EXPECT_EQ(state.health, 80);
  EXPECT_EQ(live_popups(), 0);
  EXPECT_FALSE(sound.played(EFFECT_HEAL));

  state.health = 78;  // two below: the popup shows what was really gained
  on_match_step(&state, &step, 0);
  EXPECT_EQ(state.health, 80);
  EXPECT_TRUE(has_popup(71, 15, 10, "+2"));
}

TEST_F(StepScoring, StartingSparkAboveTheCapFallsAtTheFirstTopaz) {
  setup.spark_bonus = 21;
  start_gauntlet(ENEMY_CINDER_IMP, 1, 80, 80);
  EXPECT_EQ(state.spark, 23);
  const StepResult step = step_of(0, 0, 0, 1, 0, 0);
  on_match_step(&state, &step, 0);
  EXPECT_EQ(state.spark, 20);
}

TEST_F(StepScoring, GlintChargedOnceAndLogLines) {
  start(ENEMY_CINDER_IMP);
  state.glint_meter = 10;
  StepResult step = step_of(0, 0, 0, 0, 3, 0);
  on_match_step(&state, &step, 0);
  EXPECT_EQ(state.glint_meter, 12);
  // Too wide for one shown log line (49 columns): it takes both, whole.
  EXPECT_STREQ(state.log_old, "The Glint is charged: press P (or click it) to");
  EXPECT_STREQ(state.log_new, "BURST!");
  battle_log(state, "marker");
  on_match_step(&state, &step, 0);  // already full: no new line
  EXPECT_STREQ(state.log_new, "marker");

  step = step_of(0, 0, 0, 0, 0, 0, 2, 1);
  on_match_step(&state, &step, 0);
  EXPECT_STREQ(state.log_old, "A special gem forms!");
  EXPECT_STREQ(state.log_new, "Gloom shatters (2).");
  EXPECT_EQ(state.enemy_health, 70 - 6);
}

TEST_F(StepScoring, WardTakesItsShareFirst) {
  start(ENEMY_BRASS_SENTINEL);
  state.ward = 10;
  strike_enemy(state, 25);
  EXPECT_EQ(state.ward, 0);
  EXPECT_EQ(state.enemy_health, 220 - 15);
  EXPECT_EQ(state.damage_dealt, 15);
  EXPECT_TRUE(has_popup(70, 11, 9, "-10\xfe"));
  EXPECT_TRUE(has_popup(62, 9, 79, "-15"));
  EXPECT_EQ(state.shake, 4);
  EXPECT_EQ(state.flash, 4);
  EXPECT_TRUE(sound.played(EFFECT_ENEMY_HIT));
}

TEST_F(StepScoring, FullyWardedHitShowsNoDamage) {
  start(ENEMY_BRASS_SENTINEL);
  state.ward = 30;
  strike_enemy(state, 25);
  EXPECT_EQ(state.ward, 5);
  EXPECT_EQ(state.enemy_health, 220);
  EXPECT_EQ(state.damage_dealt, 0);
  EXPECT_EQ(live_popups(), 1);
  EXPECT_EQ(state.shake, 0);
  EXPECT_FALSE(sound.played(EFFECT_ENEMY_HIT));
}

// --- turns ---------------------------------------------------------------------------

TEST_F(Turns, CountdownThreeTwoNextAndTheThirdValidSwapAttacks) {
  start(ENEMY_CINDER_IMP, 0, 99);
  EXPECT_EQ(state.countdown, 3);
  ASSERT_GT(play_first_move(), 0);
  EXPECT_EQ(state.countdown, 2);
  ASSERT_GT(play_first_move(), 0);
  EXPECT_EQ(state.countdown, 1);
  EXPECT_EQ(state.intent_index, 0);
  const int32_t health_before = state.health;
  ASSERT_GT(play_first_move(), 0);
  EXPECT_EQ(state.turns, 3);
  // The attack went off and the next intent starts without grace.
  EXPECT_EQ(state.intent_index, 1);
  EXPECT_EQ(state.countdown, 2);
  const std::string line = state.log_new;
  EXPECT_TRUE(line == "Cinder Imp: Attack! Ouch." || line == "Cinder Imp: Attack! Your shield holds!") << line;
  EXPECT_LE(state.health, health_before);
}

TEST_F(Turns, SwapThatMatchesNothingIsNoTurn) {
  start(ENEMY_CINDER_IMP);
  Board copy = state.view.board;
  int fx = -1, fy = -1;
  for (int y = 0; y < BOARD_SIZE && fx < 0; y++)
    for (int x = 0; x + 1 < BOARD_SIZE && fx < 0; x++)
      if (!board_swap_matches(copy, x, y, x + 1, y)) fx = x, fy = y;
  ASSERT_GE(fx, 0);
  EXPECT_EQ(battle_swap(state, fx, fy, fx + 1, fy), 0);
  EXPECT_EQ(state.turns, 0);
  EXPECT_EQ(state.countdown, 3);
  EXPECT_EQ(0, std::memcmp(copy.cells, state.view.board.cells, sizeof copy.cells));
}

TEST_F(Turns, EnemyAtZeroFallsBeforeItActs) {
  start(ENEMY_CINDER_IMP);
  state.countdown = 1;
  state.enemy_health = -3;
  battle_after_swap(state);
  EXPECT_EQ(state.result, RESULT_WON);
  EXPECT_EQ(state.enemy_health, 0);
  EXPECT_EQ(state.health, 80);
  EXPECT_EQ(state.intent_index, 0);
  EXPECT_EQ(sound.jingles, std::vector<int>{1});
}

TEST_F(Turns, AttackThatEmptiesHealthIsADefeat) {
  start(ENEMY_CINDER_IMP);
  state.countdown = 1;
  state.health = 5;
  battle_after_swap(state);
  EXPECT_EQ(state.result, RESULT_LOST);
  EXPECT_EQ(state.health, 0);
  EXPECT_EQ(sound.jingles, std::vector<int>{0});
  battle_write_back(state);
  EXPECT_EQ(setup.health_left, 0);
  EXPECT_EQ(setup.turns, 1);
  // Nothing changes once it is over.
  battle_after_swap(state);
  battle_win(state);
  EXPECT_EQ(state.result, RESULT_LOST);
  EXPECT_EQ(state.turns, 1);
}

TEST_F(Turns, RecolourCascadeWinsBeforeThePlayerMovesAgain) {
  start(ENEMY_QUEEN_BRINE);  // opens with "5 gems to Sapphire"
  Board& b = state.view.board;
  paint_lineless(b, true);
  // Two plain Sapphires and one plain Ruby on the top row, a stone below:
  // whichever plain gems the recolour takes, the top row becomes a line and
  // the stone breaks beside it.
  set_cell(b, 0, 0, Sapphire);
  set_cell(b, 1, 0, Sapphire);
  set_cell(b, 2, 0, Ruby);
  set_cell(b, 0, 1, GLOOM_STONE);
  state.enemy_health = 3;
  state.countdown = 1;
  battle_after_swap(state);
  EXPECT_EQ(state.result, RESULT_WON);
  EXPECT_GE(state.damage_dealt, 3);
  EXPECT_GE(state.shield, 9);  // the three Sapphires at cascade depth 1: 3 x 3 x 1.25
  EXPECT_EQ(state.enemy_health, 0);
}

// --- intents ---------------------------------------------------------------------------

TEST_F(EnemyIntents, AttackAgainstShield) {
  const struct {
    int32_t shield;
    int32_t health_after, shield_after;
    const char* log;
    bool hurt;
  } cases[] = {
      {20, 80, 14, "Cinder Imp: Attack! Your shield holds!", false},
      {6, 80, 0, "Cinder Imp: Attack! Your shield holds!", false},
      {2, 76, 0, "Cinder Imp: Attack! Ouch.", true},
      {0, 74, 0, "Cinder Imp: Attack! Ouch.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shield);
    start(ENEMY_CINDER_IMP);
    state.shield = c.shield;
    enemy_act(state);
    EXPECT_EQ(state.health, c.health_after);
    EXPECT_EQ(state.shield, c.shield_after);
    EXPECT_STREQ(state.log_new, c.log);
    EXPECT_EQ(sound.played(EFFECT_PLAYER_HURT), c.hurt);
    EXPECT_EQ(has_popup(71, 15, 79, "-" + std::to_string(80 - c.health_after)), c.hurt);
    if (c.shield > 0) {
      EXPECT_TRUE(has_popup(54, 17, 9, "-" + std::to_string(c.shield - c.shield_after)));
    }
    EXPECT_EQ(state.flash, 0);
    EXPECT_EQ(state.lunge, 0);
  }
}

TEST_F(EnemyIntents, HeavyBlowIsScaledAndNamed) {
  start(ENEMY_ASHMAW, 2);  // x1.5
  state.intent = enemies[ENEMY_ASHMAW].intents[2];
  char panel[64];
  intent_panel_text(state, state.intent, panel, sizeof panel);
  EXPECT_STREQ(panel, "Heavy blow 24");
  enemy_act(state);
  EXPECT_EQ(state.health, 100 - 24);
  EXPECT_STREQ(state.log_new, "Ashmaw the Smoldering: Heavy blow! Ouch.");
}

TEST_F(EnemyIntents, ResourceIntentsLogTheRealNumbers) {
  start(ENEMY_DROWNED_LANTERN, 3);  // multipliers never touch these kinds
  state.spark = 0;
  state.intent = make_intent(INTENT_DRAIN, 3, 2);
  enemy_act(state);
  EXPECT_STREQ(state.log_new, "Drowned Lantern drains 0 spark.");
  state.spark = 5;
  enemy_act(state);
  EXPECT_EQ(state.spark, 2);
  EXPECT_STREQ(state.log_new, "Drowned Lantern drains 3 spark.");

  state.intent = make_intent(INTENT_MEND, 25, 3);
  enemy_act(state);
  EXPECT_STREQ(state.log_new, "Drowned Lantern mends 0.");
  EXPECT_TRUE(has_popup(62, 9, 10, "+0"));
  state.enemy_health -= 10;
  enemy_act(state);
  EXPECT_EQ(state.enemy_health, state.enemy_max_health);
  EXPECT_STREQ(state.log_new, "Drowned Lantern mends 10.");

  state.intent = make_intent(INTENT_WARD, 20, 2);
  enemy_act(state);
  enemy_act(state);
  EXPECT_EQ(state.ward, 40);
  EXPECT_STREQ(state.log_new, "Drowned Lantern raises a ward of 20.");

  char panel[64];
  intent_panel_text(state, make_intent(INTENT_MEND, 25, 3), panel, sizeof panel);
  EXPECT_STREQ(panel, "Mend 25");
  intent_panel_text(state, make_intent(INTENT_DRAIN, 6, 2), panel, sizeof panel);
  EXPECT_STREQ(panel, "Drain 6 spark");
}

int count_cells(const Board& b, bool (*pred)(const BoardCell&)) {
  int n = 0;
  for (const BoardCell& c : b.cells) n += pred(c) ? 1 : 0;
  return n;
}

TEST_F(EnemyIntents, GloomAndFrostReportWhatTheyChanged) {
  start(ENEMY_CINDER_IMP);
  state.intent = make_intent(INTENT_GLOOM, 4, 2);
  enemy_act(state);
  EXPECT_EQ(count_cells(state.view.board, [](const BoardCell& c) { return c.kind == GLOOM_STONE; }), 4);
  EXPECT_STREQ(state.log_new, "Cinder Imp spreads gloom over 4 gems.");

  state.intent = make_intent(INTENT_FROST, 3, 2);
  enemy_act(state);
  EXPECT_EQ(count_cells(state.view.board, [](const BoardCell& c) { return c.frozen != 0; }), 3);
  EXPECT_STREQ(state.log_new, "Cinder Imp freezes 3 gems.");

  // Fewer plain gems than the amount: only those, and the log says so.
  paint_lineless(state.view.board, true);
  set_cell(state.view.board, 4, 4, Ruby);
  set_cell(state.view.board, 6, 6, Topaz);
  state.intent = make_intent(INTENT_FROST, 5, 2);
  enemy_act(state);
  EXPECT_STREQ(state.log_new, "Cinder Imp freezes 2 gems.");
}

TEST_F(EnemyIntents, RecolourPanelsAndLogs) {
  start(ENEMY_QUEEN_BRINE);
  char panel[64];
  intent_panel_text(state, state.intent, panel, sizeof panel);
  EXPECT_STREQ(panel, "5 gems to Sapphire");
  // Only two plain gems, and no line once they are blue.
  paint_lineless(state.view.board, true);
  set_cell(state.view.board, 0, 0, Ruby);
  set_cell(state.view.board, 5, 5, Topaz);
  enemy_act(state);
  EXPECT_STREQ(state.log_new, "Queen Brine: 5 gems to Sapphire!");
  // A board left without a move is reshuffled by the settle that follows.
  EXPECT_TRUE(board_has_move(state.view.board));

  start(ENEMY_HUELESS_KING);
  const Intent unmake = enemies[ENEMY_HUELESS_KING].intents[3];
  intent_panel_text(state, unmake, panel, sizeof panel);
  EXPECT_STREQ(panel, "Unmake 6 gems");
  state.intent = unmake;
  enemy_act(state);
  EXPECT_EQ(count_cells(state.view.board, [](const BoardCell& c) { return c.kind == GLOOM_STONE; }), 6);
  EXPECT_STREQ(state.log_new, "The Hueless King: Unmake 6 gems!");
}

TEST_F(EnemyIntents, UnknownKindDoesNothingAndTheCycleMovesOn) {
  start(ENEMY_CINDER_IMP);
  state.intent = make_intent(9, 50, 2);
  state.countdown = 1;
  char panel[64];
  intent_panel_text(state, state.intent, panel, sizeof panel);
  EXPECT_STREQ(panel, "?");
  const std::string before = state.log_new;
  battle_after_swap(state);
  EXPECT_EQ(state.health, 80);
  EXPECT_EQ(state.log_new, before);
  EXPECT_EQ(state.intent_index, 1);
  EXPECT_EQ(state.result, RESULT_RUNNING);
}

TEST_F(EnemyIntents, HazardsThatLeaveNoMoveAreReshuffledAway) {
  start(ENEMY_CINDER_IMP);
  state.intent = make_intent(INTENT_GLOOM, 255, 2);  // every plain gem
  enemy_act(state);
  EXPECT_TRUE(board_has_move(state.view.board));
}

}  // namespace
