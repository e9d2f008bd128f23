// The game's content: the eleven enemies with their pictures and intent
// cycles, the six regions, the five spells, the four camp upgrades and the
// gauntlet's blessing lines. Everything here is constant data compiled into
// the program; the battle, the story, the camp and the gauntlet read it and
// keep their own counters elsewhere.
#pragma once

#include <cstdint>

#include "draw.h"

// ---------------------------------------------------------------------------
// Enemy intents

// One enemy action packed into 32 bits, least significant byte first:
//   byte 0  kind (IntentKind)
//   byte 1  amount, 0-255
//   byte 2  countdown in player moves
//   byte 3  colour, Recolor only: a gem colour 0-5 (Ruby ... Diamond), or
//           INTENT_UNMAKE to turn the gems into gloom stones
// So Attack 6/2 is 0x00020600.
using Intent = uint32_t;

enum IntentKind : int {
  INTENT_ATTACK = 0,      // damage, scaled by the damage multiplier, shield first
  INTENT_HEAVY_BLOW = 1,  // the same, with larger amounts and longer countdowns
  INTENT_GLOOM = 2,       // plain gems become gloom stones
  INTENT_FROST = 3,       // plain gems freeze
  INTENT_DRAIN = 4,       // the player loses spark
  INTENT_MEND = 5,        // the enemy heals, up to its maximum
  INTENT_WARD = 6,        // the enemy's ward grows
  INTENT_RECOLOR = 7,     // plain gems take one colour (or are unmade)
  INTENT_KIND_COUNT
};

constexpr int INTENT_UNMAKE = 255;

constexpr Intent make_intent(int kind, int amount, int countdown, int colour = 0) {
  return (Intent)(kind & 0xFF) | ((Intent)(amount & 0xFF) << 8) |
         ((Intent)(countdown & 0xFF) << 16) | ((Intent)(colour & 0xFF) << 24);
}
constexpr int intent_kind(Intent i) { return (int)(i & 0xFF); }
constexpr int intent_amount(Intent i) { return (int)((i >> 8) & 0xFF); }
constexpr int intent_countdown(Intent i) { return (int)((i >> 16) & 0xFF); }
constexpr int intent_colour(Intent i) { return (int)((i >> 24) & 0xFF); }

// How an intent kind reads on screen: its name (in the attack log line) and
// its panel text (the amount first; Recolor adds the colour's name).
struct IntentKindDef {
  const char* name;
  const char* panel;
};
extern const IntentKindDef intent_kinds[INTENT_KIND_COUNT];

// The name of a kind; "?" for a kind the table does not know.
const char* intent_kind_name(int kind);

// The six gem colours by name, in board order (Ruby, Sapphire, ...).
extern const char* const gem_colour_names[6];

// ---------------------------------------------------------------------------
// Enemies

enum EnemyId : int {
  ENEMY_CINDER_IMP = 0,
  ENEMY_ASHMAW,
  ENEMY_DROWNED_LANTERN,
  ENEMY_QUEEN_BRINE,
  ENEMY_THORNLING,
  ENEMY_ROOTMOTHER,
  ENEMY_BRASS_SENTINEL,
  ENEMY_SOLARCH_VEXX,
  ENEMY_MOTH_OF_DUSK,
  ENEMY_DREAMING_WYRM,
  ENEMY_HUELESS_KING,
  ENEMY_COUNT
};

constexpr int ENEMY_MAX_INTENTS = 6;
constexpr int ENEMY_SPRITE_W = 28;
constexpr int ENEMY_SPRITE_H = 14;

struct EnemyDef {
  const char* name;
  const char* title;
  const char* taunt;        // shown in quotes when the battle starts
  const char* defeat_line;  // shown on the victory screen
  int32_t base_health;      // before the tier or wave multiplier
  Intent intents[ENEMY_MAX_INTENTS];  // the cycle, run left to right and wrapping
  int intent_count;
  Sprite sprite;            // 28x14
  int region;               // RegionId
  int boss;                 // 1: beating it restores its region's colour
};
extern const EnemyDef enemies[ENEMY_COUNT];

// ---------------------------------------------------------------------------
// Regions: two story battles each, the last one a single battle

enum RegionId : int {
  REGION_EMBER_WASTES = 0,
  REGION_TIDEMERE,
  REGION_VERDANT_HOLLOW,
  REGION_SUNSPIRE,
  REGION_VIOLET_REACH,
  REGION_PALE_CITADEL,
  REGION_COUNT
};

struct RegionDef {
  const char* name;
  const char* description;
  uint8_t colour;  // foreground colour of the region's texts and frames
  uint8_t ground;  // colour of the arena's ground (8 is drawn as 1 in battle)
  int index;
};
extern const RegionDef regions[REGION_COUNT];

// ---------------------------------------------------------------------------
// Spells: spell 0 is known from the start; spell k is learned by restoring
// region k - 1.

enum SpellId : int {
  SPELL_FIREBOLT = 0,
  SPELL_TIDE_WARD,
  SPELL_BLOOM,
  SPELL_SUNBURST,
  SPELL_STILLNESS,
  SPELL_COUNT
};

struct SpellDef {
  const char* name;
  const char* description;
  int cost;       // spark
  uint8_t colour;
};
extern const SpellDef spells[SPELL_COUNT];

// ---------------------------------------------------------------------------
// Camp upgrades, bought with shards

enum UpgradeId : int {
  UPGRADE_VITALITY = 0,  // record field up_vitality: +10 maximum health
  UPGRADE_RUBY_EDGE,     // up_edge: +1 ruby_power
  UPGRADE_SAPPHIRE_SKIN, // up_ward: +6 starting shield
  UPGRADE_SPARK_WELL,    // up_well: +1 starting spark
  UPGRADE_COUNT
};

struct UpgradeDef {
  const char* name;
  const char* description;
  int32_t base_price;  // shards
  int max_level;
};
extern const UpgradeDef upgrades[UPGRADE_COUNT];

// The price of the next level of an upgrade now at `level`:
// (level + 1) x base price + 5 x level x level shards; -1 once it is maxed
// (or for a level or upgrade outside the table).
int32_t upgrade_price(int upgrade, int level);

// ---------------------------------------------------------------------------
// The gauntlet shrine's question, line by line.

constexpr int BLESSING_LINE_COUNT = 5;
extern const char* const blessing_lines[BLESSING_LINE_COUNT];
