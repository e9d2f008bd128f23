// The gauntlet: the run's rules (enemy choice, score, mend, blessings, the
// end) and its loop of battles, wave boxes, shrines and the end box.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "battle_local.h"
#include "content.h"
#include "dialog.h"
#include "gauntlet.h"
#include "hub_tools.h"
#include "input.h"
#include "modes_local.h"
#include "story.h"
#include "story_local.h"

namespace {

GauntletBattleRunner g_runner = nullptr;
void* g_runner_context = nullptr;

constexpr int64_t WAVE_POINTS = 150;     // times the wave, for each win
constexpr int32_t FORTIFY_HEALTH = 20;
constexpr int32_t KINDLE_SPARK = 2;
constexpr int BOSS_EVERY = 5;
constexpr int LAST_BOSS_FROM_WAVE = 15;

const char* const INTRO_LINES[] = {
    "Fight wave after wave of the King's creatures.",
    "Your health carries from wave to wave (you mend a little",
    "between them), and every third wave a shrine blesses you.",
    "",
    "How far can you get? Your best run goes on the boards.",
};

int fight(PlayerRecord& record, BattleSetup& setup) {
  if (g_runner) return g_runner(g_runner_context, record, setup);
  return run_battle(record, setup);
}

int32_t clamp32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// "Wave cleared!"; false when the line dropped. A box nobody answers within
// the idle limit counts as dismissed: the next wave's battle has its own.
bool show_wave_cleared(const GauntletRun& run) {
  char score[64], health[64];
  std::snprintf(score, sizeof score, "Score so far: %ld", (long)run.score);
  std::snprintf(health, sizeof health, "Health: %d/%d (mended a quarter)", (int)run.setup.start_health,
                (int)run.setup.max_health);
  const char* lines[] = {score, health, "Press a key for the next wave."};
  input_discard_typeahead();
  const int key = message_box("Wave cleared!", lines, 3, 10, false, MODE_BOX_TIMEOUT_MS);
  return key != KEY_HANGUP;
}

// The shrine asks until a blessing is chosen; false when the run ends here
// (the line dropped, or nobody chose within the idle limit).
bool visit_shrine(GauntletRun& run) {
  for (;;) {
    const int key = message_box("A shrine glows", blessing_lines, BLESSING_LINE_COUNT, 14, false,
                                MODE_BOX_TIMEOUT_MS);
    if (key == KEY_HANGUP || key == KEY_NONE) return false;
    if (key >= '1' && key <= '3') return gauntlet_bless(run, key - '0');
  }
}

void show_end(const GauntletRun& run, const GauntletEnd& end) {
  char fell[80], points[48];
  std::snprintf(fell, sizeof fell, "You fell on wave %d with %ld points.", (int)run.wave, (long)run.score);
  std::snprintf(points, sizeof points, "+%ld career points.", (long)end.career_points);
  const char* lines[] = {fell, points, "", "A NEW PERSONAL BEST!"};
  input_discard_typeahead();
  message_box("The Gauntlet ends", lines, end.new_best ? 4 : 2, end.new_best ? 14 : 12, false,
              MODE_BOX_TIMEOUT_MS);
}

}  // namespace

// --- rules ---------------------------------------------------------------------

void gauntlet_start(GauntletRun& run, uint32_t ticks) {
  run = GauntletRun{};
  run.wave = 1;
  run.random_state = ticks;
  run.setup.mode = BATTLE_GAUNTLET;
  run.setup.tier = 0;
  run.setup.wave = 1;
  run.setup.start_health = GAUNTLET_START_HEALTH;
  run.setup.max_health = GAUNTLET_START_HEALTH;
}

int gauntlet_next_enemy(uint32_t& state, int32_t wave) {
  state = state * 1103515245u + 12345u;
  const int base = 2 * (int)((state >> 8) % 5);
  if (wave % BOSS_EVERY != 0) return base;
  return wave < LAST_BOSS_FROM_WAVE ? base + 1 : ENEMY_COUNT - 1;
}

int32_t gauntlet_mend(int32_t health_left, int32_t max_health) {
  return std::min(max_health, clamp32((int64_t)health_left + max_health / 4));
}

void gauntlet_wave_won(GauntletRun& run) {
  run.score += WAVE_POINTS * run.wave;
  run.setup.start_health = gauntlet_mend(run.setup.health_left, run.setup.max_health);
}

bool gauntlet_bless(GauntletRun& run, int blessing) {
  BattleSetup& s = run.setup;
  switch (blessing) {
    case BLESSING_FORTIFY:
      s.max_health = clamp32((int64_t)s.max_health + FORTIFY_HEALTH);
      s.start_health = s.max_health;
      return true;
    case BLESSING_SHARPEN:
      s.ruby_bonus = clamp32((int64_t)s.ruby_bonus + 1);
      return true;
    case BLESSING_KINDLE:
      s.spark_bonus = clamp32((int64_t)s.spark_bonus + KINDLE_SPARK);
      return true;
    default:
      return false;
  }
}

GauntletEnd gauntlet_finish(GauntletRun& run, PlayerRecord& record) {
  GauntletEnd end{false, 0};
  char event[64];
  snprintf(event, sizeof event, "gauntlet %lld wave %d", static_cast<long long>(run.score),
           static_cast<int>(run.wave));
  game_news(event, record.name);
  if (run.score > record.gauntlet_best) {
    end.new_best = true;
    record.gauntlet_best = clamp32(run.score);
    record.gauntlet_wave = run.wave;
    record_save(record);
    outbox_append(record.name, run.score, "gauntlet");
  } else {
    record_save(record);
  }
  sync_request_throttled();
  end.career_points = run.score / 10;
  if (run.score > 9) add_career_points(record, end.career_points);  // saves and reports
  return end;
}

// --- the run ---------------------------------------------------------------------

void gauntlet_run(PlayerRecord& record) {
  GauntletRun run;
  gauntlet_start(run, (uint32_t)now_ms());
  const int answer = message_box("The Gauntlet", INTRO_LINES, 5, 12, false, MODE_BOX_TIMEOUT_MS);
  // Nobody answering within the idle limit starts nothing either.
  if (answer == KEY_HANGUP || answer == KEY_ESCAPE || answer == 'q' || answer == 'Q' || answer == KEY_NONE)
    return;

  for (;;) {
    run.setup.wave = run.wave;
    run.setup.enemy = gauntlet_next_enemy(run.random_state, run.wave);
    const int outcome = fight(record, run.setup);
    run.score += run.setup.damage_dealt;
    if (outcome != BATTLE_WON) break;
    gauntlet_wave_won(run);
    if (!connection_alive()) break;
    battle_jingle(true);
    if (!show_wave_cleared(run)) break;
    if (run.wave % GAUNTLET_SHRINE_EVERY == 0 && !visit_shrine(run)) break;
    run.wave++;
  }

  battle_song(SONG_MAP);
  const GauntletEnd end = gauntlet_finish(run, record);
  if (!connection_alive()) return;
  show_end(run, end);
}

void gauntlet_set_battle_runner(GauntletBattleRunner runner, void* context) {
  g_runner = runner;
  g_runner_context = runner ? context : nullptr;
}
