// The battle screen's cells and the loop of run_battle, through the fake door
// kit on a virtual clock: layout and colours, click regions, keys, quitting,
// the idle limit, a lost connection, and whole battles played by a scripted
// player whose outcome must match the same battle played headless.
#include <cstdio>

#include "battle_test_util.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"

namespace {

std::string row_text(int row, int from, int to) {
  std::string s;
  for (int x = from; x <= to; x++) s += (char)screen_cell(x, row).ch;
  return s;
}

struct ScreenFixture : BattleFixture {
  FakeKit kit;

  void SetUp() override {
    BattleFixture::SetUp();
    kit.install();
    input_reset();
    screen_take_over();
  }
  void TearDown() override {
    input_reset();
    game_set_lobby(GameLobby{});
    kit.uninstall();
    BattleFixture::TearDown();
  }
  // A battle with its screen.
  void start_drawn(int enemy, int tier = 0) {
    setup.enemy = enemy;
    setup.tier = tier;
    battle_start(state, player, setup, 77, battle_draw);
    battle_draw(&state);
    sound.effects.clear();
  }
  void click_cell(int x, int y) {
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[<0;%d;%dM", BATTLE_BOARD_X + 6 * x, BATTLE_BOARD_Y + 2 * y);
    kit.queue(seq);
  }
};

using BattleScreen = ScreenFixture;
using BattleLoop = ScreenFixture;

TEST_F(BattleScreen, TitleRegionAndTurn) {
  start_drawn(ENEMY_CINDER_IMP);
  EXPECT_EQ(row_text(1, 15, 36), "Story - battle 1 of 11");
  EXPECT_EQ(screen_cell(15, 1).attr, 0x1E);
  EXPECT_EQ(row_text(1, 73, 78), "Turn 1");
  EXPECT_EQ(row_text(3, 60, 71), "Ember Wastes");  // 52 + (28 - 12) / 2
  EXPECT_EQ(screen_cell(60, 3).attr, 12);

  start_drawn(ENEMY_QUEEN_BRINE, 2);
  EXPECT_EQ(row_text(1, 15, 38), "Glint+2 - battle 4 of 11");

  setup.mode = BATTLE_GAUNTLET;
  setup.wave = 3;
  setup.start_health = setup.max_health = 90;
  start_drawn(ENEMY_THORNLING);
  EXPECT_EQ(row_text(1, 15, 31), "Gauntlet - wave 3");
  EXPECT_EQ(row_text(3, 60, 71), "THE GAUNTLET");
  EXPECT_EQ(screen_cell(60, 3).attr, 10);
}

TEST_F(BattleScreen, EnemyLinesBossMarkWardAndOverkill) {
  start_drawn(ENEMY_ASHMAW);
  EXPECT_EQ(row_text(11, 52, 72), "Ashmaw the Smoldering");
  EXPECT_EQ(screen_cell(52, 11).attr, 15);
  EXPECT_EQ(screen_cell(73, 11).ch, 4);
  EXPECT_EQ(screen_cell(73, 11).attr, 14);
  EXPECT_EQ(row_text(12, 71, 77), "150/150");

  state.ward = 20;
  state.enemy_health = -25;
  battle_draw(&state);
  EXPECT_EQ(row_text(11, 74, 76), "\xfe" "20");
  EXPECT_EQ(screen_cell(74, 11).attr, 9);
  EXPECT_EQ(screen_cell(77, 11).ch, ' ');
  EXPECT_EQ(row_text(12, 71, 75), "0/150");
  EXPECT_EQ(screen_cell(71, 12).attr, 12);
  EXPECT_EQ(screen_cell(52, 12).ch, CP437_LIGHT_SHADE);  // an empty meter
}

TEST_F(BattleScreen, IntentLineTurnsRedAndSaysNextAfterOneSwap) {
  start_drawn(ENEMY_CINDER_IMP);
  EXPECT_EQ(screen_cell(52, 13).ch, 175);
  EXPECT_EQ(row_text(13, 54, 61), "Attack 6");
  EXPECT_EQ(screen_cell(54, 13).attr, 14);
  EXPECT_EQ(row_text(13, 76, 79), "in 3");
  EXPECT_EQ(screen_cell(76, 13).attr, 7);

  int x1, y1, x2, y2;
  ASSERT_TRUE(board_find_move(state.view.board, &x1, &y1, &x2, &y2));
  ASSERT_GT(battle_swap(state, x1, y1, x2, y2), 0);
  battle_draw(&state);
  EXPECT_EQ(row_text(13, 76, 79), "in 2");
  EXPECT_EQ(screen_cell(52, 13).attr, 14);

  ASSERT_TRUE(board_find_move(state.view.board, &x1, &y1, &x2, &y2));
  ASSERT_GT(battle_swap(state, x1, y1, x2, y2), 0);
  battle_draw(&state);
  EXPECT_EQ(row_text(13, 75, 79), "NEXT!");
  EXPECT_EQ(screen_cell(75, 13).attr, 79);
  EXPECT_EQ(screen_cell(52, 13).attr, 12);
  EXPECT_EQ(screen_cell(54, 13).attr, 12);
  EXPECT_EQ(row_text(1, 73, 78), "Turn 3");
}

TEST_F(BattleScreen, SeparatorPlayerLinesAndGlint) {
  start_drawn(ENEMY_CINDER_IMP);
  EXPECT_EQ(screen_cell(52, 14).ch, 196);
  EXPECT_EQ(screen_cell(54, 14).ch, 196);
  EXPECT_EQ(screen_cell(55, 14).ch, 205);
  EXPECT_EQ(screen_cell(76, 14).ch, 205);
  EXPECT_EQ(screen_cell(79, 14).ch, 196);
  EXPECT_EQ(screen_cell(79, 14).attr, 8);
  EXPECT_EQ(row_text(15, 52, 57), "Tester");
  EXPECT_EQ(screen_cell(52, 15).attr, 11);
  EXPECT_EQ(row_text(16, 71, 75), "80/80");

  state.shield = 7;
  state.spark = 12;
  state.flash = -3;
  battle_draw(&state);
  EXPECT_EQ(row_text(17, 52, 75), "\xfe Shield 7    * Spark 12");
  EXPECT_EQ(screen_cell(52, 17).attr, 9);
  EXPECT_EQ(screen_cell(54, 17).attr, 7);
  EXPECT_EQ(screen_cell(66, 17).attr, 14);
  EXPECT_EQ(screen_cell(52, 16).attr, 15);  // the hurt flash whitens the meter
  EXPECT_EQ(row_text(18, 52, 56), "Glint");
  EXPECT_EQ(click_find(60, 18), CLICK_NONE);
  EXPECT_EQ(screen_cell(71, 18).ch, ' ');

  state.flash = 0;
  state.glint_meter = 12;
  state.view.frame = 3;  // (3 / 3) is odd
  battle_draw(&state);
  EXPECT_EQ(row_text(18, 71, 78), "[P]BURST");
  EXPECT_EQ(screen_cell(71, 18).attr, 0x5F);
  EXPECT_EQ(click_find(52, 18), 110);
  EXPECT_EQ(click_find(79, 18), 110);
  state.view.frame = 6;
  battle_draw(&state);
  EXPECT_EQ(screen_cell(71, 18).attr, 0x5D);
}

TEST_F(BattleScreen, SpellLinesGreyWithoutClickWhenUnaffordable) {
  player.stage = 2;  // Firebolt and Tide Ward known
  start_drawn(ENEMY_CINDER_IMP);
  state.spark = 4;
  battle_draw(&state);
  EXPECT_EQ(row_text(19, 52, 63), "1 Firebolt  ");
  EXPECT_EQ(screen_cell(54, 19).attr, 8);
  EXPECT_EQ(row_text(19, 65, 66), "5*");
  EXPECT_EQ(screen_cell(65, 19).attr, 8);
  EXPECT_EQ(click_find(52, 19), CLICK_NONE);
  EXPECT_EQ(row_text(20, 52, 62), "2 Tide Ward");
  EXPECT_EQ(screen_cell(54, 20).attr, 9);
  EXPECT_EQ(screen_cell(65, 20).attr, 14);
  EXPECT_EQ(click_find(67, 20), 101);
  EXPECT_EQ(click_find(68, 20), CLICK_NONE);  // 16 columns from 52
  EXPECT_EQ(row_text(21, 52, 57), "3  ???");
  EXPECT_EQ(screen_cell(52, 21).attr, 8);
  EXPECT_EQ(screen_cell(69, 19).ch, ' ');  // no fifth spell yet

  // Key 1 only plays the refusal.
  battle_handle_key(state, '1');
  EXPECT_EQ(sound.effects, std::vector<int>{EFFECT_REFUSED});
  EXPECT_EQ(state.spark, 4);

  state.spark = 6;
  state.spells_known = 5;
  battle_draw(&state);
  EXPECT_EQ(row_text(19, 69, 78), "5 Still 6*");
  EXPECT_EQ(screen_cell(69, 19).attr, 13);
  EXPECT_EQ(click_find(79, 19), 104);
  EXPECT_EQ(click_find(60, 19), 100);
  EXPECT_EQ(screen_cell(54, 19).attr, 12);
  state.spark = 5;
  battle_draw(&state);
  EXPECT_EQ(screen_cell(69, 19).attr, 8);
  EXPECT_EQ(click_find(79, 19), CLICK_NONE);
}

TEST_F(BattleScreen, LogLinesCutToFortyNine) {
  start_drawn(ENEMY_CINDER_IMP);
  EXPECT_EQ(row_text(21, 2, 49), "Cinder Imp, a spark with a grudge, appears!     ");
  EXPECT_EQ(screen_cell(2, 21).attr, 7);
  EXPECT_EQ(row_text(22, 2, 32), "\"Ooh, shiny! Gimme those reds!\"");
  EXPECT_EQ(screen_cell(2, 22).attr, 15);

  battle_log(state, "%s", std::string(120, 'x').c_str());
  EXPECT_EQ(std::strlen(state.log_new), 79u);
  battle_draw(&state);
  EXPECT_EQ(row_text(22, 2, 50), std::string(49, 'x'));
  EXPECT_EQ(screen_cell(51, 22).ch, ' ');
}

TEST_F(BattleScreen, ArenaShowsSpriteGroundAndDeadSilhouette) {
  start_drawn(ENEMY_CINDER_IMP);
  // Sprite row 0 column 10 is colour 7 over row 1's transparent pixel: an
  // upper half block, light grey on black, at column 62, row 4.
  EXPECT_EQ(screen_cell(62, 4).ch, CP437_UPPER_HALF);
  EXPECT_EQ(screen_cell(62, 4).attr, 0x07);
  // The bottom text row of the arena is ground wherever the sprite is clear.
  EXPECT_EQ(screen_cell(52, 10).attr >> 4, 4);

  state.enemy_health = 0;
  battle_draw(&state);
  EXPECT_EQ(screen_cell(62, 4).ch, CP437_UPPER_HALF);
  EXPECT_EQ(screen_cell(62, 4).attr, 0x08);  // a grey silhouette
  // Board frame in the region colour.
  EXPECT_EQ(screen_cell(1, 3).ch, BOX_TOP_LEFT);
  EXPECT_EQ(screen_cell(1, 3).attr, 12);
}

TEST_F(BattleScreen, ShakeLungeAndFlashMoveAndWhitenTheSprite) {
  start_drawn(ENEMY_CINDER_IMP);
  const struct {
    int shake, lunge, flash;
    int column;   // where sprite column 10 (light grey over nothing) shows
    int colour;
  } cases[] = {
      {0, 0, 0, 62, 7},  {3, 0, 0, 63, 7}, {2, 0, 0, 61, 7},
      {0, 2, 0, 60, 7},  {0, 0, 3, 62, 15}, {0, 0, 2, 62, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shake << " " << c.lunge << " " << c.flash);
    state.shake = c.shake;
    state.lunge = c.lunge;
    state.flash = c.flash;
    battle_draw(&state);
    EXPECT_EQ(screen_cell(c.column, 4).ch, CP437_UPPER_HALF);
    EXPECT_EQ(screen_cell(c.column, 4).attr, c.colour);
  }
}

TEST_F(BattleScreen, BoardFrameBlinksRedWhileHurt) {
  start_drawn(ENEMY_QUEEN_BRINE);
  EXPECT_EQ(screen_cell(1, 3).attr, 9);
  state.flash = -4;
  state.view.frame = 1;
  battle_draw(&state);
  EXPECT_EQ(screen_cell(1, 3).attr, 12);
  state.view.frame = 2;
  battle_draw(&state);
  EXPECT_EQ(screen_cell(1, 3).attr, 9);
}

TEST_F(BattleScreen, KeyBar) {
  start_drawn(ENEMY_CINDER_IMP);
  EXPECT_EQ(row_text(24, 2, 12), "1-5 spells ");
  EXPECT_EQ(screen_cell(2, 24).attr, 14);
  EXPECT_EQ(screen_cell(3, 24).attr, 8);
}

// --- animation timings ---------------------------------------------------------

struct FrameRecord {
  int lunge, flash;
};
std::vector<FrameRecord>* g_frames = nullptr;

void recording_redraw(void* context) {
  const BattleState& s = *static_cast<BattleState*>(context);
  if (g_frames) g_frames->push_back({s.lunge, s.flash});
  battle_draw(context);
}

struct AnimationFixture : ScreenFixture {
  std::vector<FrameRecord> frames;
  uint64_t begin = 0;
  void record() {
    state.view.redraw = recording_redraw;
    g_frames = &frames;
    begin = kit.now;
  }
  void TearDown() override {
    g_frames = nullptr;
    ScreenFixture::TearDown();
  }
  uint64_t elapsed() const { return kit.now - begin; }
};
using BattleAnimation = AnimationFixture;

TEST_F(BattleAnimation, AttackLungesThenTheHurtFlashFades) {
  start_drawn(ENEMY_CINDER_IMP);
  record();
  enemy_act(state);
  ASSERT_EQ(frames.size(), 9u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(frames[i].lunge, i + 1);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(frames[3 + i].lunge, 0);
    EXPECT_EQ(frames[3 + i].flash, -6 + i);
  }
  EXPECT_EQ(state.flash, 0);
  EXPECT_EQ(elapsed(), 3u * 30 + 6u * 45);
  EXPECT_EQ(sound.music_calls, 9);
}

TEST_F(BattleAnimation, PausesOfGloomSpellsVictoryAndDefeat) {
  const struct {
    const char* what;
    void (*act)(BattleState&);
    size_t frames;
    uint64_t ms;
  } cases[] = {
      {"gloom", [](BattleState& s) { s.intent = make_intent(INTENT_GLOOM, 2, 2); enemy_act(s); }, 4, 160},
      {"frost", [](BattleState& s) { s.intent = make_intent(INTENT_FROST, 2, 2); enemy_act(s); }, 4, 160},
      {"ward: no pause", [](BattleState& s) { s.intent = make_intent(INTENT_WARD, 2, 2); enemy_act(s); }, 0, 0},
      {"a spell", [](BattleState& s) { s.spark = 5; cast_spell(s, SPELL_FIREBOLT); }, 4, 160},
      {"a refused spell", [](BattleState& s) { s.spark = 0; cast_spell(s, SPELL_FIREBOLT); }, 0, 0},
      {"victory", [](BattleState& s) { battle_win(s); }, 10, 600},
      {"defeat", [](BattleState& s) { battle_lose(s); }, 8, 560},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_drawn(ENEMY_CINDER_IMP);
    frames.clear();
    record();
    c.act(state);
    EXPECT_EQ(frames.size(), c.frames);
    EXPECT_EQ(elapsed(), c.ms);
  }
}

// --- the loop ------------------------------------------------------------------

TEST_F(BattleLoop, QuitAsksFirstAndNoLeavesTheBattleAsItWas) {
  setup.enemy = ENEMY_ASHMAW;
  kit.queue("q");
  kit.queue("n");
  kit.queue("\x1b", 10);  // a lone Escape asks again
  kit.queue("y", 1000);
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_EQ(setup.turns, 0);
  EXPECT_EQ(setup.health_left, 80);
  EXPECT_EQ(setup.damage_dealt, 0);
  EXPECT_NE(kit.sent.find("Flee this battle? (It counts as a loss.)"), std::string::npos);
  EXPECT_EQ(sound.songs, std::vector<int>{SONG_BOSS});
}

TEST_F(BattleLoop, GauntletAsksToEndTheRun) {
  setup.mode = BATTLE_GAUNTLET;
  setup.wave = 2;
  setup.start_health = 40;
  setup.max_health = 100;
  kit.queue("Q");
  kit.queue("Y", 100);  // once the question is up
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_NE(kit.sent.find("End this Gauntlet run here?"), std::string::npos);
  EXPECT_EQ(setup.health_left, 40);
  EXPECT_EQ(sound.songs, std::vector<int>{SONG_BATTLE});
}

TEST_F(BattleLoop, FiveMinutesWithoutInputIsFleeing) {
  const uint64_t begin = kit.now;
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_GT(kit.now - begin, BATTLE_IDLE_LIMIT_MS);
  EXPECT_LE(kit.now - begin, BATTLE_IDLE_LIMIT_MS + 2 * BATTLE_TICK_MS);
}

TEST_F(BattleLoop, AnIgnoredKeyRenewsTheIdleClock) {
  const uint64_t begin = kit.now;
  kit.queue("z", 200000);
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_GT(kit.now - begin, 200000 + BATTLE_IDLE_LIMIT_MS);
}

TEST_F(BattleLoop, LostConnectionIsFleeing) {
  kit.hang_up_after(5000);
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_LT(kit.now, 1000000 + 10000u);
}

TEST_F(BattleLoop, HelpBoxAndLobbyKey) {
  struct Lobby {
    int opened = 0;
    std::vector<bool> chatting;
  } lobby;
  GameLobby hooks{};
  hooks.context = &lobby;
  hooks.set_chatting = [](void* c, bool on) { static_cast<Lobby*>(c)->chatting.push_back(on); };
  hooks.open = [](void* c) { static_cast<Lobby*>(c)->opened++; };
  game_set_lobby(hooks);
  kit.queue("?");
  kit.queue("\r", 100);
  kit.queue("c", 100);
  kit.queue("q", 100);
  kit.queue("y", 100);
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_NE(kit.sent.find("How to fight"), std::string::npos);
  // A terminal the test never probed gets the sign's stand-in.
  EXPECT_NE(kit.sent.find("^ Ruby  attacks"), std::string::npos);
  EXPECT_NE(kit.sent.find("can't be moved, but still match. Cascades multiply everything."), std::string::npos);
  EXPECT_EQ(lobby.opened, 1);
  EXPECT_EQ(lobby.chatting, std::vector<bool>{false});
}

TEST_F(BattleLoop, HintKeyShowsAMove) {
  start_drawn(ENEMY_CINDER_IMP);
  battle_handle_key(state, 'h');
  EXPECT_EQ(state.view.hint_shown, 1);
  EXPECT_TRUE(cells_adjacent(state.view.hint_x1, state.view.hint_y1, state.view.hint_x2, state.view.hint_y2));
}

// --- whole battles -------------------------------------------------------------

// One thing the scripted player does.
struct Action {
  int key;  // 0: a swap
  int x1, y1, x2, y2;
};

// Plays the battle headless with a simple policy (Burst when charged, then
// the cheapest affordable damage or defence, else the first move found) and
// returns what it did.
std::vector<Action> play_headless(BattleState& s, int max_actions) {
  std::vector<Action> actions;
  while (s.result == RESULT_RUNNING && (int)actions.size() < max_actions) {
    if (s.glint_meter >= GLINT_MAX) {
      actions.push_back({'p', 0, 0, 0, 0});
      fire_glint_burst(s);
      battle_check_victory(s);
      continue;
    }
    if (s.spark >= spells[SPELL_FIREBOLT].cost && s.spells_known > 0) {
      actions.push_back({'1', 0, 0, 0, 0});
      cast_spell(s, SPELL_FIREBOLT);
      battle_check_victory(s);
      continue;
    }
    Action a{0, 0, 0, 0, 0};
    if (!board_find_move(s.view.board, &a.x1, &a.y1, &a.x2, &a.y2)) break;
    actions.push_back(a);
    battle_swap(s, a.x1, a.y1, a.x2, a.y2);
  }
  return actions;
}

struct WholeBattle {
  const char* what;
  int mode, enemy, tier, wave, start_health, max_health;
  int expected;
};

TEST_F(BattleLoop, ScriptedPlayerMatchesTheHeadlessBattle) {
  const WholeBattle cases[] = {
      {"first story battle, won", BATTLE_STORY, ENEMY_CINDER_IMP, 0, 0, 0, 0, BATTLE_WON},
      {"the last king at wave 20, lost", BATTLE_GAUNTLET, ENEMY_HUELESS_KING, 0, 20, 30, 100, BATTLE_LOST},
      {"Queen Brine at tier 1", BATTLE_STORY, ENEMY_QUEEN_BRINE, 1, 0, 0, 0, 99},
  };
  for (const WholeBattle& c : cases) {
    SCOPED_TRACE(c.what);
    BattleSetup base{};
    base.mode = c.mode;
    base.enemy = c.enemy;
    base.tier = c.tier;
    base.wave = c.wave;
    base.start_health = c.start_health;
    base.max_health = c.max_health;

    // The same battle headless, from the tick count run_battle will see.
    BattleSetup shadow_setup = base;
    BattleState shadow;
    battle_start(shadow, player, shadow_setup, (uint32_t)kit.now, nullptr);
    const std::vector<Action> actions = play_headless(shadow, 400);
    ASSERT_NE(shadow.result, RESULT_RUNNING) << "the policy should finish the battle";
    battle_write_back(shadow);
    if (c.expected != 99) {
      ASSERT_EQ(shadow.result == RESULT_WON ? 1 : -1, c.expected);
    }

    for (const Action& a : actions) {
      if (a.key) {
        kit.queue(std::string(1, (char)a.key));
      } else {
        click_cell(a.x1, a.y1);
        click_cell(a.x2, a.y2);
      }
    }
    sound.jingles.clear();
    BattleSetup real = base;
    const int outcome = run_battle(player, real);
    EXPECT_EQ(outcome, shadow.result == RESULT_WON ? BATTLE_WON : BATTLE_LOST);
    EXPECT_EQ(real.turns, shadow_setup.turns);
    EXPECT_EQ(real.damage_dealt, shadow_setup.damage_dealt);
    EXPECT_EQ(real.shards_won, shadow_setup.shards_won);
    EXPECT_EQ(real.health_left, shadow_setup.health_left);
    EXPECT_GT(real.turns, 0);
    EXPECT_EQ(sound.jingles, std::vector<int>{outcome == BATTLE_WON ? 1 : 0});
    if (outcome == BATTLE_WON) {
      EXPECT_GE(real.damage_dealt, 70);
      EXPECT_GT(real.health_left, 0);
    } else {
      EXPECT_EQ(real.health_left, 0);
    }
    kit.script.clear();
  }
}

TEST_F(BattleLoop, FleeingMidBattleKeepsTheStatistics) {
  BattleSetup shadow_setup{};
  BattleState shadow;
  battle_start(shadow, player, shadow_setup, (uint32_t)kit.now, nullptr);
  std::vector<Action> actions;
  for (int i = 0; i < 2; i++) {
    Action a{0, 0, 0, 0, 0};
    ASSERT_TRUE(board_find_move(shadow.view.board, &a.x1, &a.y1, &a.x2, &a.y2));
    battle_swap(shadow, a.x1, a.y1, a.x2, a.y2);
    click_cell(a.x1, a.y1);
    click_cell(a.x2, a.y2);
  }
  battle_write_back(shadow);
  kit.queue("q");
  kit.queue("y");
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_EQ(setup.turns, 2);
  EXPECT_EQ(setup.damage_dealt, shadow_setup.damage_dealt);
  EXPECT_EQ(setup.shards_won, shadow_setup.shards_won);
  EXPECT_EQ(setup.health_left, shadow_setup.health_left);
}

// The key bar's keys are clicks too: "Q quit" asks to flee, as Q does.
TEST_F(BattleLoop, TheKeyBarsQuitIsAClickThatAsksToFlee) {
  start_drawn(ENEMY_ASHMAW);
  std::string bar;
  for (int x = 1; x <= 80; x++) bar += (char)screen_cell(x, 24).ch;
  const size_t at = bar.find("Q quit");
  ASSERT_NE(at, std::string::npos) << bar;
  setup.enemy = ENEMY_ASHMAW;
  const std::string spot = std::to_string(at + 1) + ";24";
  kit.queue("\x1b[<0;" + spot + "M\x1b[<0;" + spot + "m");
  kit.queue("y", 1000);  // once the question is up
  EXPECT_EQ(run_battle(player, setup), BATTLE_FLED);
  EXPECT_NE(kit.sent.find("Flee this battle? (It counts as a loss.)"), std::string::npos);
  EXPECT_EQ(setup.turns, 0);
}

}  // namespace
