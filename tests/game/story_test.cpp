// The story campaign through the fake door kit on a virtual clock, with a
// scripted battle in place of run_battle: the rewards of each outcome and
// what reaches the record file and the score outbox, the first-visit
// introduction, the result boxes, the colour-restored scene, the ending, a
// caller who drops during a battle, and the world map's labels, colours and
// animations for several points of the journey.
#include "story_test_util.h"

namespace {

using StoryRewards = StoryFixture;
using StoryLoop = StoryFixture;
using WorldMap = StoryFixture;

// --- rewards -------------------------------------------------------------------

struct RewardCase {
  const char* what;
  int stage, tier;
  int outcome;
  int32_t damage, shards;
  bool connected;
  // expected
  int64_t points;
  int32_t shards_gained;
  int32_t stage_after, wins, losses;
};

const RewardCase REWARD_CASES[] = {
    {"first battle won", 0, 0, BATTLE_WON, 80, 5, true, 140, 13, 1, 1, 0},
    {"Ember Wastes boss won", 1, 0, BATTLE_WON, 150, 4, true, 520, 30, 2, 1, 0},
    {"first battle won at tier 1", 0, 1, BATTLE_WON, 80, 5, true, 280, 13, 1, 1, 0},
    {"boss won at tier 2", 3, 2, BATTLE_WON, 100, 0, true, 3 * (100 + 240 + 250), 0 + 9 + 8 + 15, 4, 1, 0},
    {"lost with 3 damage", 4, 0, BATTLE_LOST, 3, 2, true, 0, 2, 4, 0, 1},
    {"lost with 4 damage", 4, 0, BATTLE_LOST, 4, 0, true, 1, 0, 4, 0, 1},
    {"lost with 10 damage", 4, 0, BATTLE_LOST, 10, 2, true, 2, 2, 4, 0, 1},
    {"fled with 10 damage", 4, 0, BATTLE_FLED, 10, 0, true, 2, 0, 4, 0, 1},
    {"won as the line dropped", 1, 0, BATTLE_WON, 150, 4, false, 150, 4, 2, 1, 0},
    {"beaten as the line dropped", 4, 0, BATTLE_FLED, 10, 3, false, 2, 3, 4, 0, 0},
    {"stage 11 won again as the line dropped", 11, 0, BATTLE_WON, 7, 0, false, 7, 0, 11, 1, 0},
};

TEST_F(StoryRewards, EachOutcomeUpdatesSavesAndReportsTheRecord) {
  for (const RewardCase& c : REWARD_CASES) {
    SCOPED_TRACE(c.what);
    std::remove(OUTBOX_PATH);
    record_defaults(&record, "Tester");
    record.stage = c.stage;
    record.tier = c.tier;
    record.career = 1000;
    record.shards = 7;
    BattleSetup setup{};
    setup.damage_dealt = c.damage;
    setup.shards_won = c.shards;
    const int n = story_next_battle(record);

    const StoryReward reward = story_settle_battle(record, n, c.outcome, setup, c.connected);

    EXPECT_EQ(reward.points, c.points);
    EXPECT_EQ(reward.shards_gained, c.shards_gained);
    EXPECT_EQ(record.career, 1000 + c.points);
    EXPECT_EQ(record.shards, 7 + c.shards_gained);
    EXPECT_EQ(record.stage, c.stage_after);
    EXPECT_EQ(record.wins, c.wins);
    EXPECT_EQ(record.losses, c.losses);
    EXPECT_EQ(record.battles, 1);

    const PlayerRecord disk = saved();  // saved whatever the outcome
    EXPECT_EQ(disk.career, record.career);
    EXPECT_EQ(disk.shards, record.shards);
    EXPECT_EQ(disk.stage, record.stage);
    EXPECT_EQ(disk.battles, 1);

    const auto lines = outbox();
    if (c.points > 0) {
      ASSERT_EQ(lines.size(), 1u);
      ASSERT_EQ(lines[0].size(), 6u);
      EXPECT_EQ(lines[0][2], "Tester");
      EXPECT_EQ(lines[0][3], std::to_string(1000 + c.points)) << "the career total is reported";
      EXPECT_EQ(lines[0][4], "story");
    } else {
      EXPECT_TRUE(lines.empty()) << "nothing is reported without points";
    }
  }
}

TEST_F(StoryRewards, CareerPointsNeverWrapAndNothingIsReportedForNone) {
  record.career = INT32_MAX - 5;
  add_career_points(record, 100);
  EXPECT_EQ(record.career, INT32_MAX);
  EXPECT_EQ(saved().career, INT32_MAX);

  std::remove(OUTBOX_PATH);
  add_career_points(record, 0);
  add_career_points(record, -40);
  EXPECT_EQ(record.career, INT32_MAX);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(StoryRewards, AScoreSyncIsRequestedAtMostOnceAMinute) {
  // The throttle's clock is the process's: wind it back to long ago first.
  sync_request_throttled_at(1000);
  launches = 0;
  add_career_points(record, 10);
  add_career_points(record, 10);
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(outbox().size(), 2u) << "every gain is queued, only the launch is throttled";
}

// --- the loop ------------------------------------------------------------------

TEST_F(StoryLoop, ABrandNewPlayerSeesTheGrayWorldOnce) {
  kit.queue("\r", 100);  // close the introduction, once it is up
  kit.queue("q", 100);
  story_run(record);
  const std::string intro = box_with("The Gray World");
  ASSERT_FALSE(intro.empty());
  EXPECT_NE(intro.find("Once the world was every color at once."), std::string::npos);
  EXPECT_NE(intro.find("Win back the Ember Wastes first. Then the rest."), std::string::npos);
  EXPECT_EQ(attr_of(" The Gray World "), 0x1B);
  EXPECT_EQ(grid_text(1, 15, 27), "The World Map") << "the map followed the introduction";

  // Not yet fought: the next visit tells it again.
  boxes.clear();
  kit.queue("\r", 100);
  kit.queue("q", 100);
  story_run(record);
  EXPECT_FALSE(box_with("The Gray World").empty());

  // One battle lost, still on stage 0: never again.
  battle.outcome = BATTLE_LOST;
  kit.queue("\r", 100);
  kit.queue("f", 100);
  kit.queue("\r", 100);  // the defeat box (keys typed before it are dropped)
  kit.queue("q");
  story_run(record);
  ASSERT_EQ(record.stage, 0);
  ASSERT_EQ(record.battles, 1);
  boxes.clear();
  kit.queue("q");
  story_run(record);
  EXPECT_TRUE(box_with("The Gray World").empty());
}

TEST_F(StoryLoop, ALineDroppedDuringTheIntroductionEndsTheStory) {
  kit.hang_up_after(500);
  story_run(record);
  EXPECT_TRUE(battle.seen.empty());
  EXPECT_FALSE(record_exists("Tester")) << "nothing happened worth saving";
}

TEST_F(StoryLoop, AWonBattleShowsTheVictoryBoxAndSavesTheRecord) {
  record.battles = 1;  // no introduction
  battle.damage = 80;
  battle.shards = 5;
  battle.turns = 12;
  click(60, 20);          // " [F] Fight "
  kit.queue("\r", 100);   // the victory box, once it is up
  kit.queue("q", 100);    // once the map is back
  story_run(record);

  ASSERT_EQ(battle.seen.size(), 1u);
  EXPECT_EQ(battle.seen[0].mode, BATTLE_STORY);
  EXPECT_EQ(battle.seen[0].enemy, 0);
  EXPECT_EQ(battle.seen[0].tier, 0);

  const std::string box = box_with("Victory!");
  ASSERT_FALSE(box.empty());
  EXPECT_NE(box.find("Cinder Imp: \"Fizzle... my fire...\""), std::string::npos);
  EXPECT_NE(box.find("+140 career points    +13 shards"), std::string::npos);
  EXPECT_NE(box.find("Won in 12 turns."), std::string::npos);
  EXPECT_EQ(attr_of(" Victory! "), 0x1A);
  EXPECT_TRUE(box_with("blooms with color").empty()) << "no scene after a battle that is not a boss";

  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.stage, 1);
  EXPECT_EQ(disk.career, 140);
  EXPECT_EQ(disk.shards, 13);
  EXPECT_EQ(disk.wins, 1);
  EXPECT_EQ(disk.battles, 2);
  EXPECT_EQ(grid_text(20, 3, 30), "Next: Ashmaw the Smoldering ");
  // The map's music is back after the battle.
  ASSERT_FALSE(sound.songs.empty());
  EXPECT_EQ(sound.songs.back(), 1);
}

struct SetbackCase {
  int outcome;
  const char* title;
  const char* line;
};

TEST_F(StoryLoop, LostAndFledBattlesShowTheirBoxes) {
  const SetbackCase cases[] = {
      {BATTLE_LOST, "Defeat", "Thornling drives you back."},
      {BATTLE_FLED, "Fled", "Thornling watches you go."},
  };
  for (const SetbackCase& c : cases) {
    SCOPED_TRACE(c.title);
    boxes.clear();
    record_defaults(&record, "Tester");
    record.stage = 4;
    record.battles = 4;
    battle.outcome = c.outcome;
    battle.damage = 10;
    battle.shards = 5;
    kit.queue("F");
    kit.queue("\r", 100);
    kit.queue("q");
    story_run(record);

    const std::string box = box_with(std::string(" ") + c.title + " ");
    ASSERT_FALSE(box.empty());
    EXPECT_NE(box.find(c.line), std::string::npos);
    EXPECT_NE(box.find("You keep 5 shards and 2 career points."), std::string::npos);
    EXPECT_NE(box.find("Visit the camp to grow stronger, then try again."), std::string::npos);
    EXPECT_EQ(attr_of(std::string(" ") + c.title + " "), 0x1C);
    EXPECT_EQ(saved().losses, 1);
    EXPECT_EQ(saved().career, 2);
  }
}

TEST_F(StoryLoop, ABeatenBossRestoresItsRegionAndTeachesASpell) {
  record.stage = 1;
  record.battles = 1;
  battle.damage = 150;
  battle.shards = 4;
  kit.queue("f");
  kit.queue("\r", 100);   // the victory box
  kit.queue("\r", 4000);  // "Press a key" after the scene
  kit.queue("q");
  story_run(record);

  const std::string scene = box_with("Press a key");
  ASSERT_FALSE(scene.empty());
  EXPECT_NE(scene.find("Color restored"), std::string::npos);
  EXPECT_NE(scene.find("  Ember Wastes blooms with color again!  "), std::string::npos);
  EXPECT_NE(scene.find("You learned Tide Ward: Gain 16 shield."), std::string::npos);
  EXPECT_EQ(attr_of("You learned Tide Ward"), 9) << "in the spell's colour";
  EXPECT_EQ(attr_of("Press a key"), 8);
  EXPECT_EQ(sound.jingles, std::vector<int>{1});
  EXPECT_FALSE(box_with("+520 career points    +30 shards").empty());
  EXPECT_EQ(saved().stage, 2);
  // Back on the map the Ember Wastes wear their colour.
  EXPECT_EQ(screen_cell(5, 19).attr, 12);
}

TEST_F(StoryLoop, VioletReachTeachesNothingNew) {
  record.stage = 9;
  record.battles = 9;
  kit.queue("f");
  kit.queue("\r", 100);
  kit.queue("\r", 4000);
  kit.queue("q");
  story_run(record);
  const std::string scene = box_with("Press a key");
  ASSERT_FALSE(scene.empty());
  EXPECT_NE(scene.find("Violet Reach blooms with color again!"), std::string::npos);
  EXPECT_EQ(scene.find("You learned"), std::string::npos);
}

// Palette effects run once per scene frame and are reset once at the end.
struct PaletteLog {
  std::vector<int> steps;
  int resets = 0;
};

TEST_F(StoryLoop, TheLastBattlePlaysTheEndingAndRaisesTheTier) {
  PaletteLog palette;
  story_set_palette(StoryPalette{
      [](void* c, int f) { static_cast<PaletteLog*>(c)->steps.push_back(f); },
      [](void* c) { static_cast<PaletteLog*>(c)->resets++; }, &palette});
  record.stage = 10;
  record.battles = 10;
  record.career = 5000;
  battle.damage = 620;
  kit.queue("f");
  kit.queue("\r", 100);   // the victory box
  kit.queue("\r", 4000);  // after the ending
  kit.queue("q", 100);
  story_run(record);

  // 620 + 660 + 250 for the King, then the ending's 2,000.
  EXPECT_FALSE(box_with("+1530 career points    +53 shards").empty());
  const std::string ending = box_with("+2,000 career points!");
  ASSERT_FALSE(ending.empty());
  EXPECT_NE(ending.find("The world has its color back. For now."), std::string::npos);
  EXPECT_EQ(attr_of("+2,000 career points!"), 10);
  EXPECT_EQ(attr_of("The world has its color back."), 15);
  EXPECT_EQ(attr_of("Glint+ unlocked"), 14);
  EXPECT_NE(ending.find("every spell known and your upgrades kept. Career points grow."), std::string::npos);
  EXPECT_EQ(palette.steps.size(), 40u);
  EXPECT_EQ(palette.resets, 1);

  EXPECT_EQ(record.tier, 1);
  EXPECT_EQ(record.stage, 0);
  EXPECT_EQ(record.career, 5000 + 1530 + 2000);
  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.tier, 1);
  EXPECT_EQ(disk.stage, 0);
  EXPECT_EQ(disk.career, 8530);
  const auto lines = outbox();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][3], "6530");
  EXPECT_EQ(lines[1][3], "8530");
  // The new run starts at the first battle, with Glint+ in the title.
  EXPECT_EQ(grid_text(20, 3, 18), "Next: Cinder Imp");
  EXPECT_NE(grid_text(1).find("Glint+1  \xfa  53 shards"), std::string::npos);
}

TEST_F(StoryLoop, ACallerWhoDropsDuringABattleKeepsWhatTheBattleEarned) {
  record.stage = 1;
  record.battles = 1;
  battle.damage = 150;
  battle.shards = 4;
  battle.hang_up = true;
  kit.queue("f");
  story_run(record);

  EXPECT_TRUE(box_with("Victory!").empty()) << "no boxes for a dropped caller";
  EXPECT_TRUE(sound.jingles.empty()) << "no scene either";
  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.stage, 2);
  EXPECT_EQ(disk.wins, 1);
  EXPECT_EQ(disk.career, 150) << "the damage, without the battle bonus";
  EXPECT_EQ(disk.shards, 4);
  EXPECT_EQ(disk.tier, 0);
  ASSERT_EQ(outbox().size(), 1u);
}

// Keys typed while the battle's last move or the scene still played are
// dropped before the box or prompt is drawn: they cannot close it unseen.
TEST_F(StoryLoop, KeysTypedBeforeAResultBoxAreDropped) {
  struct Typed {
    const char* keys;
    uint64_t after_ms;  // after the previous keys
  };
  struct Case {
    const char* what;
    int stage, outcome;
    const char* seen;  // what waited for the later key
    std::vector<Typed> script;
  } cases[] = {
      {"victory", 0, BATTLE_WON, "Victory!", {{"f\r\r\r", 0}, {"\r", 5000}, {"q", 3000}}},
      {"defeat", 0, BATTLE_LOST, " Defeat ", {{"f\r\r\r", 0}, {"\r", 5000}, {"q", 3000}}},
      {"fled", 0, BATTLE_FLED, " Fled ", {{"f\r\r\r", 0}, {"\r", 5000}, {"q", 3000}}},
      // Enter closes the victory box; the next one, typed during the scene,
      // is dropped before "Press a key".
      {"the restored scene's prompt", 1, BATTLE_WON, "Press a key",
       {{"f", 0}, {"\r", 100}, {"\r", 1000}, {"\r", 5000}, {"q", 3000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    record_defaults(&record, "Tester");
    record.stage = c.stage;
    record.battles = 1;
    battle.outcome = c.outcome;
    const uint64_t t0 = kit.now;
    for (const Typed& t : c.script) kit.queue(t.keys, t.after_ms);
    story_run(record);
    EXPECT_EQ(saved().battles, 2) << "one battle: no typed Enter fought another";
    EXPECT_FALSE(box_with(c.seen).empty());
    EXPECT_GE(kit.now - t0, 8000u) << "the box waited for the key typed after it";
  }
}

// An absent caller reaches the title within the idle limit wherever they
// left: the map, or a battle whose idle end leaves a Fled box behind.
TEST_F(StoryLoop, AnAbsentCallerGoesBackToTheTitleWithinTheIdleLimit) {
  struct Case {
    const char* what;
    std::string keys;
    int battle_idle_ms;
  } cases[] = {
      {"on the map", "", 0},
      {"in a battle, then the Fled box", "f", INPUT_IDLE_LIMIT_MS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input_reset();
    record_defaults(&record, "Tester");
    record.battles = 1;
    battle.outcome = BATTLE_FLED;
    battle.idle_ms = c.battle_idle_ms;
    const uint64_t t0 = kit.now;
    if (!c.keys.empty()) kit.queue(c.keys);
    story_run(record);
    EXPECT_GE(kit.now - t0, (uint64_t)INPUT_IDLE_LIMIT_MS);
    EXPECT_LE(kit.now - t0, (uint64_t)INPUT_IDLE_LIMIT_MS + 500);
    EXPECT_TRUE(kit_carrier()) << "left by the idle rule, not a hang-up";
  }
  EXPECT_EQ(saved().battles, 2) << "the idle battle is on the record";
}

// Running out of time in a battle settles it as a dropped line does; only
// then does the session end, with "time used up".
TEST_F(StoryLoop, TimeRunningOutInABattleCreditsItBeforeTheSessionEnds) {
  story_set_battle_runner(nullptr, nullptr);  // the real battle
  record.battles = 1;
  record.shards = 3;
  kit_control().time_limit_seconds = 30;
  kit_control().start_ms = kit.now;
  kit.queue("f");
  story_run(record);  // returns: the battle ended as the line "dropped"
  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.battles, 2);
  EXPECT_EQ(disk.losses, 0) << "a dropped battle is not counted as a loss";
  EXPECT_TRUE(box_with(" Fled ").empty()) << "no boxes once the time is up";
  try {
    kit_exit(KIT_EXIT_NORMAL, false);
    FAIL();
  } catch (const FakeKitExit& e) {
    EXPECT_EQ(e.code, KIT_EXIT_TIME_UP);
  }
  EXPECT_NE(kit.sent.find("Your time is up"), std::string::npos);
}

TEST_F(StoryLoop, KeysThatLeaveOrDoNothing) {
  record.battles = 1;
  kit.queue("x");
  kit.queue("\x1b[<0;30;5M");  // a click on nothing
  kit.queue("\x1b");           // Escape: back to the title
  story_run(record);
  EXPECT_TRUE(battle.seen.empty());
  EXPECT_FALSE(record_exists("Tester")) << "nothing was saved";
}

TEST_F(StoryLoop, TheLobbyKeyOpensTheLobbyAndReturnsToTheMap) {
  record.battles = 1;
  int opened = 0;
  game_set_lobby(GameLobby{nullptr, [](void* c) { ++*static_cast<int*>(c); }, &opened});
  kit.queue("l");
  kit.queue("L");
  kit.queue("q");
  story_run(record);
  game_set_lobby(GameLobby{});
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(grid_text(1, 15, 27), "The World Map");
}

TEST_F(StoryLoop, TheCampKeyOpensTheCampAndReturnsToTheMap) {
  record.battles = 1;
  kit.queue("c");
  kit.queue("q");       // leaves the camp
  kit.queue("q", 100);  // leaves the map, once it is back
  story_run(record);
  EXPECT_EQ(grid_text(1, 15, 27), "The World Map");
  EXPECT_TRUE(battle.seen.empty());
}

// --- the map ---------------------------------------------------------------------

struct LabelCase {
  const char* what;
  int stage, tier;
  int colours[REGION_COUNT];  // label attribute per region
};

TEST_F(WorldMap, LabelsTakeTheirColoursAsTheJourneyGoesOn) {
  const LabelCase cases[] = {
      {"first battle", 0, 0, {15, 8, 8, 8, 8, 8}},
      {"stage 9", 9, 0, {12, 9, 10, 14, 15, 8}},
      {"stage 10", 10, 0, {12, 9, 10, 14, 13, 15}},
      {"stage 11", 11, 0, {12, 9, 10, 14, 13, 15}},
      {"after the ending", 0, 1, {12, 9, 10, 14, 13, 15}},
  };
  // Label positions: row y / 2 + 4, column x - length / 2 + 1 (kept on screen).
  const struct {
    int col, row;
    const char* name;
  } places[REGION_COUNT] = {
      {5, 19, "Ember Wastes"}, {21, 13, "Tidemere"},  {33, 19, "Verdant Hollow"},
      {50, 12, "Sunspire"},    {61, 19, "Violet Reach"}, {69, 9, "Pale Citadel"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    record.stage = c.stage;
    record.tier = c.tier;
    story_draw_map(record, 0);
    for (int r = 0; r < REGION_COUNT; r++) {
      SCOPED_TRACE(places[r].name);
      const int len = (int)std::string(places[r].name).size();
      EXPECT_EQ(grid_text(places[r].row, places[r].col, places[r].col + len - 1), places[r].name);
      EXPECT_EQ(screen_cell(places[r].col, places[r].row).attr, c.colours[r]);
    }
  }
}

TEST_F(WorldMap, TitleNextBattleButtonsAndKeys) {
  record.stage = 3;
  record.shards = 1234;
  story_draw_map(record, 0);
  EXPECT_EQ(grid_text(1, 15, 27), "The World Map");
  EXPECT_EQ(screen_cell(15, 1).attr, 0x1B);
  EXPECT_EQ(grid_text(1, 68, 78), "1234 shards");
  EXPECT_EQ(grid_text(20, 3, 19), "Next: Queen Brine");
  EXPECT_EQ(screen_cell(3, 20).attr, 15);
  const std::string next = "sovereign of Tidemere \xfa Tidemere \xfa battle 4 of 11";
  EXPECT_EQ(grid_text(21, 3, 2 + (int)next.size()), next);
  EXPECT_EQ(screen_cell(3, 21).attr, 9);
  EXPECT_EQ(grid_text(20, 58, 79), " [F] Fight   [C] Camp ");
  EXPECT_EQ(screen_cell(58, 20).attr, 79);
  EXPECT_EQ(screen_cell(70, 20).attr, 48);
  EXPECT_EQ(click_find(58, 20), 'F');
  EXPECT_EQ(click_find(68, 20), 'F');
  EXPECT_EQ(click_find(69, 20), CLICK_NONE);
  EXPECT_EQ(click_find(79, 20), 'C');
  EXPECT_EQ(grid_text(24, 2, 46), "F fight  C camp  L lobby  Q back to the title");

  // Glint+ runs show the tier; stage 11 shows the last battle again.
  record.tier = 2;
  record.stage = 11;
  story_draw_map(record, 0);
  EXPECT_EQ(grid_text(1, 56, 78), "Glint+2  \xfa  1234 shards");
  EXPECT_EQ(grid_text(20, 3, 24), "Next: The Hueless King");
  EXPECT_NE(grid_text(21).find("battle 11 of 11"), std::string::npos);
}

TEST_F(WorldMap, GreyRegionsMarkerAndTravellingSpark) {
  // The volcano's brown flank is grey until Ashmaw falls.
  record.stage = 0;
  world_draw(record, 0);
  EXPECT_EQ(canvas_pixel(5, 33), 8);
  record.stage = 2;
  world_draw(record, 0);
  EXPECT_EQ(canvas_pixel(5, 33), 6);

  // The current region's marker blinks with the frame counter.
  record.stage = 0;
  world_draw(record, 4);
  EXPECT_EQ(canvas_pixel(1, 34), 14);
  EXPECT_EQ(canvas_pixel(19, 34), 14);
  EXPECT_EQ(canvas_pixel(10, 21), 14);
  world_draw(record, 3);
  EXPECT_NE(canvas_pixel(1, 34), 14);

  // On the path into Tidemere a spark travels: dot l = 12 sits at
  // (10 + 12 x 14 / 24, 35 + 12 x -13 / 24) = (17, 29), the division cut
  // toward zero.
  record.stage = 2;
  world_draw(record, 0);
  EXPECT_EQ(canvas_pixel(17, 29), 15);
  world_draw(record, 1);
  EXPECT_EQ(canvas_pixel(17, 29), 6);
  EXPECT_EQ(canvas_pixel(15, 30), 15) << "dot l = 10 carries the spark one frame later";
  // Paths not yet walked are dark grey.
  EXPECT_EQ(canvas_pixel(39 + 12 * 14 / 24, 35 + 12 * -14 / 24), 8);
}

TEST_F(WorldMap, StarsTwinkleAndTurnBlueNearTheEnd) {
  // Star 10 stands at ((11 + 370) mod 80, 230 mod 30 + 4) = (61, 24).
  record.stage = 9;
  world_draw(record, 0);
  EXPECT_EQ(canvas_pixel(61, 24), 8);
  record.stage = 10;
  world_draw(record, 0);
  EXPECT_EQ(canvas_pixel(61, 24), 1) << "every fifth star is blue once the last region is in sight";
  world_draw(record, 48);  // (48 / 6 + 10) mod 9 = 0: it twinkles out
  EXPECT_EQ(canvas_pixel(61, 24), 0);
}

TEST_F(WorldMap, ProgressRules) {
  record.stage = 9;
  EXPECT_EQ(story_current_region(record), 4);
  EXPECT_TRUE(story_region_restored(record, 3));
  EXPECT_FALSE(story_region_restored(record, 4));
  record.stage = 10;
  EXPECT_EQ(story_current_region(record), 5);
  EXPECT_TRUE(story_region_restored(record, 4));
  EXPECT_FALSE(story_region_restored(record, 5));
  record.stage = 11;
  EXPECT_EQ(story_current_region(record), -1);
  EXPECT_TRUE(story_region_restored(record, 5));
  EXPECT_EQ(story_next_battle(record), 10);
  record.stage = 0;
  record.tier = 1;
  EXPECT_EQ(story_current_region(record), -1);
  EXPECT_TRUE(story_region_restored(record, 0));
}

}  // namespace
