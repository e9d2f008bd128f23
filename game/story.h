// The story campaign: eleven battles across six regions, fought from the
// world map, with the camp between battles, a colour-restored scene and a
// spell for every region boss beaten, and an ending that raises the Glint+
// tier and starts the journey again with harder enemies. Career points won
// here are the player's lasting score and go to the score hub as "story".
//
// DESIGN
// The player record holds all progress (stage = the next battle, tier = the
// completed runs); the map is drawn from it and nothing else, so a record
// always shows the same map. The record is saved after every battle whatever
// its outcome, and every career gain is queued in the score outbox with a
// throttled background sync. A lost connection still brings the record up to
// date (without the boxes and scenes) before the story returns. The battle
// itself is reached through a replaceable runner so that tests can script a
// battle's outcome; the program never replaces it.
#pragma once

#include <cstdint>

#include "battle.h"
#include "store.h"

// ---------------------------------------------------------------------------
// Entries

// The story mode's loop: the first-visit introduction, then the world map
// until the player goes back to the title menu or the connection is lost.
void story_run(PlayerRecord& record);

// The camp (shop of upgrades), opened from the map; returns to it.
void camp_run(PlayerRecord& record);

// When points are above 0: career grows by them (capped at the largest
// 32-bit value), the record is saved, and the new career total is queued
// for the score hub as "story" with a throttled background sync.
void add_career_points(PlayerRecord& record, int64_t points);

// The day's events for the sysop's daily news bulletin, one line each in the
// sysop log: "News: <event>: <player>". The entry installs the log (none by
// default: tests and tools write nothing).
using GameNewsLog = void (*)(const char* line);
void game_set_news_log(GameNewsLog log);
// `event` is one of "battle won", "region restored <region name>",
// "daily <score>", "gauntlet <score> wave <wave>".
void game_news(const char* event, const char* player);

// ---------------------------------------------------------------------------
// Progress as the map reads it

constexpr int STORY_BATTLES = 11;
constexpr int STORY_LAST_BATTLE = STORY_BATTLES - 1;

// Region r has its colour back: any tier above 0, or its boss beaten.
bool story_region_restored(const PlayerRecord& record, int region);
// The region of the next battle on a first run; -1 when there is none.
int story_current_region(const PlayerRecord& record);
// The battle named "Next" on the map: the stage, at most 10.
int story_next_battle(const PlayerRecord& record);

// ---------------------------------------------------------------------------
// Battle outcomes

// What one story battle brought.
struct StoryReward {
  int64_t points;         // career points added
  int32_t shards_gained;  // shards added
};

// Brings the record up to date after battle n ended with `outcome`
// (BattleOutcome) and the statistics in `setup`: battles, wins or losses,
// stage, shards and career, with the save and the score report. `connected`
// false applies the rules for a lost connection (no battle bonus, no loss
// counted). Draws nothing; the ending's tier increase is not part of it.
StoryReward story_settle_battle(PlayerRecord& record, int n, int outcome,
                                const BattleSetup& setup, bool connected);

// ---------------------------------------------------------------------------
// Drawing

// The world picture for the record at animation frame f: stars, paths,
// region scenes with their grey-out and the current-region marker on the
// canvas, shown from text row 3, and the region labels over it.
void world_draw(const PlayerRecord& record, int frame);
// The whole map screen (without flushing).
void story_draw_map(const PlayerRecord& record, int frame);

// ---------------------------------------------------------------------------
// Hooks the program (or a test) installs

// Runs one battle; the default is run_battle.
using StoryBattleRunner = int (*)(void* context, PlayerRecord& record, BattleSetup& setup);
// Null restores run_battle.
void story_set_battle_runner(StoryBattleRunner runner, void* context);

// Palette effects of the terminal extras for the animated scenes. `step` is
// called once per frame with the frame number, `reset` once at the end of a
// scene that called `step`. Without them (the default) the scenes leave the
// terminal's palette alone.
struct StoryPalette {
  void (*step)(void* context, int frame);
  void (*reset)(void* context);
  void* context;
};
void story_set_palette(const StoryPalette& palette);
