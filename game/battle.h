// A battle: one player against one enemy on the gem board. The cleared gems
// of every resolved step become damage, shield, healing, spark, Glint charge
// and shards; the enemy shows its next action (its intent) with a countdown
// of player moves and performs it when the countdown runs out; spells and the
// Glint Burst are free actions between swaps. The story and the gauntlet
// start a battle through run_battle with a BattleSetup and read the outcome
// and the statistics written back into it.
//
// DESIGN
// The rules work on BattleState alone and reach the board through the board
// view's move driver, which runs the board engine's one resolution path and
// calls on_match_step once per step. A state whose view has no redraw handler
// is headless: moves, settles and the Burst go straight to the board engine
// with no frames, so the rules are tested without a screen or a clock and
// play exactly as the animated battle does. The screen (battle_draw) only
// reads the state. Sound, the lobby's presence flag and the lobby screen are
// reached through callbacks that the program installs once; until then the
// battle is silent and the chat key opens nothing. Randomness comes only from
// the board's own generator; the animation counters never touch it.
#pragma once

#include <cstdint>

#include "board_view.h"
#include "content.h"
#include "store.h"

// ---------------------------------------------------------------------------
// What a mode hands a battle, and what the battle hands back

enum BattleMode : int32_t { BATTLE_STORY = 0, BATTLE_GAUNTLET = 1 };

struct BattleSetup {
  // set by the mode
  int32_t mode;          // BattleMode
  int32_t enemy;         // EnemyId, 0-10
  int32_t tier;          // Glint+ tier of the story run (0 in the gauntlet)
  int32_t wave;          // gauntlet wave, 1 upward (0 in story)
  int32_t start_health;  // gauntlet only: health at the start
  int32_t max_health;    // gauntlet only: maximum health
  int32_t ruby_bonus;    // gauntlet only: Sharpen blessings taken
  int32_t spark_bonus;   // gauntlet only: extra starting spark from Kindle
  // written by the battle, whatever the outcome
  int32_t damage_dealt;  // damage that reached the enemy's health, after its ward
  int32_t shards_won;    // Diamonds cleared
  int32_t turns;         // valid swaps made
  int32_t health_left;   // the player's health at the end (0 after a defeat)
};

// run_battle's answer.
enum BattleOutcome : int { BATTLE_LOST = -1, BATTLE_FLED = 0, BATTLE_WON = 1 };

// BattleState.result while and after a battle runs.
enum BattleResult : int32_t {
  RESULT_RUNNING = 0,
  RESULT_WON = 1,
  RESULT_FLED = 2,
  RESULT_LOST = -1,
};

// Limits of the player's resources.
constexpr int32_t SHIELD_MAX = 60;
constexpr int32_t SPARK_MAX = 20;
constexpr int32_t GLINT_MAX = 12;

constexpr int BATTLE_LOG_SIZE = 80;   // bytes per log line, terminating zero included
constexpr int BATTLE_LOG_SHOWN = 49;  // characters of a log line on the screen

// Where the board sits on the battle screen.
constexpr int BATTLE_BOARD_X = 2;
constexpr int BATTLE_BOARD_Y = 4;

// ---------------------------------------------------------------------------
// One battle's state

struct BattleState {
  BoardView view;  // always the first member: its context is this state

  PlayerRecord* player;
  BattleSetup* setup;
  const EnemyDef* enemy;

  int32_t enemy_health;  // may fall below 0; the screen shows 0
  int32_t enemy_max_health;
  int32_t ward;          // absorbs damage before health; no upper limit
  int32_t intent_index;
  int32_t countdown;     // valid swaps until the enemy acts; 1 shows "NEXT!"
  Intent intent;

  double health_multiplier;
  double damage_multiplier;

  int32_t health;
  int32_t max_health;
  int32_t shield;        // 0-60
  int32_t spark;         // 0-20 once a Topaz has added to it
  int32_t glint_meter;   // 0-12
  int32_t ruby_power;
  int32_t spells_known;  // spells 0 .. spells_known - 1 can be cast

  // Animation counters for the screen.
  int32_t shake;  // while above 0 the sprite jitters
  int32_t flash;  // > 0: the enemy flashes white on odd values; < 0: the player is hurt
  int32_t lunge;  // 0-3 columns the sprite moves left while it attacks

  char log_old[BATTLE_LOG_SIZE];  // the older log line
  char log_new[BATTLE_LOG_SIZE];  // the newest log line

  uint8_t region_colour;
  uint8_t ground_colour;

  int32_t result;  // BattleResult
  int32_t damage_dealt;
  int32_t shards_won;
  int32_t turns;
};

// ---------------------------------------------------------------------------
// Sound and lobby, supplied by the program. Any callback may be null.

enum BattleEffect : int {
  EFFECT_REFUSED = 1,
  EFFECT_BURST = 4,
  EFFECT_ENEMY_HIT = 5,
  EFFECT_PLAYER_HURT = 6,
  EFFECT_SHIELD = 7,
  EFFECT_HEAL = 8,
  EFFECT_SPELL = 9,
};

enum BattleSong : int { SONG_BATTLE = 2, SONG_BOSS = 3 };

struct GameSound {
  void (*play_effect)(void* context, int effect, int pitch);
  void (*play_jingle)(void* context, bool victory);
  void (*play_song)(void* context, int song);
  void (*music_service)(void* context);
  void* context;
};
void game_set_sound(const GameSound& sound);

struct GameLobby {
  void (*set_chatting)(void* context, bool chatting);  // the player's presence flag
  void (*open)(void* context);                         // the lobby screen
  void* context;
};
void game_set_lobby(const GameLobby& lobby);

// ---------------------------------------------------------------------------
// Rules

// Zeroes the state and sets the battle up for the player and the setup:
// multipliers, the player's and the enemy's start, the region's colours, the
// board seeded from (wave x 0x9E37) ^ (enemy x 0x9E3779B1) ^ ticks and
// filled, the view at column 2, row 4 with `redraw` (null: headless), the
// popups cleared and the opening log lines. Plays no sound and draws nothing.
void battle_start(BattleState& state, PlayerRecord& player, BattleSetup& setup,
                  uint32_t ticks, RedrawHandler redraw);

// The battle's StepHandler; `context` is the BattleState.
int on_match_step(void* context, const StepResult* step, int depth);
// Damage through the ward to the enemy's health.
void strike_enemy(BattleState& state, int32_t damage);

// The player's swap of (x1, y1), picked first, with (x2, y2): resolved with
// on_match_step and, when valid, followed by the turn rules (victory, the
// countdown, the enemy's action, defeat). Returns the rounds (0: no turn).
int battle_swap(BattleState& state, int x1, int y1, int x2, int y2);
// The turn rules after a valid swap.
void battle_after_swap(BattleState& state);
// The enemy performs its current intent (Part of the turn rules; the screen's
// lunge and flash frames run here when the state has a screen).
void enemy_act(BattleState& state);
// Ends the battle: won (enemy health 0, jingle, ten frames), lost (health 0,
// jingle, eight frames) or fled. Nothing changes once a result is set.
void battle_win(BattleState& state);
void battle_lose(BattleState& state);
void battle_flee(BattleState& state);
// Victory when the enemy's health is 0 or less (after a spell or the Burst).
void battle_check_victory(BattleState& state);
// Copies the statistics into the setup.
void battle_write_back(BattleState& state);

// The amount an intent shows and uses: Attack and Heavy blow scaled by the
// damage multiplier and rounded, every other kind raw.
int32_t intent_shown_amount(const BattleState& state, Intent intent);
// The intent's panel text ("Attack 8", "5 gems to Sapphire", "Unmake 6 gems").
void intent_panel_text(const BattleState& state, Intent intent, char* out, int size);

// A new newest log line (the old newest becomes the older one), at most 79
// characters.
void battle_log(BattleState& state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A message that must be read whole: when it is wider than a shown log line
// it takes both lines, broken at the last space that fits, words unchanged.
void battle_log_whole(BattleState& state, const char* text);

// ---------------------------------------------------------------------------
// Spells and the Glint Burst: free actions, never turns

void cast_spell(BattleState& state, int index);
void fire_glint_burst(BattleState& state);
// The Burst's mask: both diagonals and every gloom stone and frozen gem.
void glint_burst_mask(const Board& board, ClearMask& mask);

// ---------------------------------------------------------------------------
// Screen and loop

// Draws the whole battle screen and flushes it (the view's RedrawHandler).
void battle_draw(void* context);
// The arena's picture (ground, stars, the enemy) on the canvas, shown at
// column 52, rows 4-10.
void battle_draw_arena(const BattleState& state);
// n frames: frame counter + 1, redraw, music, sleep ms. Nothing when headless.
void battle_frames(BattleState& state, int n, int ms);
// Handles one key code as the loop does (key 0 does nothing).
void battle_handle_key(BattleState& state, int key);

// Runs the whole battle: 1 won, -1 lost, 0 fled. The setup receives the
// statistics whatever the outcome; the player record is not saved here.
int run_battle(PlayerRecord& player, BattleSetup& setup);

// Milliseconds without input after which a battle ends as fled.
constexpr uint64_t BATTLE_IDLE_LIMIT_MS = 300000;
constexpr int BATTLE_TICK_MS = 90;
