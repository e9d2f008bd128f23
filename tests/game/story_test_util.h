// Shared helpers for the story and camp tests: a scratch directory per test
// (records and the outbox live under data/ of the current directory), an
// enrolled board with a launcher that only counts, the fake door kit with a
// safety hang-up so a broken loop cannot spin for ever, the sound recorder, a
// scripted battle in place of run_battle, and snapshots of every box the
// program waits on (taken from the input idle hook that boxes run).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle_test_util.h"
#include "fake_kit.h"
#include "hub_tools.h"
#include "input.h"
#include "screen.h"
#include "story.h"

// One text row of the cell grid, columns from-to.
inline std::string grid_text(int row, int from = 1, int to = 80) {
  std::string s;
  for (int x = from; x <= to; x++) s += (char)screen_cell(x, row).ch;
  return s;
}

inline std::string grid_all() {
  std::string s;
  for (int y = 1; y <= 24; y++) s += grid_text(y) + "\n";
  return s;
}

// The attributes of the grid in the same layout as grid_all.
inline std::string grid_attrs() {
  std::string s;
  for (int y = 1; y <= 24; y++) {
    for (int x = 1; x <= 80; x++) s += (char)screen_cell(x, y).attr;
    s += "\n";
  }
  return s;
}

// What a scripted battle does in place of run_battle.
struct ScriptedBattle {
  int outcome = BATTLE_WON;
  int32_t damage = 0;
  int32_t shards = 0;
  int32_t turns = 0;
  bool hang_up = false;  // the caller drops during the battle
  int idle_ms = 0;       // virtual time the battle takes without a key
  FakeKit* kit = nullptr;
  std::vector<BattleSetup> seen;  // the setups it was handed

  static int run(void* context, PlayerRecord&, BattleSetup& setup) {
    auto* b = static_cast<ScriptedBattle*>(context);
    b->seen.push_back(setup);
    setup.damage_dealt = b->damage;
    setup.shards_won = b->shards;
    setup.turns = b->turns;
    if (b->idle_ms > 0) sleep_ms(b->idle_ms);
    if (b->hang_up) b->kit->hang_up_after(0);
    return b->outcome;
  }
};

struct StoryFixture : ::testing::Test {
  FakeKit kit;
  SoundLog sound;
  ScriptedBattle battle;
  PlayerRecord record{};
  int launches = 0;
  std::vector<std::string> boxes;  // the grid each time a box or prompt waited
  std::vector<std::string> box_attrs;  // and its attributes

  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir_ = cwd;
    char tmpl[] = "/tmp/kerlu-story-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // An enrolled board: the outbox takes lines once hub/sync.json exists.
    ASSERT_EQ(system("mkdir -p hub data && echo '{}' > hub/sync.json"), 0);
    sync_set_launcher([](void* c) { ++*static_cast<int*>(c); }, &launches);

    kit.install();
    input_reset();
    screen_take_over();
    kit.hang_up_after(3600 * 1000);  // a loop that never ends fails instead
    sound.install();
    battle.kit = &kit;
    story_set_battle_runner(ScriptedBattle::run, &battle);
    input_set_idle_hook(
        [](void* c) {
          auto* f = static_cast<StoryFixture*>(c);
          std::string now = grid_all();
          if (f->boxes.empty() || f->boxes.back() != now) {
            f->boxes.push_back(now);
            f->box_attrs.push_back(grid_attrs());
          }
        },
        this);
    record_defaults(&record, "Tester");
  }
  void TearDown() override {
    story_set_battle_runner(nullptr, nullptr);
    story_set_palette(StoryPalette{});
    SoundLog::uninstall();
    input_reset();
    kit.uninstall();
    sync_set_launcher(nullptr, nullptr);
    ASSERT_EQ(chdir(old_dir_.c_str()), 0);
    ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }

  // The record as saved on disk.
  PlayerRecord saved() const {
    PlayerRecord r{};
    EXPECT_EQ(record_load(&r, record.name), 1) << "no saved record";
    return r;
  }
  // The outbox's lines, each split into its tab-separated fields.
  static std::vector<std::vector<std::string>> outbox() {
    std::vector<std::vector<std::string>> lines;
    FILE* f = std::fopen(OUTBOX_PATH, "rb");
    if (!f) return lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) {
      std::vector<std::string> fields(1);
      for (char* p = buf; *p && *p != '\n'; p++) {
        if (*p == '\t')
          fields.emplace_back();
        else
          fields.back() += *p;
      }
      lines.push_back(fields);
    }
    std::fclose(f);
    return lines;
  }
  // The attribute of the first character of `text` in the first snapshot
  // that holds it; -1 when none does.
  int attr_of(const std::string& text) const {
    for (size_t i = 0; i < boxes.size(); i++) {
      const size_t at = boxes[i].find(text);
      if (at != std::string::npos) return (unsigned char)box_attrs[i][at];
    }
    return -1;
  }
  // The first snapshot holding `text`, or an empty string.
  std::string box_with(const std::string& text) const {
    for (const std::string& b : boxes)
      if (b.find(text) != std::string::npos) return b;
    return "";
  }
  void click(int x, int y) {
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[<0;%d;%dM", x, y);
    kit.queue(seq);
  }

 private:
  std::string old_dir_, dir_;
};
