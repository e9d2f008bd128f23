// The battle's rules: the start, the scoring of each resolved step, damage
// through the ward, the turn after a valid swap, the enemy's intents, and the
// three ways a battle ends.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "battle_local.h"
#include "input.h"

// A battle starts from an all-zero state.
static_assert(std::is_trivially_copyable_v<BattleState>, "BattleState is plain data");

namespace {

GameSound g_sound;
GameLobby g_lobby;

int32_t round_half_up(double x) { return (int32_t)(x + 0.5); }

int enemy_index(int32_t enemy) { return std::clamp(enemy, (int32_t)0, (int32_t)(ENEMY_COUNT - 1)); }

// A board left without a valid move by new hazards would leave the player
// only spells and fleeing; settling it lets the engine reshuffle.
void settle_if_stuck(BattleState& state) {
  if (!board_has_move(state.view.board)) battle_settle(state);
}

// --- intent actions, one per kind --------------------------------------------

using IntentAction = void (*)(BattleState& state, Intent intent);

void act_strike(BattleState& state, Intent intent) {
  const int32_t hit = intent_shown_amount(state, intent);
  const int32_t absorbed = std::min(state.shield, hit);
  for (int lunge = 1; lunge <= 3; lunge++) {
    state.lunge = lunge;
    battle_frames(state, 1, 30);
  }
  state.lunge = 0;
  state.shield -= absorbed;
  state.health -= hit - absorbed;
  if (absorbed > 0) popup(POP_SHIELD_X, POP_SHIELD_Y, 9, "-%d", absorbed);
  const char* outcome = "Your shield holds!";
  if (hit - absorbed > 0) {
    popup(POP_HEALTH_X, POP_HEALTH_Y, 79, "-%d", hit - absorbed);
    state.flash = -6;
    battle_effect(EFFECT_PLAYER_HURT);
    outcome = "Ouch.";
  }
  battle_log(state, "%s: %s! %s", state.enemy->name, intent_kind_name(intent_kind(intent)), outcome);
  // The hurt flash fades over six frames.
  for (int i = 0; i < 6; i++) {
    battle_frames(state, 1, 45);
    if (state.flash < 0) state.flash++;
  }
  state.flash = 0;
}

void act_gloom(BattleState& state, Intent intent) {
  int n = board_add_gloom(state.view.board, intent_amount(intent));
  battle_log(state, "%s spreads gloom over %d gems.", state.enemy->name, n);
  battle_frames(state, 4, 40);
  settle_if_stuck(state);
}

void act_frost(BattleState& state, Intent intent) {
  int n = board_add_frost(state.view.board, intent_amount(intent));
  battle_log(state, "%s freezes %d gems.", state.enemy->name, n);
  battle_frames(state, 4, 40);
  settle_if_stuck(state);
}

void act_drain(BattleState& state, Intent intent) {
  int32_t n = std::min(state.spark, (int32_t)intent_amount(intent));
  if (n < 0) n = 0;
  state.spark -= n;
  battle_log(state, "%s drains %d spark.", state.enemy->name, n);
}

void act_mend(BattleState& state, Intent intent) {
  int32_t n = std::min((int32_t)intent_amount(intent), state.enemy_max_health - state.enemy_health);
  if (n < 0) n = 0;
  state.enemy_health += n;
  popup(POP_ENEMY_X, POP_ENEMY_Y, 10, "+%d", n);
  battle_log(state, "%s mends %d.", state.enemy->name, n);
}

void act_ward(BattleState& state, Intent intent) {
  state.ward += intent_amount(intent);
  battle_log(state, "%s raises a ward of %d.", state.enemy->name, intent_amount(intent));
}

void act_recolor(BattleState& state, Intent intent) {
  const int colour = intent_colour(intent);
  if (colour < BOARD_COLOURS) {
    board_recolour(state.view.board, -1, colour, intent_amount(intent));
  } else {
    board_add_gloom(state.view.board, intent_amount(intent));
  }
  char panel[64];
  intent_panel_text(state, intent, panel, sizeof panel);
  battle_log(state, "%s: %s!", state.enemy->name, panel);
  // Lines the new colours complete are the player's, like any other step.
  battle_settle(state);
}

// Indexed by IntentKind.
const IntentAction intent_actions[INTENT_KIND_COUNT] = {
    act_strike,   // INTENT_ATTACK
    act_strike,   // INTENT_HEAVY_BLOW
    act_gloom,    // INTENT_GLOOM
    act_frost,    // INTENT_FROST
    act_drain,    // INTENT_DRAIN
    act_mend,     // INTENT_MEND
    act_ward,     // INTENT_WARD
    act_recolor,  // INTENT_RECOLOR
};

}  // namespace

// --- sound and lobby -------------------------------------------------------

void game_set_sound(const GameSound& sound) { g_sound = sound; }
void game_set_lobby(const GameLobby& lobby) { g_lobby = lobby; }

void battle_effect(int effect) {
  if (g_sound.play_effect) g_sound.play_effect(g_sound.context, effect, 0);
}
void battle_jingle(bool victory) {
  if (g_sound.play_jingle) g_sound.play_jingle(g_sound.context, victory);
}
void battle_song(int song) {
  if (g_sound.play_song) g_sound.play_song(g_sound.context, song);
}
void battle_music() {
  if (g_sound.music_service) g_sound.music_service(g_sound.context);
}
void battle_lobby_chatting(bool chatting) {
  if (g_lobby.set_chatting) g_lobby.set_chatting(g_lobby.context, chatting);
}
bool battle_lobby_open() {
  if (!g_lobby.open) return false;
  g_lobby.open(g_lobby.context);
  return true;
}

// --- board drivers -----------------------------------------------------------

namespace {
void headless_move(BattleState& state, BoardMove& move) {
  board_move_init(move, state.view.board);
  move.step_handler = on_match_step;
  move.step_context = &state;
}
}  // namespace

int battle_play_swap(BattleState& state, int x1, int y1, int x2, int y2) {
  if (!battle_headless(state)) return view_play_swap(state.view, x1, y1, x2, y2, on_match_step);
  BoardMove move;
  headless_move(state, move);
  return board_play_swap(move, x1, y1, x2, y2);
}

int battle_settle(BattleState& state) {
  if (!battle_headless(state)) return view_settle(state.view, on_match_step);
  BoardMove move;
  headless_move(state, move);
  return board_settle(move);
}

int battle_resolve_mask(BattleState& state, const ClearMask& mask) {
  if (!battle_headless(state)) return view_resolve_mask(state.view, mask, on_match_step);
  BoardMove move;
  headless_move(state, move);
  return board_resolve_mask(move, mask);
}

// --- start -------------------------------------------------------------------

void battle_start(BattleState& state, PlayerRecord& player, BattleSetup& setup,
                  uint32_t ticks, RedrawHandler redraw) {
  std::memset(&state, 0, sizeof state);
  state.player = &player;
  state.setup = &setup;
  const int enemy = enemy_index(setup.enemy);
  state.enemy = &enemies[enemy];

  // 1. Multipliers.
  if (setup.mode == BATTLE_GAUNTLET) {
    state.health_multiplier = 0.55 + 0.13 * setup.wave;
    state.damage_multiplier = 0.7 + 0.09 * setup.wave;
  } else {
    state.health_multiplier = 1 + 0.35 * setup.tier;
    state.damage_multiplier = 1 + 0.25 * setup.tier;
  }

  // 2. The player. Starting spark is not capped: the cap applies when
  // Topazes add to it.
  if (setup.mode == BATTLE_GAUNTLET) {
    state.max_health = setup.max_health;
    state.health = std::min(setup.start_health, setup.max_health);
    state.ruby_power = 5 + setup.ruby_bonus;
    state.spark = 2 + setup.spark_bonus;
    state.shield = 0;
    state.spells_known = SPELL_COUNT;
  } else {
    state.max_health = 80 + 10 * player.up_vitality + 10 * std::min(setup.tier, (int32_t)3);
    state.health = state.max_health;
    state.ruby_power = 4 + player.up_edge;
    state.shield = std::min(SHIELD_MAX, 6 * player.up_ward);
    state.spark = player.up_well;
    state.spells_known = setup.tier >= 1 ? SPELL_COUNT : std::min(player.stage / 2 + 1, (int32_t)SPELL_COUNT);
  }

  // 3. The enemy; its first intent gets one move of grace.
  state.enemy_max_health = round_half_up(state.enemy->base_health * state.health_multiplier);
  state.enemy_health = state.enemy_max_health;
  state.intent_index = 0;
  state.intent = state.enemy->intents[0];
  state.countdown = intent_countdown(state.intent) + 1;

  // 4. Colours; a ground of dark grey would vanish against the arena, so it
  // is drawn in dark blue.
  const RegionDef& region = regions[state.enemy->region];
  state.region_colour = region.colour;
  state.ground_colour = region.ground == 8 ? 1 : region.ground;

  // 5. The board and its view.
  const uint32_t seed = ((uint32_t)setup.wave * 0x9E37u) ^ ((uint32_t)enemy * 0x9E3779B1u) ^ ticks;
  board_seed(state.view.board, seed);
  board_fill(state.view.board);
  view_init(state.view, BATTLE_BOARD_X, BATTLE_BOARD_Y, redraw, &state);
  state.view.frame_colour = state.region_colour;
  popups_clear();

  // 6. The opening lines; the taunt is the newest.
  battle_log(state, "%s, %s, appears!", state.enemy->name, state.enemy->title);
  battle_log(state, "\"%s\"", state.enemy->taunt);
}

// --- scoring -----------------------------------------------------------------

int on_match_step(void* context, const StepResult* step, int depth) {
  BattleState& state = *static_cast<BattleState*>(context);
  const double m = 1 + 0.25 * depth;
  const int32_t r = step->cleared[Ruby], s = step->cleared[Sapphire], e = step->cleared[Emerald];
  const int32_t t = step->cleared[Topaz], a = step->cleared[Amethyst], d = step->cleared[Diamond];
  const int32_t g = step->stones_broken, sp = step->specials_made;

  // Only the Rubies ride the cascade multiplier.
  const int32_t damage = round_half_up(r * state.ruby_power * m + d + 3 * g);
  const int32_t shield_gain = round_half_up(3 * s * m);
  const int32_t heal = round_half_up(3 * e * m);

  if (depth > 0) popup(20 + (3 * depth) % 12, 12 - depth % 4, 14, "x%.2g", m);
  if (shield_gain > 0) {
    state.shield = std::min(SHIELD_MAX, state.shield + shield_gain);
    popup(POP_SHIELD_X, POP_SHIELD_Y, 9, "+%d", shield_gain);
    battle_effect(EFFECT_SHIELD);
  }
  if (heal > 0 && state.health < state.max_health) {
    const int32_t gained = std::min(state.max_health, state.health + heal) - state.health;
    state.health += gained;
    popup(POP_HEALTH_X, POP_HEALTH_Y, 10, "+%d", gained);
    battle_effect(EFFECT_HEAL);
  }
  if (t > 0) {
    state.spark = std::min(SPARK_MAX, state.spark + t);
    popup(POP_SPARK_X, POP_SPARK_Y, 14, "+%d", t);
  }
  if (a > 0) {
    const int32_t before = state.glint_meter;
    state.glint_meter = std::min(GLINT_MAX, state.glint_meter + a);
    if (before < GLINT_MAX && state.glint_meter == GLINT_MAX)
      battle_log_whole(state, "The Glint is charged: press P (or click it) to BURST!");
  }
  if (d > 0) state.shards_won += d;
  if (sp > 0) battle_log(state, "A special gem forms!");
  if (g > 0) battle_log(state, "Gloom shatters (%d).", g);
  if (damage >= 1) strike_enemy(state, damage);
  return 0;
}

void strike_enemy(BattleState& state, int32_t damage) {
  if (state.ward > 0) {
    const int32_t absorbed = std::min(state.ward, damage);
    state.ward -= absorbed;
    popup(POP_WARD_X, POP_WARD_Y, 9, "-%d\xfe", absorbed);
    damage -= absorbed;
  }
  state.enemy_health -= damage;
  state.damage_dealt += damage;
  if (damage > 0) {
    popup(POP_ENEMY_X, POP_ENEMY_Y, 79, "-%d", damage);
    state.shake = 4;
    state.flash = 4;
    battle_effect(EFFECT_ENEMY_HIT);
  }
}

// --- turns -------------------------------------------------------------------

int battle_swap(BattleState& state, int x1, int y1, int x2, int y2) {
  if (state.result != RESULT_RUNNING) return 0;
  const int rounds = battle_play_swap(state, x1, y1, x2, y2);
  if (rounds > 0) battle_after_swap(state);
  return rounds;
}

void battle_after_swap(BattleState& state) {
  if (state.result != RESULT_RUNNING) return;
  state.turns++;
  if (state.enemy_health <= 0) {
    battle_win(state);  // the enemy falls before it can act
    return;
  }
  state.countdown--;
  if (state.countdown > 0) return;

  enemy_act(state);

  const EnemyDef& enemy = *state.enemy;
  const int count = std::max(enemy.intent_count, 1);
  state.intent_index = (state.intent_index + 1) % count;
  state.intent = enemy.intents[state.intent_index];
  state.countdown = intent_countdown(state.intent);

  if (state.health <= 0) {
    battle_lose(state);
  } else if (state.enemy_health <= 0) {
    battle_win(state);  // a recolour's cascade can finish the enemy
  }
}

void enemy_act(BattleState& state) {
  const int kind = intent_kind(state.intent);
  if (kind < 0 || kind >= INTENT_KIND_COUNT) return;  // an unknown kind does nothing
  intent_actions[kind](state, state.intent);
}

int32_t intent_shown_amount(const BattleState& state, Intent intent) {
  const int kind = intent_kind(intent);
  if (kind == INTENT_ATTACK || kind == INTENT_HEAVY_BLOW)
    return round_half_up(intent_amount(intent) * state.damage_multiplier);
  return intent_amount(intent);
}

void intent_panel_text(const BattleState& state, Intent intent, char* out, int size) {
  const int kind = intent_kind(intent);
  const int amount = intent_shown_amount(state, intent);
  if (kind < 0 || kind >= INTENT_KIND_COUNT) {
    snprintf(out, (size_t)size, "?");
  } else if (kind == INTENT_RECOLOR) {
    const int colour = intent_colour(intent);
    if (colour < BOARD_COLOURS)
      snprintf(out, (size_t)size, intent_kinds[kind].panel, amount, gem_colour_names[colour]);
    else
      snprintf(out, (size_t)size, "Unmake %d gems", amount);
  } else {
    snprintf(out, (size_t)size, intent_kinds[kind].panel, amount);
  }
}

void battle_log(BattleState& state, const char* format, ...) {
  std::memcpy(state.log_old, state.log_new, sizeof state.log_old);
  va_list args;
  va_start(args, format);
  vsnprintf(state.log_new, sizeof state.log_new, format, args);
  va_end(args);
}

void battle_log_whole(BattleState& state, const char* text) {
  const int len = (int)std::strlen(text);
  if (len <= BATTLE_LOG_SHOWN) {
    battle_log(state, "%s", text);
    return;
  }
  int cut = BATTLE_LOG_SHOWN;
  while (cut > 0 && text[cut] != ' ') cut--;
  if (cut == 0) cut = BATTLE_LOG_SHOWN;  // one long word: cut hard
  battle_log(state, "%.*s", cut, text);
  while (text[cut] == ' ') cut++;
  battle_log(state, "%s", text + cut);
}

// --- the end -------------------------------------------------------------------

void battle_win(BattleState& state) {
  if (state.result != RESULT_RUNNING) return;
  state.enemy_health = 0;
  battle_jingle(true);
  battle_frames(state, 10, 60);
  state.result = RESULT_WON;
}

void battle_lose(BattleState& state) {
  if (state.result != RESULT_RUNNING) return;
  state.health = 0;
  battle_jingle(false);
  battle_frames(state, 8, 70);
  state.result = RESULT_LOST;
}

void battle_flee(BattleState& state) {
  if (state.result != RESULT_RUNNING) return;
  state.result = RESULT_FLED;
}

void battle_check_victory(BattleState& state) {
  if (state.result == RESULT_RUNNING && state.enemy_health <= 0) battle_win(state);
}

void battle_write_back(BattleState& state) {
  BattleSetup& setup = *state.setup;
  setup.damage_dealt = state.damage_dealt;
  setup.shards_won = state.shards_won;
  setup.turns = state.turns;
  setup.health_left = std::max(state.health, (int32_t)0);
}
