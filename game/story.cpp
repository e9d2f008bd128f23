// The story mode's loop: the first-visit introduction, the world map's input,
// fighting the next battle and what its outcome does to the record, the
// result boxes, the colour-restored scene and the ending.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "battle_local.h"
#include "dialog.h"
#include "draw.h"
#include "hub_tools.h"
#include "input.h"
#include "screen.h"
#include "story.h"
#include "story_local.h"

namespace {

StoryBattleRunner g_runner = nullptr;
void* g_runner_context = nullptr;
StoryPalette g_palette{};

constexpr int MAP_TICK_MS = 150;

// Points for a beaten boss before the tier multiplier, and its extra shards.
constexpr int64_t BOSS_POINTS = 250;
constexpr int32_t BOSS_SHARDS = 15;
// The ending's bonus per tier (times tier + 1).
constexpr int64_t ENDING_BONUS = 2000;

const char* const INTRO_LINES[] = {
    "Once the world was every color at once.",
    "Then the Hueless King drank it down, region by region,",
    "and left a gray map behind.",
    "",
    "You are a Glintwright: you can wake color from gems.",
    "Match them, and their light becomes your weapon.",
    "",
    "Win back the Ember Wastes first. Then the rest.",
};
constexpr int INTRO_LINE_COUNT = (int)(sizeof INTRO_LINES / sizeof INTRO_LINES[0]);

const char* const ENDING_LINES[] = {
    "The Hueless King shatters like a dropped lens.",
    "Light pours through the Pale Citadel and splits -",
    "red, blue, green, gold, violet, and the bright white of diamonds -",
    "and runs back out across the world, into every lantern and leaf.",
    "",
    "The world has its color back. For now.",
    "",
};
const char* const ENDING_GLINT_LINES[] = {
    "Glint+ unlocked: the journey begins again, harder, with",
    "every spell known and your upgrades kept. Career points grow.",
};
// The colours the ending's rays and letters cycle through.
constexpr int ENDING_COLOURS[6] = {12, 14, 10, 11, 9, 13};

// Adds to a record counter without ever wrapping past the 32-bit range.
void add_capped(int32_t& field, int64_t amount) {
  const int64_t sum = (int64_t)field + amount;
  field = (int32_t)std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX);
}

void report_story(const PlayerRecord& record) {
  outbox_append(record.name, record.career, "story");
  sync_request_throttled();
}

int fight_battle(PlayerRecord& record, BattleSetup& setup) {
  if (g_runner) return g_runner(g_runner_context, record, setup);
  return run_battle(record, setup);
}

bool brand_new(const PlayerRecord& record) {
  return record.stage == 0 && record.battles == 0 && record.tier == 0;
}

// --- boxes -----------------------------------------------------------------

// Result boxes and "press a key" prompts come after animations; keys typed
// during those must not close them before the player has seen them.

void show_victory(const EnemyDef& enemy, const StoryReward& reward, int32_t turns) {
  char said[160], gains[80], won[40];
  std::snprintf(said, sizeof said, "%s: \"%s\"", enemy.name, enemy.defeat_line);
  std::snprintf(gains, sizeof gains, "+%ld career points    +%ld shards", (long)reward.points,
                (long)reward.shards_gained);
  std::snprintf(won, sizeof won, "Won in %ld turns.", (long)turns);
  const char* lines[] = {said, "", gains, won};
  input_discard_typeahead();
  message_box("Victory!", lines, 4, 10, false, -1);
}

void show_setback(const EnemyDef& enemy, int outcome, const BattleSetup& setup) {
  const bool lost = outcome == BATTLE_LOST;
  char what[120], kept[100];
  std::snprintf(what, sizeof what, "%s %s", enemy.name, lost ? "drives you back." : "watches you go.");
  std::snprintf(kept, sizeof kept, "You keep %ld shards and %ld career points.", (long)setup.shards_won,
                (long)(setup.damage_dealt / 4));
  const char* lines[] = {what, kept, "", "Visit the camp to grow stronger, then try again."};
  input_discard_typeahead();
  message_box(lost ? "Defeat" : "Fled", lines, 4, 12, false, -1);
}

// --- scenes ----------------------------------------------------------------

// The beaten boss's region floods back with colour and, for the first four
// regions, the player learns the next spell.
void play_region_restored(const PlayerRecord& record, int r) {
  PlayerRecord before = record;
  before.stage = 2 * r + 1;  // the region still looks grey
  battle_jingle(true);
  const RegionDef& region = regions[r];
  bool palette_used = false;
  for (int i = 0; i < 36 && connection_alive(); i++) {
    screen_clear(ATTR_DEFAULT);
    title_bar("Color restored", nullptr, region.colour);
    if (i < 12) {
      world_draw(before, i);
      palette_used |= story_palette_step(i);
      screen_flush_frame();
      battle_music();
      sleep_ms(70);
      continue;
    }
    world_draw(record, i);
    char line[80];
    std::snprintf(line, sizeof line, "  %s blooms with color again!  ", region.name);
    put_text_centered(20, line, (i & 1) ? 15 : region.colour);
    if (i > 19 && r <= REGION_SUNSPIRE) {
      const SpellDef& spell = spells[r + 1];
      std::snprintf(line, sizeof line, "You learned %s: %s.", spell.name, spell.description);
      put_text_centered(21, line, spell.colour);
    }
    palette_used |= story_palette_step(i);
    screen_flush_frame();
    battle_music();
    sleep_ms(90);
  }
  if (palette_used) story_palette_reset();
  input_discard_typeahead();
  put_text_centered(23, "Press a key", 8);
  screen_flush();
  wait_key(15000);
}

void draw_ending_frame(int f) {
  screen_clear(ATTR_DEFAULT);
  canvas_fill(0);
  canvas_line(0, 17, 34, 17, 15);  // the white beam
  canvas_triangle(34, 23, 40, 11, 46, 23, 7);
  canvas_triangle(36, 22, 40, 14, 44, 22, 11);
  const int u = std::min(3 * f, 34);  // the rays grow out of the crystal
  for (int k = 0; k < 6; k++)
    canvas_line(43, 17, u + 44, u / 8 + 10 + 2 * k, ENDING_COLOURS[(f / 2 + k) % 6]);
  static const char THE_END[] = "THE END";
  for (int k = 0; k < 7; k++) {
    const char letter[2] = {THE_END[k], 0};
    big_text(19 + 6 * k, 1, letter, 1, 1, ENDING_COLOURS[(f / 3 + k) % 6], 1);
  }
  canvas_show_all();
}

// The last enemy beaten: the ending plays, then the next Glint+ run begins
// with its bonus. The record changes even when nobody is left to watch.
void play_ending(PlayerRecord& record) {
  const int64_t bonus = ENDING_BONUS * ((int64_t)record.tier + 1);
  bool palette_used = false;
  for (int f = 0; f < 40 && connection_alive(); f++) {
    draw_ending_frame(f);
    palette_used |= story_palette_step(f);
    if (f > 15) {
      for (int i = 0; i < 7; i++) put_text_centered(14 + i, ENDING_LINES[i], 15);
      for (int i = 0; i < 2; i++) put_text_centered(21 + i, ENDING_GLINT_LINES[i], 14);
    }
    screen_flush_frame();
    battle_music();
    sleep_ms(90);
  }
  if (palette_used) story_palette_reset();
  char amount[32];
  format_thousands(bonus, amount, sizeof amount);
  put_textf(30, 23, 10, "+%s career points!", amount);
  input_discard_typeahead();
  screen_flush();

  add_capped(record.tier, 1);
  record.stage = 0;
  add_career_points(record, bonus);
  wait_key(30000);
}

// Fights the next battle and shows what came of it. False when the
// connection is gone and the story must return.
bool fight(PlayerRecord& record) {
  const int n = story_next_battle(record);
  BattleSetup setup{};
  setup.mode = BATTLE_STORY;
  setup.enemy = n;
  setup.tier = record.tier;
  const int outcome = fight_battle(record, setup);
  battle_song(SONG_MAP);

  const bool connected = connection_alive();
  const StoryReward reward = story_settle_battle(record, n, outcome, setup, connected);
  if (!connected) return false;

  const EnemyDef& enemy = enemies[n];
  if (outcome == BATTLE_WON) {
    show_victory(enemy, reward, setup.turns);
    if (enemy.boss) {
      if (n == STORY_LAST_BATTLE)
        play_ending(record);
      else if (connection_alive())
        play_region_restored(record, enemy.region);
    }
  } else {
    show_setback(enemy, outcome, setup);
  }
  if (!connection_alive()) return false;
  battle_song(SONG_MAP);
  return true;
}

}  // namespace

// --- news ------------------------------------------------------------------------

namespace {
GameNewsLog g_news_log = nullptr;
}  // namespace

void game_set_news_log(GameNewsLog log) { g_news_log = log; }

void game_news(const char* event, const char* player) {
  if (!g_news_log) return;
  char line[160];
  snprintf(line, sizeof line, "News: %s: %s", event, player);
  g_news_log(line);
}

// --- progress ----------------------------------------------------------------

bool story_region_restored(const PlayerRecord& record, int region) {
  if (record.tier >= 1) return true;
  if (region == REGION_PALE_CITADEL) return record.stage >= 11;
  return record.stage >= 2 * region + 2;
}

int story_current_region(const PlayerRecord& record) {
  if (record.tier == 0 && record.stage >= 0 && record.stage <= STORY_LAST_BATTLE) return record.stage / 2;
  return -1;
}

int story_next_battle(const PlayerRecord& record) {
  return std::clamp(record.stage, 0, STORY_LAST_BATTLE);
}

// --- rewards -----------------------------------------------------------------

void add_career_points(PlayerRecord& record, int64_t points) {
  if (points <= 0) return;
  add_capped(record.career, points);
  record_save(record);
  report_story(record);
}

StoryReward story_settle_battle(PlayerRecord& record, int n, int outcome, const BattleSetup& setup,
                                bool connected) {
  const int64_t damage = setup.damage_dealt;
  const int64_t found = setup.shards_won;
  const bool won = outcome == BATTLE_WON;
  StoryReward reward{0, 0};
  add_capped(record.battles, 1);

  if (won) {
    add_capped(record.wins, 1);
    // Stage 11 is "the last battle again"; it never climbs past that.
    record.stage = std::min(record.stage + 1, STAGE_MAX);
    game_news("battle won", record.name);
    if (enemies[n].boss) {
      char event[80];
      snprintf(event, sizeof event, "region restored %s", regions[enemies[n].region].name);
      game_news(event, record.name);
    }
  } else if (connected) {
    add_capped(record.losses, 1);
  }

  if (!connected) {
    // No boxes and no battle bonus: the damage alone, a quarter of it for a
    // battle not won, and no loss counted against a dropped caller.
    reward.shards_gained = (int32_t)found;
    reward.points = won ? damage : damage / 4;
  } else if (won) {
    const int64_t tiers = (int64_t)record.tier + 1;
    int64_t points = damage + 60 * ((int64_t)n + 1);
    int64_t gained = found + 3 * (int64_t)n + 8;
    if (enemies[n].boss) {
      points = tiers * (points + BOSS_POINTS);
      gained += BOSS_SHARDS;
    } else {
      points = tiers * points;
    }
    reward.points = points;
    reward.shards_gained = (int32_t)std::clamp<int64_t>(gained, 0, INT32_MAX);
  } else {
    // A lost or fled battle keeps its shards and a quarter of its damage,
    // once there is at least one whole point in it.
    reward.shards_gained = (int32_t)found;
    reward.points = damage > 3 ? damage / 4 : 0;
  }
  if (reward.points < 0) reward.points = 0;

  add_capped(record.shards, reward.shards_gained);
  if (reward.points > 0)
    add_career_points(record, reward.points);  // saves and reports
  else
    record_save(record);
  return reward;
}

// --- the loop ------------------------------------------------------------------

void story_run(PlayerRecord& record) {
  if (brand_new(record)) {
    if (message_box("The Gray World", INTRO_LINES, INTRO_LINE_COUNT, 11, false, -1) == KEY_HANGUP) return;
  }
  battle_song(SONG_MAP);

  int frame = 0;
  uint64_t deadline = 0;
  bool answer = true;  // the map after a key goes out whole; idle frames are paced
  int shown = 0;       // the animation step the caller last got
  for (bool first = true;; first = false) {
    // A battle or the camp took time: it counts before the map is drawn, so
    // no catching-up step replaces the map a moment later.
    if (deadline) frame += tick_count(deadline, MAP_TICK_MS);
    // Keys already waiting are handled before the map is drawn again.
    if (first || !input_pending()) {
      const int drawn = screen_step_to_draw(frame, shown, answer);
      story_draw_map(record, drawn);
      if (answer) {
        screen_flush();
        shown = drawn;
      } else if (screen_flush_frame(SCREEN_FRAME_IDLE)) {
        shown = drawn;
      }
    }
    int key = read_key(tick_wait(deadline, MAP_TICK_MS));
    battle_music();
    frame += tick_count(deadline, MAP_TICK_MS);
    answer = key != KEY_NONE;

    if (key == KEY_NONE) {
      // The map has no idle rule of its own: an absent caller goes back to
      // the title, whose idle end follows.
      if (input_idle_left_ms() == 0) return;
      continue;
    }
    if (key == KEY_HANGUP) return;
    key = click_key(key);
    if (key == KEY_MOUSE) {
      if (!mouse.pressed) continue;
      key = click_find(mouse.x, mouse.y);
    }
    if (key > 0 && key < 256) key = std::toupper(key);

    if (key == 'Q' || key == KEY_ESCAPE) return;
    if (key == 'C') {
      camp_run(record);
    } else if (key == 'L') {
      // Until the lobby is installed the key opens nothing.
      if (battle_lobby_open()) screen_invalidate();
    } else if (key == 'F' || key == KEY_ENTER) {
      if (!fight(record)) return;
    }
  }
}

// --- hooks ---------------------------------------------------------------------

void story_set_battle_runner(StoryBattleRunner runner, void* context) {
  g_runner = runner;
  g_runner_context = runner ? context : nullptr;
}

void story_set_palette(const StoryPalette& palette) { g_palette = palette; }

bool story_palette_step(int frame) {
  if (!g_palette.step) return false;
  g_palette.step(g_palette.context, frame);
  return true;
}

void story_palette_reset() {
  if (g_palette.reset) g_palette.reset(g_palette.context);
}
