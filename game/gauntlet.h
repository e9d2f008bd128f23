// The gauntlet: the endless mode. Battle follows battle against enemies drawn
// from the story's table, each wave a little stronger, the player's health
// carried from wave to wave and mended by a quarter after each win, a shrine
// blessing every third wave. The run ends at the first lost or fled battle;
// its score goes to the record's best, the local score table, the score hub
// ("gauntlet") and, a tenth of it, to the career points ("story").
//
// DESIGN
// The run's enemies come from its own 32-bit generator, seeded from the
// millisecond clock (runs differ; no seed is kept), never from a board's. The
// rules are small pure functions over GauntletRun so that tests check every
// number; gauntlet_run strings them together with the boxes. The battles are
// reached through a replaceable runner (the program never replaces it; tests
// script outcomes). A lost connection ends the run at the next screen, and
// the record is still brought up to date and the scores reported; only the
// end box is skipped. The gauntlet never touches the story's stage, tier,
// shards, wins, losses or battles.
#pragma once

#include <cstdint>

#include "battle.h"
#include "store.h"

constexpr int32_t GAUNTLET_START_HEALTH = 100;
constexpr int GAUNTLET_SHRINE_EVERY = 3;

enum GauntletBlessing : int { BLESSING_FORTIFY = 1, BLESSING_SHARPEN = 2, BLESSING_KINDLE = 3 };

struct GauntletRun {
  int32_t wave;           // the wave being fought, from 1
  int64_t score;
  uint32_t random_state;  // the enemy choice's generator
  BattleSetup setup;      // reused for every wave
};

// A fresh run: wave 1, score 0, the generator from `ticks`, a gauntlet setup
// with 100 of 100 health and no blessings.
void gauntlet_start(GauntletRun& run, uint32_t ticks);
// Advances the generator and names the enemy of wave w: a regular enemy
// (0, 2, 4, 6, 8), its region's boss on waves 5 and 10, the last enemy on
// every fifth wave from 15 on.
int gauntlet_next_enemy(uint32_t& state, int32_t wave);
// The health for the next wave after a win: a quarter of the maximum more,
// at most the maximum.
int32_t gauntlet_mend(int32_t health_left, int32_t max_health);
// A won wave: score += 150 x wave and the mend.
void gauntlet_wave_won(GauntletRun& run);
// A shrine's blessing (1 Fortify, 2 Sharpen, 3 Kindle); false for anything else.
bool gauntlet_bless(GauntletRun& run, int blessing);

// What the end of a run did.
struct GauntletEnd {
  bool new_best;
  int64_t career_points;
};
// The end of the run (wave = the last battle fought): a better score becomes
// the record's best (saved and reported as "gauntlet"), otherwise the record
// is just saved; a tenth of the score goes to the career points.
GauntletEnd gauntlet_finish(GauntletRun& run, PlayerRecord& record);

// The whole mode, from the introduction to the end box.
void gauntlet_run(PlayerRecord& record);

// Runs one battle; the default is run_battle. Null restores it.
using GauntletBattleRunner = int (*)(void* context, PlayerRecord& record, BattleSetup& setup);
void gauntlet_set_battle_runner(GauntletBattleRunner runner, void* context);
