// The camp through the fake door kit: prices by the formula, pips and MAXED,
// the affordability colours, refusals, keys and arrows, click to select and
// click again to buy, the stats line, and the save after every purchase.
#include "story_test_util.h"

namespace {

struct Camp : StoryFixture {
  // Opens the camp with `keys` typed, then leaves it a moment later: the grid
  // keeps the last frame drawn before the leaving key was read (keys typed
  // together are handled before one frame is drawn).
  void visit(const std::string& keys = "") {
    kit.queue(keys);
    kit.queue("q", 100);
    sound.effects.clear();
    camp_run(record);
  }
  static int top(int upgrade) { return 4 * upgrade + 5; }
  static int32_t level(const PlayerRecord& r, int upgrade) {
    const int32_t levels[] = {r.up_vitality, r.up_edge, r.up_ward, r.up_well};
    return levels[upgrade];
  }
  // Which upgrade row has the selection's blue background.
  static int selected_row() {
    int found = -1;
    for (int i = 0; i < UPGRADE_COUNT; i++)
      if (screen_cell(30, top(i)).attr == 0x17) found = found == -1 ? i : -2;
    return found;
  }
};

struct PriceCase {
  int upgrade, level;
  const char* shown;
};

TEST_F(Camp, PricesFollowTheFormulaAndMaxedLevelsHaveNone) {
  const PriceCase cases[] = {
      {UPGRADE_VITALITY, 0, "   20 \x04"},      {UPGRADE_VITALITY, 1, "   45 \x04"},
      {UPGRADE_VITALITY, 7, "  405 \x04"},      {UPGRADE_RUBY_EDGE, 4, "  230 \x04"},
      {UPGRADE_SAPPHIRE_SKIN, 2, "   95 \x04"}, {UPGRADE_SPARK_WELL, 3, "  145 \x04"},
      {UPGRADE_VITALITY, 8, "  MAXED"},         {UPGRADE_SPARK_WELL, 4, "  MAXED"},
  };
  for (const PriceCase& c : cases) {
    SCOPED_TRACE(std::string(upgrades[c.upgrade].name) + " level " + std::to_string(c.level));
    record_defaults(&record, "Tester");
    int32_t* levels[] = {&record.up_vitality, &record.up_edge, &record.up_ward, &record.up_well};
    *levels[c.upgrade] = c.level;
    visit();
    const int h = top(c.upgrade);
    const std::string shown = c.shown;
    if (shown == "  MAXED") {
      EXPECT_EQ(grid_text(h, 68, 74), shown);
      EXPECT_EQ(screen_cell(70, h).attr & 0x0F, 10);
    } else {
      EXPECT_EQ(grid_text(h, 70, 76), shown);
    }
    // One pip per level up to the maximum, owned ones yellow.
    for (int p = 0; p < upgrades[c.upgrade].max_level; p++) {
      const Cell pip = screen_cell(52 + 2 * p, h);
      EXPECT_EQ(pip.ch, p < c.level ? 254 : 250) << "pip " << p;
      EXPECT_EQ(pip.attr & 0x0F, p < c.level ? 14 : 8) << "pip " << p;
    }
    EXPECT_EQ(screen_cell(52 + 2 * upgrades[c.upgrade].max_level, h).ch, ' ');
  }
}

TEST_F(Camp, AffordableUpgradesStandOut) {
  record.shards = 25;  // Vitality (20) and both 25s, not Ruby Edge (30)
  visit();
  // Vitality: selected and affordable, bright white name and yellow price on blue.
  EXPECT_EQ(grid_text(5, 31, 40), "1 Vitality");
  EXPECT_EQ(screen_cell(31, 5).attr, 0x1F);
  EXPECT_EQ(screen_cell(70, 5).attr, 0x1E);
  EXPECT_EQ(grid_text(6, 33, 50), "+10 maximum health");
  EXPECT_EQ(screen_cell(33, 6).attr, 0x17);
  // Ruby Edge: not selected, too dear: the row colour and a grey price.
  EXPECT_EQ(screen_cell(31, 9).attr, 0x07);
  EXPECT_EQ(screen_cell(74, 9).attr, 0x08);
  // Sapphire Skin: not selected, affordable.
  EXPECT_EQ(screen_cell(31, 13).attr, 0x0F);
  EXPECT_EQ(screen_cell(74, 13).attr, 0x0E);
  EXPECT_EQ(grid_text(1, 15, 18), "Camp");
  EXPECT_EQ(grid_text(1, 70, 78), "25 shards");
  EXPECT_EQ(grid_text(3, 30, 37), "UPGRADES");
}

TEST_F(Camp, AnUpgradeTooDearIsRefusedWithASound) {
  record.shards = 44;
  record.up_vitality = 1;  // next level 45
  visit("1");
  EXPECT_EQ(screen_cell(31, 5).attr, 0x17) << "the name in the row colour";
  EXPECT_EQ(screen_cell(74, 5).attr, 0x18) << "the price grey on the row's blue";
  EXPECT_EQ(sound.effects, std::vector<int>{EFFECT_REFUSED});
  EXPECT_EQ(record.shards, 44);
  EXPECT_EQ(record.up_vitality, 1);
  EXPECT_FALSE(record_exists("Tester")) << "nothing to save";
}

TEST_F(Camp, AMaxedUpgradeIsRefusedAndSelected) {
  record.shards = 1000;
  record.up_well = 4;
  visit("4");
  EXPECT_EQ(sound.effects, std::vector<int>{EFFECT_REFUSED});
  EXPECT_EQ(record.shards, 1000);
  EXPECT_EQ(selected_row(), UPGRADE_SPARK_WELL);
}

TEST_F(Camp, BuyingTheLastLevelMaxesItAndSaves) {
  record.shards = 150;
  record.up_well = 3;  // 145 for the fourth level
  visit("4");
  EXPECT_EQ(record.up_well, 4);
  EXPECT_EQ(record.shards, 5);
  EXPECT_EQ(sound.effects, std::vector<int>{3});
  EXPECT_EQ(selected_row(), UPGRADE_SPARK_WELL);
  for (int p = 0; p < 4; p++) {
    EXPECT_EQ(screen_cell(52 + 2 * p, 17).ch, 254);
    EXPECT_EQ(screen_cell(52 + 2 * p, 17).attr, 0x1E);
  }
  EXPECT_EQ(grid_text(17, 68, 74), "  MAXED");
  EXPECT_EQ(screen_cell(70, 17).attr, 0x1A);
  EXPECT_EQ(grid_text(1, 71, 78), "5 shards");
  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.up_well, 4);
  EXPECT_EQ(disk.shards, 5);
}

TEST_F(Camp, ArrowsWrapAndEnterOrSpaceBuyTheSelection) {
  visit("\x1b[A");  // up from the first
  EXPECT_EQ(selected_row(), 3);
  visit("\x1b[A\x1b[B");  // and down again
  EXPECT_EQ(selected_row(), 0);
  visit("\x1b[B\x1b[B\x1b[B\x1b[B");  // down from the fourth
  EXPECT_EQ(selected_row(), 0);

  record.shards = 100;
  visit("\x1b[B\r");  // Ruby Edge, 30
  EXPECT_EQ(record.up_edge, 1);
  EXPECT_EQ(record.shards, 70);
  visit("\x1b[B\x1b[B ");  // Sapphire Skin, 25
  EXPECT_EQ(record.up_ward, 1);
  EXPECT_EQ(record.shards, 45);
  EXPECT_EQ(saved().shards, 45);
}

TEST_F(Camp, AClickSelectsAndASecondClickBuys) {
  record.shards = 100;
  click(40, 13);  // Sapphire Skin, not selected
  visit();
  EXPECT_EQ(selected_row(), UPGRADE_SAPPHIRE_SKIN);
  EXPECT_EQ(record.up_ward, 0);
  EXPECT_EQ(record.shards, 100);
  EXPECT_TRUE(sound.effects.empty());

  click(40, 13);
  click(60, 14);  // the same row's second line: now it buys
  visit();
  EXPECT_EQ(record.up_ward, 1);
  EXPECT_EQ(record.shards, 75);
  EXPECT_EQ(sound.effects, std::vector<int>{3});
  EXPECT_EQ(saved().up_ward, 1);

  click(40, 15);  // the row's third line is no button
  click(29, 5);   // nor is the space left of the rows
  visit();
  EXPECT_EQ(selected_row(), 0);
  EXPECT_EQ(record.shards, 75);
}

struct StatsCase {
  int stage, tier, vitality, edge;
  const char* line;
};

TEST_F(Camp, TheStatsLineShowsTheNextBattlesStart) {
  const StatsCase cases[] = {
      {0, 0, 0, 0, "Health 80   Ruby power 4   Spells known 1 of 5"},
      {5, 0, 2, 3, "Health 100   Ruby power 7   Spells known 3 of 5"},
      {10, 0, 0, 0, "Health 80   Ruby power 4   Spells known 5 of 5"},
      {0, 5, 8, 5, "Health 190   Ruby power 9   Spells known 5 of 5"},
  };
  for (const StatsCase& c : cases) {
    SCOPED_TRACE(c.line);
    record_defaults(&record, "Tester");
    record.stage = c.stage;
    record.tier = c.tier;
    record.up_vitality = c.vitality;
    record.up_edge = c.edge;
    visit();
    EXPECT_EQ(grid_text(21, 30, 29 + (int)std::string(c.line).size()), c.line);
  }
  // A purchase shows at once.
  record_defaults(&record, "Tester");
  record.shards = 20;
  visit("1");
  EXPECT_EQ(grid_text(21, 30, 38), "Health 90");
}

TEST_F(Camp, TheCampfireFlickers) {
  auto fire = [] {
    std::string s;
    for (int row = 3; row <= 18; row++)
      for (int x = 1; x <= 26; x++) s += (char)screen_cell(x, row).ch, s += (char)screen_cell(x, row).attr;
    return s;
  };
  visit();
  const std::string first = fire();
  kit.queue("q", 1000);  // a second of animation before leaving
  camp_run(record);
  const std::string later = fire();
  EXPECT_NE(first, later);
  EXPECT_EQ(grid_text(19, 3, 15), "Rest a while.");
  EXPECT_EQ(grid_text(20, 3, 18), "Spend the shards");
  EXPECT_EQ(grid_text(21, 3, 12), "you carry.");
}

// On a line the kit knows to be slow Down pressed at any moment of the
// campfire's idle animation has all its answer (the selection moved, with
// what cut idle frames had left out) through the line within two seconds at
// 2400 bps and half a second at 9600, and the fire still moved meanwhile.
TEST_F(Camp, OnASlowLineAKeyAtAnyMomentOfTheCampfireIsThroughTheLineInTime) {
  struct Speed {
    uint32_t bps;
    uint64_t goal_ms;
  } speeds[] = {{2400, 2000}, {9600, 500}};
  for (const Speed& speed : speeds) {
    SCOPED_TRACE(speed.bps);
    uint64_t worst_ms = 0;
    size_t fewest_idle_frames = SIZE_MAX;
    for (uint64_t key_delay = 30000; key_delay < 31500; key_delay += 37) {
      kit.take_sent();
      kit.sends.clear();
      kit.script.clear();
      kit.install();
      kit.line_bps = speed.bps;
      kit_control().pace_bps = speed.bps;
      input_reset();
      screen_take_over();
      const uint64_t start = kit.now;
      kit.queue("\x1b[B", key_delay);
      const uint64_t key_at = kit.script.back().at_ms;
      kit.hang_up_after(key_delay + 3000);
      camp_run(record);
      ASSERT_EQ(selected_row(), 1) << "Down did not move the selection";
      // The line again: when each send started through it and when the first
      // send after the key was through.
      uint64_t line_us = 0, through_ms = 0;
      size_t idle_frames = 0;
      bool answered = false;
      for (const FakeKit::Send& send : kit.sends) {
        const uint64_t begin_us = std::max(line_us, send.at_ms * 1000);
        line_us = begin_us + send.bytes * 10 * 1000000 / speed.bps;
        if (send.at_ms >= key_at && !answered) {
          answered = true;
          through_ms = line_us / 1000;
        } else if (send.at_ms > start + 1000 && send.at_ms < key_at) {
          idle_frames++;
        }
      }
      ASSERT_TRUE(answered) << "the key was never answered";
      worst_ms = std::max(worst_ms, through_ms - key_at);
      fewest_idle_frames = std::min(fewest_idle_frames, idle_frames);
    }
    EXPECT_LE(worst_ms, speed.goal_ms);
    EXPECT_GE(fewest_idle_frames, 20u) << "the campfire stood still";
  }
}

TEST_F(Camp, ALostConnectionLeavesTheCamp) {
  kit.hang_up_after(400);
  camp_run(record);
  EXPECT_FALSE(record_exists("Tester"));
}

// The key bar's keys are clicks too: Down moves the selection, "Q back to
// the map" leaves (the "q" typed after it is never read).
TEST_F(Camp, TheKeyBarsKeysAreClicks) {
  visit();
  std::string bar;
  for (int x = 1; x <= 80; x++) bar += (char)screen_cell(x, 24).ch;
  const size_t down = bar.find("Down"), back = bar.find("Q back");
  ASSERT_NE(down, std::string::npos) << bar;
  ASSERT_NE(back, std::string::npos) << bar;
  auto press_at = [](size_t column) { return "\x1b[<0;" + std::to_string(column + 1) + ";24M"; };
  kit.queue(press_at(down), 100);
  kit.queue(press_at(back), 100);
  kit.queue("q", 100);
  camp_run(record);
  EXPECT_EQ(selected_row(), 1);
  EXPECT_EQ(kit.script.size(), 1u) << "the click on Q did not leave";
}

}  // namespace
