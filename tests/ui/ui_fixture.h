// Shared set-up for the menu and board tests: the fake door kit on its
// virtual clock, a scratch directory as the door's directory (records, the
// score table, leaderboard caches and hub/sync.json live under it), and a
// recorder for every service and mode the screens call.
#pragma once

#include "test_files.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "dialog.h"
#include "draw.h"
#include "fake_kit.h"
#include "input.h"
#include "screen.h"
#include "store.h"
#include "ui.h"

// What the screens asked of the rest of the program, in order: "effect 10",
// "song 1", "prefs m1 s1 u0", "mode 0" (a TitleItem), "service".
struct UiRecorder {
  std::vector<std::string> events;
  FakeKit* kit = nullptr;
  // What the lobby and the daily twist report; players < 0: no lobby.
  int players = -1, boards = 0, chatting = 0;
  std::string twist;
  // Virtual milliseconds a mode takes, and whether the player leaves it with
  // a key (read at its end).
  int mode_ms = 0;
  bool mode_left_by_key = false;
  int music_services = 0;

  int count(const std::string& e) const {
    int n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }

  void install() {
    UiServices s;
    s.context = this;
    s.play_effect = [](void* c, int e) { self(c)->events.push_back("effect " + std::to_string(e)); };
    s.play_song = [](void* c, int song) { self(c)->events.push_back("song " + std::to_string(song)); };
    s.music_service = [](void* c) { self(c)->music_services++; };
    s.apply_preferences = [](void* c, const PlayerRecord& r) {
      self(c)->events.push_back("prefs m" + std::to_string(r.pref_mouse) + " s" +
                                std::to_string(r.pref_sound) + " u" + std::to_string(r.pref_music));
    };
    s.lobby_counts = [](void* c, int* p, int* b, int* ch) {
      UiRecorder* r = self(c);
      if (r->players < 0) return false;
      *p = r->players;
      *b = r->boards;
      *ch = r->chatting;
      return true;
    };
    s.daily_twist_name = [](void* c, char* out, size_t cap) {
      UiRecorder* r = self(c);
      if (r->twist.empty()) return false;
      snprintf(out, cap, "%s", r->twist.c_str());
      return true;
    };
    ui_set_services(s);
    for (int item = 0; item < TITLE_QUIT; item++) {
      tags[item] = ModeTag{this, item};
      title_set_mode(item, mode, &tags[item]);
    }
  }
  static void uninstall() {
    ui_set_services(UiServices{});
    for (int item = 0; item < TITLE_QUIT; item++) title_set_mode(item, nullptr, nullptr);
  }

 private:
  struct ModeTag {
    UiRecorder* recorder;
    int item;
  };
  ModeTag tags[TITLE_ITEM_COUNT];

  static UiRecorder* self(void* c) { return static_cast<UiRecorder*>(c); }
  // Every mode logs which item opened it, takes its virtual time, and draws
  // nothing: what the title sends next is its own repaint.
  static void mode(void* c, PlayerRecord&) {
    ModeTag* tag = static_cast<ModeTag*>(c);
    UiRecorder* r = tag->recorder;
    r->events.push_back("mode " + std::to_string(tag->item));
    if (r->mode_ms > 0) sleep_ms(r->mode_ms);
    if (r->mode_left_by_key) read_key(0);
    if (r->kit) r->kit->take_sent();
  }
};

class UiTest : public ::testing::Test {
 protected:
  FakeKit kit;
  UiRecorder rec;
  PlayerRecord record{};

  void SetUp() override {
    char dir[] = "/tmp/ui-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    kit.install();
    // A screen that fails to leave would otherwise wait for ever on the
    // virtual clock; two virtual hours in, the line drops and every loop ends.
    kit.hang_up_after(2 * 3600 * 1000);
    input_reset();
    screen_take_over();
    kit.take_sent();
    click_clear();
    ticker_set_source(nullptr, nullptr);
    ticker_set_preference(nullptr);
    rec.kit = &kit;
    rec.install();
    record_defaults(&record, "Tester");
  }
  void TearDown() override {
    UiRecorder::uninstall();
    title_set_observer(nullptr, nullptr);
    input_reset();
    kit.uninstall();
    if (chdir(old_cwd_) != 0) perror("chdir");
    system(("rm -rf '" + dir_ + "'").c_str());
  }

  static std::string row_text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (char)screen_cell(x + i, y).ch;
    return s;
  }
  // The whole row, trailing spaces removed.
  static std::string row(int y) {
    std::string s = row_text(1, y, 80);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

 private:
  std::string dir_;
  char old_cwd_[1024] = "";
};

inline std::string click_at(int col, int row) {
  return "\x1b[<0;" + std::to_string(col) + ";" + std::to_string(row) + "M";
}
inline std::string motion_at(int col, int row) {
  return "\x1b[<35;" + std::to_string(col) + ";" + std::to_string(row) + "M";
}
