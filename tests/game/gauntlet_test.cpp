// The gauntlet: the enemy of each wave from a fixed generator state, the
// score of won waves, the mend, the blessings, the end of a run with its best,
// career points and reports, and whole runs with scripted battles through the
// fake door kit (a shrine, a defeat, a hang-up, the introduction declined).
#include <string>

#include "gauntlet.h"
#include "story_test_util.h"

namespace {

TEST(GauntletRules, EnemiesOfEachWaveFromAFixedState) {
  // Expected from a separate computation of the same generator from 12345.
  const int expected[21] = {-1, 6, 0, 6, 6, 7, 6, 2, 6, 8, 1, 6, 4, 2, 2, 10, 2, 6, 6, 6, 10};
  uint32_t state = 12345;
  for (int w = 1; w <= 20; w++) EXPECT_EQ(gauntlet_next_enemy(state, w), expected[w]) << "wave " << w;
  EXPECT_EQ(state, 0xD0102765u);
  // Waves 25, 30, ... are the last enemy whatever the draw.
  for (int w = 25; w <= 60; w += 5) EXPECT_EQ(gauntlet_next_enemy(state, w), ENEMY_COUNT - 1);
}

TEST(GauntletRules, WavesScoreAndMendAndBlessingsStrengthen) {
  GauntletRun run;
  gauntlet_start(run, 99);
  EXPECT_EQ(run.setup.mode, BATTLE_GAUNTLET);
  EXPECT_EQ(run.setup.start_health, 100);
  EXPECT_EQ(run.setup.max_health, 100);

  run.score += 100;  // wave 1's damage
  run.setup.health_left = 30;
  gauntlet_wave_won(run);
  EXPECT_EQ(run.score, 250);
  EXPECT_EQ(run.setup.start_health, 55);

  run.wave = 2;
  run.score += 120;
  run.setup.health_left = 90;
  gauntlet_wave_won(run);
  EXPECT_EQ(run.score, 250 + 420);
  EXPECT_EQ(run.setup.start_health, 100);

  EXPECT_TRUE(gauntlet_bless(run, BLESSING_FORTIFY));
  EXPECT_EQ(run.setup.max_health, 120);
  EXPECT_EQ(run.setup.start_health, 120);
  run.setup.health_left = 60;
  gauntlet_wave_won(run);
  EXPECT_EQ(run.setup.start_health, 90) << "a quarter of the new maximum";

  EXPECT_TRUE(gauntlet_bless(run, BLESSING_SHARPEN));
  EXPECT_TRUE(gauntlet_bless(run, BLESSING_KINDLE));
  EXPECT_TRUE(gauntlet_bless(run, BLESSING_KINDLE));
  EXPECT_FALSE(gauntlet_bless(run, 4));
  EXPECT_EQ(run.setup.ruby_bonus, 1);
  EXPECT_EQ(run.setup.spark_bonus, 4);
}

using GauntletEnding = StoryFixture;

TEST_F(GauntletEnding, CareerPointsBestsAndReports) {
  struct Case {
    int64_t score;
    int32_t old_best;
    bool new_best;
    int64_t points;
  } cases[] = {
      {9, 0, true, 0},
      {95, 0, true, 9},
      {500, 500, false, 50},  // equal is not better
      {400, 500, false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    std::remove(OUTBOX_PATH);
    record_defaults(&record, "Tester");
    record.gauntlet_best = c.old_best;
    record.gauntlet_wave = 3;
    GauntletRun run;
    gauntlet_start(run, 1);
    run.wave = 7;
    run.score = c.score;
    const GauntletEnd end = gauntlet_finish(run, record);
    EXPECT_EQ(end.new_best, c.new_best);
    EXPECT_EQ(end.career_points, c.score / 10);
    const PlayerRecord disk = saved();
    EXPECT_EQ(disk.gauntlet_best, c.new_best ? c.score : c.old_best);
    EXPECT_EQ(disk.gauntlet_wave, c.new_best ? 7 : 3);
    EXPECT_EQ(disk.career, c.points);
    std::vector<std::string> modes;
    for (const auto& line : outbox()) modes.push_back(line[4]);
    std::vector<std::string> want;
    if (c.new_best) want.push_back("gauntlet");
    if (c.points > 0) want.push_back("story");
    EXPECT_EQ(modes, want);
  }
}

// Battles with outcomes and numbers given per wave.
struct WaveScript {
  struct Wave {
    int outcome;
    int32_t damage;
    int32_t health_left;
  };
  std::vector<Wave> waves;
  std::vector<BattleSetup> seen;
  static int run(void* c, PlayerRecord&, BattleSetup& setup) {
    auto* s = static_cast<WaveScript*>(c);
    s->seen.push_back(setup);
    const Wave w = s->waves.at(s->seen.size() - 1);
    setup.damage_dealt = w.damage;
    setup.health_left = w.health_left;
    return w.outcome;
  }
};

struct GauntletLoop : StoryFixture {
  WaveScript script;
  void SetUp() override {
    StoryFixture::SetUp();
    gauntlet_set_battle_runner(WaveScript::run, &script);
  }
  void TearDown() override {
    gauntlet_set_battle_runner(nullptr, nullptr);
    StoryFixture::TearDown();
  }
};

TEST_F(GauntletLoop, ARunThroughAShrineEndsOnALostWave) {
  script.waves = {{BATTLE_WON, 100, 80}, {BATTLE_WON, 100, 70}, {BATTLE_WON, 100, 50}, {BATTLE_LOST, 40, 0}};
  record.stage = 4;
  record.shards = 12;
  kit.queue("\r");        // the introduction
  kit.queue("\r", 1000);  // wave 1 cleared
  kit.queue("\r", 1000);  // wave 2 cleared
  kit.queue("\r", 1000);  // wave 3 cleared
  kit.queue("x", 1000);   // not a blessing: asked again
  kit.queue("1", 1000);   // Fortify
  kit.queue("\r", 1000);  // the end box
  gauntlet_run(record);

  ASSERT_EQ(script.seen.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(script.seen[i].wave, i + 1);
  EXPECT_EQ(script.seen[1].start_health, 100);  // 80 + 25
  EXPECT_EQ(script.seen[2].start_health, 95);   // 70 + 25
  EXPECT_EQ(script.seen[3].start_health, 120);  // Fortify heals fully
  EXPECT_EQ(script.seen[3].max_health, 120);

  const int64_t score = 100 + 150 + 100 + 300 + 100 + 450 + 40;
  int shrines = 0;
  for (const std::string& b : boxes) shrines += b.find("A shrine glows") != std::string::npos;
  EXPECT_GE(shrines, 2) << "asked again after a key that is no blessing";
  EXPECT_NE(box_with("Wave cleared!").find("Score so far: 250"), std::string::npos);
  EXPECT_NE(box_with("Score so far: 1200").find("Health: 75/100 (mended a quarter)"), std::string::npos);
  const std::string end = box_with("The Gauntlet ends");
  ASSERT_FALSE(end.empty());
  EXPECT_NE(end.find("You fell on wave 4 with " + std::to_string(score) + " points."), std::string::npos);
  EXPECT_NE(end.find("+" + std::to_string(score / 10) + " career points."), std::string::npos);
  EXPECT_NE(end.find("A NEW PERSONAL BEST!"), std::string::npos);
  EXPECT_EQ(attr_of(" The Gauntlet ends "), 0x1E);

  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.gauntlet_best, score);
  EXPECT_EQ(disk.gauntlet_wave, 4);
  EXPECT_EQ(disk.career, score / 10);
  EXPECT_EQ(disk.stage, 4) << "the story is untouched";
  EXPECT_EQ(disk.shards, 12);
  EXPECT_EQ(disk.battles, 0);
  const auto lines = outbox();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][3], std::to_string(score));
  EXPECT_EQ(lines[0][4], "gauntlet");
  EXPECT_EQ(lines[1][4], "story");
  ScoreEntry entries[2];
  ASSERT_EQ(score_table_read(entries, 2, SCORE_GAUNTLET), 1);
  EXPECT_EQ(entries[0].gauntlet_best, score);
}

TEST_F(GauntletLoop, AWorseRunSaysNoBestAndAHangUpSkipsOnlyTheEndBox) {
  record.gauntlet_best = 10000;
  script.waves = {{BATTLE_FLED, 30, 50}};
  kit.queue("\r");
  kit.queue("\r", 1000);
  gauntlet_run(record);
  const std::string end = box_with("The Gauntlet ends");
  EXPECT_NE(end.find("You fell on wave 1 with 30 points."), std::string::npos);
  EXPECT_EQ(end.find("A NEW PERSONAL BEST!"), std::string::npos);
  EXPECT_EQ(attr_of(" The Gauntlet ends "), 0x1C);
  EXPECT_EQ(saved().career, 3);

  // The line drops in the box after a won wave: the run still counts.
  boxes.clear();
  script.seen.clear();
  script.waves = {{BATTLE_WON, 200, 90}};
  record.gauntlet_best = 0;
  kit.queue("\r");
  kit.hang_up_after(5000);
  gauntlet_run(record);
  EXPECT_EQ(saved().gauntlet_best, 350);
  EXPECT_EQ(saved().gauntlet_wave, 1);
  EXPECT_TRUE(box_with("The Gauntlet ends").empty());
}

TEST_F(GauntletLoop, DecliningTheIntroductionFightsNothing) {
  for (const char* key : {"q", "Q", "\x1b"}) {
    kit.queue(key);
    gauntlet_run(record);
  }
  EXPECT_TRUE(script.seen.empty());
  EXPECT_NE(box_with("The Gauntlet").find("How far can you get? Your best run goes on the boards."),
            std::string::npos);
  EXPECT_EQ(record_exists(record.name), false) << "nothing was saved";
}

}  // namespace
