// The content tables: the numbers and texts the rules and screens rely on,
// the packed intents, the upgrade prices and the enemy pictures' format.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "content.h"

namespace {

TEST(Intents, PackLeastSignificantByteFirst) {
  EXPECT_EQ(make_intent(INTENT_ATTACK, 6, 2), 0x00020600u);
  EXPECT_EQ(enemies[ENEMY_CINDER_IMP].intents[0], 0x00020600u);
  const Intent unmake = enemies[ENEMY_HUELESS_KING].intents[3];
  EXPECT_EQ(unmake, 0xFF020607u);
  EXPECT_EQ(intent_kind(unmake), INTENT_RECOLOR);
  EXPECT_EQ(intent_amount(unmake), 6);
  EXPECT_EQ(intent_countdown(unmake), 2);
  EXPECT_EQ(intent_colour(unmake), INTENT_UNMAKE);
}

TEST(Intents, KindNamesAndUnknownKinds) {
  EXPECT_STREQ(intent_kind_name(INTENT_ATTACK), "Attack");
  EXPECT_STREQ(intent_kind_name(INTENT_HEAVY_BLOW), "Heavy blow");
  EXPECT_STREQ(intent_kind_name(8), "?");
  EXPECT_STREQ(intent_kind_name(255), "?");
}

// Every enemy's cycle as written in the design: kind, amount, countdown,
// colour, in order.
struct CycleCase {
  int enemy;
  int32_t health;
  int region;
  int boss;
  std::vector<Intent> cycle;
};

TEST(Enemies, StatsAndCyclesMatchTheDesign) {
  auto I = [](int k, int a, int c, int col = 0) { return make_intent(k, a, c, col); };
  const CycleCase cases[] = {
      {0, 70, 0, 0, {I(0, 6, 2), I(0, 6, 2), I(2, 2, 2)}},
      {1, 150, 0, 1, {I(0, 9, 2), I(2, 4, 3), I(1, 16, 3)}},
      {2, 120, 1, 0, {I(3, 3, 2), I(0, 9, 2), I(4, 3, 2)}},
      {3, 210, 1, 1, {I(7, 5, 2, 1), I(0, 12, 2), I(3, 4, 2), I(1, 20, 3)}},
      {4, 160, 2, 0, {I(0, 11, 2), I(0, 11, 2), I(2, 3, 2)}},
      {5, 270, 2, 1, {I(5, 25, 3), I(3, 5, 2), I(0, 14, 2), I(1, 24, 3)}},
      {6, 220, 3, 0, {I(6, 20, 2), I(0, 13, 2), I(0, 13, 2)}},
      {7, 330, 3, 1, {I(4, 5, 2), I(1, 28, 3), I(6, 25, 2), I(0, 16, 2)}},
      {8, 270, 4, 0, {I(7, 4, 2, 4), I(2, 4, 2), I(0, 15, 2)}},
      {9, 420, 4, 1, {I(2, 5, 2), I(1, 30, 3), I(3, 5, 2), I(0, 18, 2), I(5, 30, 3)}},
      {10, 620, 5, 1, {I(4, 6, 2), I(2, 6, 2), I(1, 34, 3), I(7, 6, 2, 255), I(0, 20, 2), I(3, 6, 2)}},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(enemies[c.enemy].name);
    const EnemyDef& e = enemies[c.enemy];
    EXPECT_EQ(e.base_health, c.health);
    EXPECT_EQ(e.region, c.region);
    EXPECT_EQ(e.region, c.enemy / 2);  // two battles per region, the last alone
    EXPECT_EQ(e.boss, c.boss);
    ASSERT_EQ(e.intent_count, (int)c.cycle.size());
    for (int i = 0; i < e.intent_count; i++) EXPECT_EQ(e.intents[i], c.cycle[i]) << "intent " << i;
  }
}

TEST(Enemies, TextsOfFirstAndLast) {
  EXPECT_STREQ(enemies[0].name, "Cinder Imp");
  EXPECT_STREQ(enemies[0].title, "a spark with a grudge");
  EXPECT_STREQ(enemies[0].taunt, "Ooh, shiny! Gimme those reds!");
  EXPECT_STREQ(enemies[0].defeat_line, "Fizzle... my fire...");
  EXPECT_STREQ(enemies[9].defeat_line, "...I wake... and the violet flies free.");
  EXPECT_STREQ(enemies[10].name, "The Hueless King");
  EXPECT_STREQ(enemies[10].taunt, "Color is noise. I am the silence after.");
  EXPECT_STREQ(enemies[10].defeat_line, "No... the light... it splits...!");
  EXPECT_STREQ(enemies[6].taunt, "HALT. COLOR IS CONTRABAND.");
}

TEST(Enemies, FirstPictureIsTheOneGiven) {
  const char* given[14] = {
      "..........7.eefe..7.........", ".........8..eeee..8.........",
      "........888cceec4888........", ".........cccccccc44.........",
      "........cffcccccc444........", ".......cccccccccc4444.......",
      ".......ccce0cccce0444.......", ".......ccccccccc44444.......",
      "..fec4.ccccccc4444444.fec4..", "..ecc4.cccccc44444444.ecc4..",
      "..cc48.44400444440044.cc48..", "..4488..44400f0f0044..4488..",
      ".........4444444444.........", "...........444444...........",
  };
  for (int r = 0; r < 14; r++) EXPECT_STREQ(enemies[0].sprite.rows[r], given[r]) << "row " << r;
}

TEST(Enemies, EveryPictureIs28By14OfColoursOrDotsAndAllDiffer) {
  std::set<std::string> pictures;
  for (int e = 0; e < ENEMY_COUNT; e++) {
    SCOPED_TRACE(enemies[e].name);
    const Sprite& s = enemies[e].sprite;
    ASSERT_EQ(s.width, 28);
    ASSERT_EQ(s.height, 14);
    std::string all;
    int opaque = 0;
    for (int r = 0; r < 14; r++) {
      ASSERT_EQ(std::strlen(s.rows[r]), 28u) << "row " << r;
      for (const char* p = s.rows[r]; *p; p++) {
        ASSERT_TRUE(std::strchr(".0123456789abcdef", *p)) << "row " << r << " has " << *p;
        if (*p != '.') opaque++;
      }
      all += s.rows[r];
    }
    EXPECT_GT(opaque, 28 * 14 / 4);  // a creature, not a speck
    pictures.insert(all);
  }
  EXPECT_EQ(pictures.size(), (size_t)ENEMY_COUNT);
}

TEST(Regions, NamesColoursAndGrounds) {
  const struct {
    const char* name;
    int colour, ground;
  } want[REGION_COUNT] = {{"Ember Wastes", 12, 4}, {"Tidemere", 9, 1},     {"Verdant Hollow", 10, 2},
                          {"Sunspire", 14, 6},     {"Violet Reach", 13, 5}, {"Pale Citadel", 15, 8}};
  for (int i = 0; i < REGION_COUNT; i++) {
    EXPECT_STREQ(regions[i].name, want[i].name);
    EXPECT_EQ(regions[i].colour, want[i].colour);
    EXPECT_EQ(regions[i].ground, want[i].ground);
    EXPECT_EQ(regions[i].index, i);
  }
  EXPECT_STREQ(regions[1].description, "A drowned harbor; its blue sank with the lanterns.");
  EXPECT_STREQ(regions[5].description, "The Hueless King's throne. Every color ends here.");
}

TEST(SpellTable, CostsColoursAndTexts) {
  const struct {
    const char* name;
    int cost, colour;
  } want[SPELL_COUNT] = {{"Firebolt", 5, 12}, {"Tide Ward", 4, 9}, {"Bloom", 5, 10},
                         {"Sunburst", 7, 14}, {"Stillness", 6, 13}};
  for (int i = 0; i < SPELL_COUNT; i++) {
    EXPECT_STREQ(spells[i].name, want[i].name);
    EXPECT_EQ(spells[i].cost, want[i].cost);
    EXPECT_EQ(spells[i].colour, want[i].colour);
  }
  EXPECT_STREQ(spells[0].description, "Deal 14 damage (+2 per Ruby Edge)");
  EXPECT_STREQ(spells[3].description, "Clear all gloom and frost, deal 8");
}

TEST(Upgrades, PricesByLevelAndMaxed) {
  const std::vector<int32_t> prices[UPGRADE_COUNT] = {
      {20, 45, 80, 125, 180, 245, 320, 405},
      {30, 65, 110, 165, 230},
      {25, 55, 95, 145, 205},
      {25, 55, 95, 145},
  };
  for (int u = 0; u < UPGRADE_COUNT; u++) {
    SCOPED_TRACE(upgrades[u].name);
    ASSERT_EQ(upgrades[u].max_level, (int)prices[u].size());
    for (int level = 0; level < upgrades[u].max_level; level++)
      EXPECT_EQ(upgrade_price(u, level), prices[u][level]) << "level " << level;
    EXPECT_EQ(upgrade_price(u, upgrades[u].max_level), -1);  // maxed: no price
  }
  EXPECT_EQ(upgrade_price(UPGRADE_VITALITY, 7), 405);
  EXPECT_EQ(upgrade_price(UPGRADE_COUNT, 0), -1);
  EXPECT_EQ(upgrade_price(0, -1), -1);
  EXPECT_STREQ(upgrades[1].description, "+1 damage per Ruby, Firebolt +2");
}

TEST(Blessings, TheShrinesFiveLines) {
  EXPECT_STREQ(blessing_lines[0], "Choose a blessing:");
  EXPECT_STREQ(blessing_lines[1], "");
  EXPECT_STREQ(blessing_lines[2], "  [1] Fortify   +20 maximum health, and heal fully");
  EXPECT_STREQ(blessing_lines[3], "  [2] Sharpen   +1 damage per Ruby");
  EXPECT_STREQ(blessing_lines[4], "  [3] Kindle    +2 spark at the start of each wave");
}

}  // namespace
