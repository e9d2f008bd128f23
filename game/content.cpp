// The content tables: enemies with their pictures and intent cycles, regions,
// spells, camp upgrades and the gauntlet's blessing lines.
#include "content.h"

#include "board.h"
#include "store.h"

namespace {

// ---------------------------------------------------------------------------
// Enemy pictures, 28x14 pixels each: "0"-"9" and "a"-"f" are the colours
// 0-15, "." is transparent. They stand on the arena's ground in their
// region's colours. The canvas shows two pixel rows per text cell, and a
// cell whose two pixels are both bright and different can show only one of
// them, so the fine details sit where one of the pair is a dark colour.

// Cinder Imp: a flame sprite with ember hands
const char* const cinder_imp_art[ENEMY_SPRITE_H] = {
    "..........7.eefe..7.........",
    ".........8..eeee..8.........",
    "........888cceec4888........",
    ".........cccccccc44.........",
    "........cffcccccc444........",
    ".......cccccccccc4444.......",
    ".......ccce0cccce0444.......",
    ".......ccccccccc44444.......",
    "..fec4.ccccccc4444444.fec4..",
    "..ecc4.cccccc44444444.ecc4..",
    "..cc48.44400444440044.cc48..",
    "..4488..44400f0f0044..4488..",
    ".........4444444444.........",
    "...........444444...........",
};

// Ashmaw the Smoldering: an ash beast, its maw full of fire
const char* const ashmaw_art[ENEMY_SPRITE_H] = {
    "7..........8.88.8..........7",
    "87......888888888888......78",
    ".87..888777c7777c777888..78.",
    "..8787700c77777777c0077878..",
    "...877c0ee77777777ee0c778...",
    "...8777cc7777777777cc7778...",
    "..887777777777777777777788..",
    "..87f0f0f0f0f00f0f0f0f0f78..",
    ".887c444444444444444444c788.",
    ".87c4ccceeeeeeeeeeeeccc4c78.",
    ".87c4cccccceeeeeecccccc4c78.",
    ".887c40f0f0f0ff0f0f0f04c788.",
    "8f887777c7777777777c777788f8",
    "f8f.88877888888888877888.f8f",
};

// Drowned Lantern: a sunken lantern with a ghost in its light
const char* const drowned_lantern_art[ENEMY_SPRITE_H] = {
    ".............88.............",
    "....b.......3..3............",
    "...9.......888888...........",
    ".........8833333388.....9...",
    "........833333333338........",
    "..9....18bbbbbbbbbb81.......",
    "......113b9bbbbbb9b311.b....",
    "......113bb0ffff0bb311......",
    "......113bbbffffbbb311...9..",
    "...b...13bbbbffbbbb31.......",
    "........8b9bbbbbb9b8........",
    "..3.....833333333338..9..3..",
    ".3.......8833333388.......3.",
    ".3........3.3..3.3........3.",
};

// Queen Brine: crowned, blue-haired, with her trident
const char* const queen_brine_art[ENEMY_SPRITE_H] = {
    "..........e..ee..e.....e.e.e",
    "..........eebeebee.....e.e.e",
    "........11eeeeeeee11...66666",
    ".......19977777777991....6..",
    "......1997777777777991...6..",
    "......1997707777077991...6..",
    "......1997777777777991...6..",
    ".....199977773377779991..6..",
    "....19999977777777999991.6..",
    "....199991bbbbbbbb199991767.",
    "...1999913333bb33331999976..",
    "..19991333333bb33333319996..",
    "..1991333b33333333b3331996..",
    ".19913333333333333333331961.",
};

// Thornling: a biting ball of brambles
const char* const thornling_art[ENEMY_SPRITE_H] = {
    "......7..............7......",
    "......62...7....7...26......",
    ".....622a2.62aa26.2a226.....",
    "....2a222a22a22a22a222a2....",
    "..762a2a222a2222a222a2a267..",
    "...a2a00a22a2222a22a00a2a...",
    "...2a22cc0222222220cc22a2...",
    "..762a2a44a2a22a2a44a2a267..",
    "...2a2f0f0f0f00f0f0f0f2a2...",
    "...a2a4444444444444444a2a...",
    "..762a0f0f0f0ff0f0f0f0a267..",
    "...2a2222a22a22a22a2222a2...",
    "...2..2a2.2a.22.a2.2a2..2...",
    "..7....27..6....6..72....7..",
};

// The Rootmother: a weeping tree on spreading roots
const char* const rootmother_art[ENEMY_SPRITE_H] = {
    "..a2......2a....a2......2a..",
    ".a22a....a22a..a22a....a22a.",
    "..2a.6....6a.66.a6....6.a2..",
    "a2..6.6..6.666666.6..6.6..2a",
    "2a2..6.66.66666666.66.6..2a2",
    ".2..26666006666660066662..2.",
    "..2.26660a86666668a06662.2..",
    "..2a2.666b68666686b666.2a2..",
    ".a2226668b66666666b8666222a.",
    "..2.2.6666660000666666.2.2..",
    "........666066660666........",
    "......6686686666866866......",
    "...66688.66.6666.66.88666...",
    ".666....66..6666..66....666.",
};

// Brass Sentinel: a clockwork guard with one red eye
const char* const brass_sentinel_art[ENEMY_SPRITE_H] = {
    ".............cc.............",
    ".........6666666666.........",
    ".........6eeeeeeee6.........",
    ".........6e000000e6.........",
    ".........6e0cccc0e6.........",
    ".........6e0cccc0e6.........",
    ".........6e000000e6.........",
    "..6666.66666666666666.6666..",
    "..6ee6.6eeee6ee6eeee6.6ee6..",
    "..6e6..6ee6ee66ee6ee6..6e6..",
    "..6e6..6eeee6ee6eeee6..6e6..",
    "..888..66666666666666..888..",
    "........6e6......6e6........",
    ".......8888......8888.......",
};

// Solarch Vexx: a sun lord in a golden robe
const char* const solarch_vexx_art[ENEMY_SPRITE_H] = {
    ".....e....e..ff..e....e.....",
    "......e...e.eeee.e...e......",
    "...e...e.eeeeeeeeee.e...e...",
    "....ee..ee66666666ee..ee....",
    "........e6606666066e........",
    "...eeeee.e6e6666e6e.eeeee...",
    "..........66444466..........",
    "........66e666666e66........",
    ".......6eee6eeee6eee6.......",
    "......6eee6eeffee6eee6......",
    ".....6eee6eeeeeeee6eee6.....",
    "....6eee6eeeeeeeeee6eee6....",
    "...6eee6eee6eeee6eee6eee6...",
    "..666666666666666666666666..",
};

// Moth of Dusk: wide violet wings with eye spots
const char* const moth_of_dusk_art[ENEMY_SPRITE_H] = {
    "..........d......d..........",
    "55.........d....d.........55",
    "5d555.......d..d.......555d5",
    "5dddd555....5555....555dddd5",
    ".5d5e5dd555d8dd8d555dd5e5d5.",
    ".5d5e5ddddd558855ddddd5e5d5.",
    "..5dddd5dd55588555dd5dddd5..",
    "...5555d55.558855.55d5555...",
    "....5dd5d5..5885..5d5dd5....",
    "...5ddd5dd5.5885.5dd5ddd5...",
    "...5d5ddd5..5885..5ddd5d5...",
    "....55.55....88....55.55....",
    "............................",
    "............................",
};

// The Dreaming Wyrm: a coiled dragon, asleep
const char* const dreaming_wyrm_art[ENEMY_SPRITE_H] = {
    "....................ffff....",
    ".......................f....",
    "......................ff....",
    ".....................f..ddd.",
    "..........d.d.d.d.d.f.....d.",
    ".........5d5d5d5d5d5ffff.d..",
    "..55....5ddddddddddd5...ddd.",
    "...5d5.5dd5555555dddd5......",
    ".5dddd55d55dddddd55ddd5.....",
    "5dd88dd5d5dd5555dd5ddd5.....",
    "ddddddd5d5d5dddd5d5ddd5.....",
    "d0dddd55d5dd5555dd5ddd5..5..",
    ".555555dd55dddddd55dd55555d5",
    "......55555555555555555555..",
};

// The Hueless King: a grey king with a colourless orb
const char* const hueless_king_art[ENEMY_SPRITE_H] = {
    "..........f..ff..f..........",
    "..........f7f77f7f....8.....",
    "..........ffffffff...8f8....",
    ".........8777777778..8.8....",
    ".........7007777007...7.....",
    ".........7007777007...7.....",
    ".........7778888777...7.....",
    "........8877f77f7788..7.....",
    "......8888777ff77788887.....",
    ".....88878887ff788878f7f....",
    "....888878887ff788878878....",
    "...8888878887ff7888788788...",
    "...8888878887ff7888788788...",
    "..7f7f7f7f7f7ff7f7f7f7f7f7..",
};

constexpr Sprite art(const char* const* rows) { return Sprite{ENEMY_SPRITE_W, ENEMY_SPRITE_H, rows}; }

// Shorthands for the intent cycles below: kind amount / countdown.
constexpr Intent attack(int amount, int countdown) { return make_intent(INTENT_ATTACK, amount, countdown); }
constexpr Intent heavy(int amount, int countdown) { return make_intent(INTENT_HEAVY_BLOW, amount, countdown); }
constexpr Intent gloom(int amount, int countdown) { return make_intent(INTENT_GLOOM, amount, countdown); }
constexpr Intent frost(int amount, int countdown) { return make_intent(INTENT_FROST, amount, countdown); }
constexpr Intent drain(int amount, int countdown) { return make_intent(INTENT_DRAIN, amount, countdown); }
constexpr Intent mend(int amount, int countdown) { return make_intent(INTENT_MEND, amount, countdown); }
constexpr Intent ward(int amount, int countdown) { return make_intent(INTENT_WARD, amount, countdown); }
constexpr Intent recolor(int amount, int countdown, int colour) {
  return make_intent(INTENT_RECOLOR, amount, countdown, colour);
}

static_assert(attack(6, 2) == 0x00020600, "Attack 6/2 packs as 0x00020600");
static_assert(recolor(6, 2, INTENT_UNMAKE) == 0xFF020607, "the unmaking packs as 0xFF020607");

}  // namespace

// Columns: name, panel text (the amount, then for Recolor the colour's name).
const IntentKindDef intent_kinds[INTENT_KIND_COUNT] = {
    {"Attack", "Attack %d"},            // INTENT_ATTACK
    {"Heavy blow", "Heavy blow %d"},    // INTENT_HEAVY_BLOW
    {"Gloom", "Gloom %d gems"},         // INTENT_GLOOM
    {"Frost", "Freeze %d gems"},        // INTENT_FROST
    {"Drain", "Drain %d spark"},        // INTENT_DRAIN
    {"Mend", "Mend %d"},                // INTENT_MEND
    {"Ward", "Ward %d"},                // INTENT_WARD
    {"Recolor", "%d gems to %s"},       // INTENT_RECOLOR (colour above 5: "Unmake %d gems")
};

const char* intent_kind_name(int kind) {
  if (kind < 0 || kind >= INTENT_KIND_COUNT) return "?";
  return intent_kinds[kind].name;
}

const char* const gem_colour_names[6] = {"Ruby", "Sapphire", "Emerald", "Topaz", "Amethyst", "Diamond"};

// Columns: name, title, taunt, defeat line, base health,
// {intent cycle}, intents in use, sprite, region, boss.
const EnemyDef enemies[ENEMY_COUNT] = {
    // ENEMY_CINDER_IMP
    {"Cinder Imp", "a spark with a grudge", "Ooh, shiny! Gimme those reds!", "Fizzle... my fire...",
     70, {attack(6, 2), attack(6, 2), gloom(2, 2)}, 3,
     art(cinder_imp_art), REGION_EMBER_WASTES, 0},
    // ENEMY_ASHMAW
    {"Ashmaw the Smoldering", "guardian of the Ember Wastes", "I swallowed the red. I'll swallow you too.",
     "The red... burns on the way out!",
     150, {attack(9, 2), gloom(4, 3), heavy(16, 3)}, 3,
     art(ashmaw_art), REGION_EMBER_WASTES, 1},
    // ENEMY_DROWNED_LANTERN
    {"Drowned Lantern", "a light that went under", "Come down to the dark water...", "...the light... rises...",
     120, {frost(3, 2), attack(9, 2), drain(3, 2)}, 3,
     art(drowned_lantern_art), REGION_TIDEMERE, 0},
    // ENEMY_QUEEN_BRINE
    {"Queen Brine", "sovereign of Tidemere", "Blue is mine. The tide answers ME.",
     "The sea... gives back what it took.",
     210, {recolor(5, 2, Sapphire), attack(12, 2), frost(4, 2), heavy(20, 3)}, 4,
     art(queen_brine_art), REGION_TIDEMERE, 1},
    // ENEMY_THORNLING
    {"Thornling", "a bramble that bites", "Prick, prick, prick!", "Wilting... wilting...",
     160, {attack(11, 2), attack(11, 2), gloom(3, 2)}, 3,
     art(thornling_art), REGION_VERDANT_HOLLOW, 0},
    // ENEMY_ROOTMOTHER
    {"The Rootmother", "the hollow's oldest grief", "Sleep, child. Let the roots hold you.",
     "Green... I remember green.",
     270, {mend(25, 3), frost(5, 2), attack(14, 2), heavy(24, 3)}, 4,
     art(rootmother_art), REGION_VERDANT_HOLLOW, 1},
    // ENEMY_BRASS_SENTINEL
    {"Brass Sentinel", "a clockwork gatekeeper", "HALT. COLOR IS CONTRABAND.", "SYSTEM... GOLDEN... FAULT.",
     220, {ward(20, 2), attack(13, 2), attack(13, 2)}, 3,
     art(brass_sentinel_art), REGION_SUNSPIRE, 0},
    // ENEMY_SOLARCH_VEXX
    {"Solarch Vexx", "lord of the Sunspire", "Kneel before the only light that matters.",
     "My crown... is just brass?",
     330, {drain(5, 2), heavy(28, 3), ward(25, 2), attack(16, 2)}, 4,
     art(solarch_vexx_art), REGION_SUNSPIRE, 1},
    // ENEMY_MOTH_OF_DUSK
    {"Moth of Dusk", "it eats the evening light", "Flutter... flutter... dim.", "Drawn... to your flame...",
     270, {recolor(4, 2, Amethyst), gloom(4, 2), attack(15, 2)}, 3,
     art(moth_of_dusk_art), REGION_VIOLET_REACH, 0},
    // ENEMY_DREAMING_WYRM
    {"The Dreaming Wyrm", "violet's sleeping keeper", "You walk inside my dream, little glint.",
     "...I wake... and the violet flies free.",
     420, {gloom(5, 2), heavy(30, 3), frost(5, 2), attack(18, 2), mend(30, 3)}, 5,
     art(dreaming_wyrm_art), REGION_VIOLET_REACH, 1},
    // ENEMY_HUELESS_KING
    {"The Hueless King", "thief of every color", "Color is noise. I am the silence after.",
     "No... the light... it splits...!",
     620, {drain(6, 2), gloom(6, 2), heavy(34, 3), recolor(6, 2, INTENT_UNMAKE), attack(20, 2), frost(6, 2)}, 6,
     art(hueless_king_art), REGION_PALE_CITADEL, 1},
};

// Columns: name, description, colour, ground, index.
const RegionDef regions[REGION_COUNT] = {
    {"Ember Wastes", "Cinder plains where the first red was stolen.", 12, 4, 0},             // REGION_EMBER_WASTES
    {"Tidemere", "A drowned harbor; its blue sank with the lanterns.", 9, 1, 1},              // REGION_TIDEMERE
    {"Verdant Hollow", "A forest that forgot how to be green.", 10, 2, 2},                    // REGION_VERDANT_HOLLOW
    {"Sunspire", "A brass city that sold its gold for a crown of light.", 14, 6, 3},          // REGION_SUNSPIRE
    {"Violet Reach", "Where violet sleeps inside a dreaming wyrm.", 13, 5, 4},                // REGION_VIOLET_REACH
    {"Pale Citadel", "The Hueless King's throne. Every color ends here.", 15, 8, 5},          // REGION_PALE_CITADEL
};

// Columns: name, description, cost in spark, colour.
const SpellDef spells[SPELL_COUNT] = {
    {"Firebolt", "Deal 14 damage (+2 per Ruby Edge)", 5, 12},    // SPELL_FIREBOLT
    {"Tide Ward", "Gain 16 shield", 4, 9},                       // SPELL_TIDE_WARD
    {"Bloom", "Restore 20 health", 5, 10},                       // SPELL_BLOOM
    {"Sunburst", "Clear all gloom and frost, deal 8", 7, 14},    // SPELL_SUNBURST
    {"Stillness", "The enemy waits 2 more turns", 6, 13},        // SPELL_STILLNESS
};

// Columns: name, description, base price in shards, maximum level.
const UpgradeDef upgrades[UPGRADE_COUNT] = {
    {"Vitality", "+10 maximum health", 20, 8},                   // UPGRADE_VITALITY
    {"Ruby Edge", "+1 damage per Ruby, Firebolt +2", 30, 5},     // UPGRADE_RUBY_EDGE
    {"Sapphire Skin", "Start each battle with +6 shield", 25, 5},// UPGRADE_SAPPHIRE_SKIN
    {"Spark Well", "Start each battle with +1 spark", 25, 4},    // UPGRADE_SPARK_WELL
};

// The record refuses levels above these maxima when it loads; both must agree.
static_assert(UPGRADE_MAX_VITALITY == 8 && UPGRADE_MAX_EDGE == 5 && UPGRADE_MAX_WARD == 5 &&
                  UPGRADE_MAX_WELL == 4,
              "the record's upgrade limits match the upgrade table");

int32_t upgrade_price(int upgrade, int level) {
  if (upgrade < 0 || upgrade >= UPGRADE_COUNT) return -1;
  if (level < 0 || level >= upgrades[upgrade].max_level) return -1;
  return (level + 1) * upgrades[upgrade].base_price + 5 * level * level;
}

const char* const blessing_lines[BLESSING_LINE_COUNT] = {
    "Choose a blessing:",
    "",
    "  [1] Fortify   +20 maximum health, and heal fully",
    "  [2] Sharpen   +1 damage per Ruby",
    "  [3] Kindle    +2 spark at the start of each wave",
};
