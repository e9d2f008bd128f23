// The title screen on the fake kit's virtual clock: what each menu key,
// arrow and mouse report does, when the screen repaints in full, the 110 ms
// animation step with its catch-up, the five idle minutes, Escape with its
// question, and what the frame shows for a few players.
#include <algorithm>
#include <cstring>
#include <utility>

#include "ui_fixture.h"

namespace {

struct FrameSeen {
  uint64_t at;
  int frame;
  int selection;
  std::string bytes;  // what the flush of this frame (and anything since the last) sent
};

class TitleTest : public UiTest {
 protected:
  std::vector<FrameSeen> frames;

  void run() {
    title_set_observer(
        [](void* c, const TitleState& s) {
          auto* t = static_cast<TitleTest*>(c);
          t->frames.push_back({t->kit.now, s.frame, s.selection, t->kit.take_sent()});
        },
        this);
    start_ = kit.now;
    idle_ = title_run(record);
    end_ = kit.now;
  }
  uint64_t elapsed() const { return end_ - start_; }
  // Effects and modes only, in order.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& e : rec.events)
      if (e.rfind("effect", 0) == 0 || e.rfind("mode", 0) == 0) out.push_back(e);
    return out;
  }

  bool idle_ = false;  // title_run said the caller was idle

 private:
  uint64_t start_ = 0, end_ = 0;
};

using Events = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Keys, arrows and the mouse

TEST_F(TitleTest, MenuKeysOpenTheirModesWithTheirEffectAndLeaveTheHighlightThere) {
  struct Case {
    const char* name;
    std::string input;  // "q" follows
    Events actions;
    int selection;      // highlighted on the last frame before "q"
  } cases[] = {
      {"S story", "s", {"effect 10", "mode 0"}, 0},
      {"D daily", "d", {"effect 10", "mode 1"}, 1},
      {"G gauntlet", "G", {"effect 10", "mode 2"}, 2},
      {"L lobby", "l", {"mode 3"}, 3},
      {"H hall of fame", "H", {"mode 4"}, 4},
      {"I help", "i", {"mode 5"}, 5},
      {"O options", "o", {"mode 6"}, 6},
      {"down twice", "\x1b[B\x1b[B", {}, 2},
      {"up wraps to Quit", "\x1b[A", {}, 7},
      {"right goes to the other column", "\x1b[C", {}, 4},
      {"left twice comes back", "\x1b[D\x1b[D", {}, 0},
      {"right from Quit wraps to Lobby", "\x1b[A\x1b[C", {}, 3},
      {"Enter opens the highlighted item", "\x1b[B\x1b[B\x1b[C\r", {"mode 6"}, 6},
      {"Space opens the highlighted item", "\x1b[B ", {"effect 10", "mode 1"}, 1},
      {"a key the menu does not know", "x", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames.clear();
    rec.events.clear();
    kit.script.clear();
    kit.queue(c.input, 50);
    kit.queue("q", 50);
    run();
    EXPECT_EQ(actions(), c.actions);
    EXPECT_TRUE(kit.script.empty()) << "the title left before reading all keys";
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().selection, c.selection);
  }
}

TEST_F(TitleTest, QuitLeavesFromTheKeyAndFromTheMenu) {
  for (std::string input : {"q", "Q", "\x1b[A\r", "\x1b[A "}) {
    SCOPED_TRACE(input);
    rec.events.clear();
    kit.queue(input, 50);
    kit.queue("s", 50);  // must stay unread
    run();
    EXPECT_EQ(actions(), Events{});
    EXPECT_EQ(kit.script.size(), 1u);
    kit.script.clear();
  }
}

TEST_F(TitleTest, MouseMotionHighlightsAnItemAndAPressOpensIt) {
  // "Options" is the third item of the right column: row 18, text from 40.
  kit.queue(motion_at(45, 18), 50);
  kit.queue(motion_at(5, 10), 50);  // over the picture: the highlight stays
  kit.queue("z", 200);              // a frame to look at before the click
  kit.queue(click_at(45, 18), 50);
  kit.queue(click_at(30, 10), 50);  // a press off the menu does nothing
  kit.queue(click_at(10, 17), 50);  // "Daily Glint", left column row 17
  kit.queue("q", 50);
  run();
  EXPECT_EQ(actions(), (Events{"mode 6", "effect 10", "mode 1"}));
  // The frame after the first motion report already shows Options selected.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[1].selection, 6);
  EXPECT_EQ(frames[2].selection, 6);
  EXPECT_EQ(frames.back().selection, 1);
}

TEST_F(TitleTest, ModesAndUnknownKeysRepaintInFullWhileMovesAndPointingDoNot) {
  struct Case {
    const char* name;
    std::string input;
    bool repaint;
    bool title_song_again;
  } cases[] = {
      {"a mode", "h", true, true},
      {"an unknown letter", "x", true, true},
      {"Home", "\x1b[H", true, true},
      {"an arrow", "\x1b[B", false, false},
      {"pointer motion over the menu", motion_at(45, 18), false, false},
      {"a press off the menu", click_at(30, 10), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames.clear();
    rec.events.clear();
    screen_invalidate();  // as a fresh session starts
    kit.queue(c.input, 50);
    kit.queue("q", 50);
    run();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0].bytes.find("\x1b[2J"), std::string::npos) << "the first frame paints all";
    EXPECT_EQ(frames[1].bytes.find("\x1b[2J") != std::string::npos, c.repaint);
    // The title song starts on entry and again after a mode or unknown key.
    EXPECT_EQ(rec.count("song 1"), c.title_song_again ? 2 : 1);
  }
}

TEST_F(TitleTest, EscapeAsksAndYesLeavesWhileNoRepaintsTheMenu) {
  kit.queue("\x1b", 50);  // a lone ESC: the key after the decoder's 350 ms
  kit.queue("n", 1000);
  kit.queue("\x1b", 1000);
  kit.queue("y", 1000);
  kit.queue("s", 1000);  // never read
  run();
  EXPECT_EQ(actions(), Events{});
  EXPECT_EQ(kit.script.size(), 1u);
  // The second question is still on the grid: the title left without redrawing.
  EXPECT_NE(row(11).find("Leave KerluGLINT and go back to the BBS?"), std::string::npos) << row(11);
  EXPECT_NE(row(9).find("Are you sure?"), std::string::npos);
  // "No" led to a full repaint of the title.
  bool repainted_after_no = false;
  for (size_t i = 1; i < frames.size(); i++)
    if (frames[i].bytes.find("\x1b[2J") != std::string::npos) repainted_after_no = true;
  EXPECT_TRUE(repainted_after_no);
}

TEST_F(TitleTest, ALostConnectionEndsTheLoopWithoutAnotherFrame) {
  struct Case {
    const char* name;
    std::string input;
    int mode_ms;
  } cases[] = {
      {"while idle", "", 0},
      {"during a mode", "h", 5000},
      {"during the Escape question", "\x1b", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.uninstall();
    kit.script.clear();
    kit.hangup_at = UINT64_MAX;
    kit.install();
    input_reset();
    rec.events.clear();
    rec.mode_ms = c.mode_ms;
    if (!c.input.empty()) kit.queue(c.input, 100);
    kit.hang_up_after(2000);
    run();
    EXPECT_LT(elapsed(), 8000u);
    // After a mode that saw the line drop, the title does not start its song again.
    EXPECT_EQ(rec.count("song 1"), 1);
  }
}

// ---------------------------------------------------------------------------
// Timing

TEST_F(TitleTest, TheAnimationStepsOncePer110MsWhileIdle) {
  kit.hang_up_after(3000);
  run();
  ASSERT_GT(frames.size(), 20u);
  // The first step is armed one interval after the first wait; from then on
  // every frame is 110 ms after the last and one step further.
  for (size_t i = 2; i < frames.size(); i++) {
    EXPECT_EQ(frames[i].at - frames[i - 1].at, 110u) << i;
    EXPECT_EQ(frames[i].frame - frames[i - 1].frame, 1) << i;
  }
}

TEST_F(TitleTest, AfterASlowModeTheAnimationCatchesUpByAtMostEightSteps) {
  struct Case {
    int mode_ms;
    int jump;
    uint64_t next_step_ms;  // until the step after the catch-up
  } cases[] = {
      // The key arrives with the first wait; the step deadline is then 110 ms
      // after it, and a 500 ms mode has begun four intervals (110, 220, 330,
      // 440) by its end. The steps keep to their grid: the next is at 550.
      {500, 4, 50},
      // Eight or more intervals late: eight steps, and the grid starts anew.
      {2000, 8, 110},
      {60000, 8, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_ms);
    frames.clear();
    rec.mode_ms = c.mode_ms;
    kit.queue("h");
    kit.queue("q", (uint64_t)c.mode_ms + 1000);
    run();
    ASSERT_GE(frames.size(), 3u);
    // The screen drawn on the way back already shows the catch-up, so no
    // step replaces it a moment later.
    EXPECT_EQ(frames[1].frame, c.jump);
    // And then one step per interval again.
    EXPECT_EQ(frames[2].frame, c.jump + 1);
    EXPECT_EQ(frames[2].at - frames[1].at, c.next_step_ms);
  }
}

TEST_F(TitleTest, OnASlowLineIdleFramesAreDroppedAndAKeyAfterThirtySecondsIsAnsweredAtOnce) {
  struct Run {
    size_t idle_bytes = 0, idle_frames_sent = 0, largest_frame = 0;
    size_t worst_backlog_over_frame = 0;  // line queue after a frame, beyond that frame
    uint64_t start = 0, key_at = 0, key_frame_at = 0, key_delivered_at = 0;
    size_t key_frame_bytes = 0;
  };
  auto play = [&](uint32_t bps) {
    kit.uninstall();
    kit.install();
    kit.line_bps = bps;
    input_reset();
    screen_take_over();
    frames.clear();
    Run r;
    r.start = kit.now;
    kit.queue("\x1b[B", 30000);  // Down after thirty idle seconds
    r.key_at = kit.script.back().at_ms;
    kit.hang_up_after(33000);
    std::pair<FakeKit*, Run*> seen(&kit, &r);
    title_set_observer(
        [](void* c, const TitleState&) {
          auto* p = static_cast<std::pair<FakeKit*, Run*>*>(c);
          FakeKit& k = *p->first;
          Run& r = *p->second;
          size_t bytes = k.take_sent().size();
          size_t queue = k.line_queue();
          if (r.key_frame_at == 0 && k.now >= r.key_at && bytes > 0) {
            r.key_frame_at = k.now;
            r.key_frame_bytes = bytes;
            r.key_delivered_at = k.line_idle_at();
          } else if (k.now < r.key_at && k.now > r.start) {
            r.idle_bytes += bytes;
            if (bytes) r.idle_frames_sent++;
            r.largest_frame = std::max(r.largest_frame, bytes);
            if (bytes && queue > bytes) r.worst_backlog_over_frame = std::max(r.worst_backlog_over_frame, queue - bytes);
          }
        },
        &seen);
    title_run(record);
    return r;
  };
  const Run fast = play(0);
  for (uint32_t bps : {2400u, 9600u}) {
    SCOPED_TRACE(bps);
    const Run slow = play(bps);
    // The idle title sent fewer frames, no more than the line carries, and
    // never left more than a few bytes queued behind the frame it sent.
    EXPECT_LT(slow.idle_frames_sent, fast.idle_frames_sent);
    EXPECT_LE(slow.idle_bytes, 30u * bps / 10 + slow.largest_frame);
    EXPECT_LE(slow.worst_backlog_over_frame, SCREEN_FRAME_SLACK);
    // The key's screen was sent when the key came and is through the line
    // within its own bytes and about one idle frame.
    EXPECT_EQ(slow.key_frame_at, slow.key_at);
    EXPECT_GT(slow.key_frame_bytes, 0u);
    const size_t behind = slow.key_frame_bytes + slow.largest_frame + SCREEN_FRAME_SLACK;
    EXPECT_LE(slow.key_delivered_at - slow.key_at, behind * 10 * 1000 / bps + 1);
  }
}

// On a line the kit knows to be slow a key's screen is never behind more
// than one small idle frame: Down pressed at any moment of the idle animation
// after thirty seconds has its screen (the item's description) through the
// line within two seconds at 2400 bps and half a second at 9600, and the
// animation still moved while the caller idled.
TEST_F(TitleTest, OnASlowLineAKeyAtAnyMomentOfTheIdleAnimationIsThroughTheLineInTime) {
  struct Speed {
    uint32_t bps;
    uint64_t goal_ms;
  } speeds[] = {{2400, 2000}, {9600, 500}};
  const std::string description = title_menu[TITLE_DAILY].description;
  // A cell costs at most a cursor move, a full colour change and itself.
  constexpr size_t CELL_MAX = 8 + SCREEN_COLOUR_SEQ_MAX + 1;
  title_set_observer(nullptr, nullptr);
  for (const Speed& speed : speeds) {
    SCOPED_TRACE(speed.bps);
    uint64_t worst_ms = 0;
    size_t worst_ahead = 0, fewest_idle_frames = SIZE_MAX;
    for (uint64_t key_delay = 30000; key_delay < 32000; key_delay += 41) {
      kit.take_sent();
      kit.install();
      kit.line_bps = speed.bps;
      kit_control().pace_bps = speed.bps;
      input_reset();
      screen_take_over();
      const uint64_t start = kit.now;
      kit.queue("\x1b[B", key_delay);
      const uint64_t key_at = kit.script.back().at_ms;
      kit.hang_up_after(key_delay + 3000);
      title_run(record);
      // The line again: when each send started through it, and when the
      // description in the first send after the key was through.
      const std::string stream = kit.take_sent();
      uint64_t line_us = 0, through_ms = 0;
      size_t offset = 0, ahead = 0, idle_frames = 0;
      bool answered = false;
      for (const FakeKit::Send& send : kit.sends) {
        const uint64_t begin_us = std::max(line_us, send.at_ms * 1000);
        if (send.at_ms >= key_at && !answered) {
          answered = true;
          const size_t pos = stream.find(description, offset);
          ASSERT_LT(pos, offset + send.bytes) << "the key's first send is not its screen";
          through_ms = (begin_us + (pos + description.size() - offset) * 10 * 1000000 / speed.bps) / 1000;
          ahead = (size_t)((begin_us - send.at_ms * 1000) * speed.bps / 10 / 1000000);
        } else if (send.at_ms > start + 1000 && send.at_ms < key_at) {
          idle_frames++;
        }
        line_us = begin_us + send.bytes * 10 * 1000000 / speed.bps;
        offset += send.bytes;
      }
      ASSERT_TRUE(answered) << "the key was never answered";
      worst_ms = std::max(worst_ms, through_ms - key_at);
      worst_ahead = std::max(worst_ahead, ahead);
      fewest_idle_frames = std::min(fewest_idle_frames, idle_frames);
    }
    EXPECT_LE(worst_ms, speed.goal_ms);
    EXPECT_LE(worst_ahead, SCREEN_FRAME_SLACK + SCREEN_IDLE_FRAME_MAX + CELL_MAX);
    EXPECT_GE(fewest_idle_frames, 5u) << "the idle title stood still";
  }
}

TEST_F(TitleTest, FiveIdleMinutesEndTheTitleAndAnyKeyOrModeRestartsThem) {
  struct Case {
    const char* name;
    std::string input;
    uint64_t at;       // when it arrives
    int mode_ms;
    bool mode_left_by_key;
    uint64_t ends_after;  // when the title gives up on the caller
  } cases[] = {
      {"no key at all", "", 0, 0, false, TITLE_IDLE_MS},
      {"an arrow after 200 s", "\x1b[B", 200000, 0, false, 200000 + TITLE_IDLE_MS},
      {"a key that does nothing after 299 s", "x", 299000, 0, false, 299000 + TITLE_IDLE_MS},
      // A six-minute mode left with a key does not throw the player out on
      // return; one the caller walked away from ends the title at once.
      {"a six-minute mode left with a key", "hx", 1000, 360000, true, 361000 + TITLE_IDLE_MS},
      {"a six-minute mode walked away from", "h", 1000, 360000, false, 361000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames.clear();
    input_reset();
    rec.mode_ms = c.mode_ms;
    rec.mode_left_by_key = c.mode_left_by_key;
    if (!c.input.empty()) kit.queue(c.input.substr(0, 1), c.at);
    if (c.input.size() > 1) kit.queue(c.input.substr(1), (uint64_t)c.mode_ms);
    run();
    EXPECT_GE(elapsed(), c.ends_after);
    EXPECT_LE(elapsed(), c.ends_after + 110);
    EXPECT_TRUE(kit.script.empty());
    EXPECT_TRUE(idle_) << "the door then leaves with the inactivity errorlevel";
  }
}

// Keys that are already waiting are handled before the next frame: a burst
// of keys the menu does not know costs one repaint, not one each.
TEST_F(TitleTest, ABurstOfKeysIsHandledBeforeOneFrameIsDrawn) {
  kit.queue(std::string(2000, 'x'), 50);
  kit.queue("q", 500);
  run();
  ASSERT_GE(frames.size(), 2u);
  int repaints = 0;
  size_t bytes = 0;
  for (size_t i = 1; i < frames.size(); i++) {
    repaints += frames[i].bytes.find("\x1b[2J") != std::string::npos;
    bytes += frames[i].bytes.size();
  }
  EXPECT_EQ(repaints, 1);
  EXPECT_LT(bytes, 10000u) << "one repaint and a few animation steps";
  EXPECT_FALSE(idle_);
}

TEST_F(TitleTest, TheMusicServiceRunsAfterEveryWait) {
  kit.hang_up_after(1100);
  run();
  EXPECT_GE(rec.music_services, (int)frames.size() - 1);
  EXPECT_GE(rec.music_services, 9);
}

// ---------------------------------------------------------------------------
// What a frame shows

TEST_F(TitleTest, TheMenuShowsEveryItemWithTheSelectedOneOnBlue) {
  for (int selection = 0; selection < TITLE_ITEM_COUNT; selection++) {
    SCOPED_TRACE(selection);
    TitleState state;
    state.selection = selection;
    title_draw(state, record);
    for (int i = 0; i < TITLE_ITEM_COUNT; i++) {
      int x = i < 4 ? 2 : 40, y = 16 + i % 4;
      bool on = i == selection;
      char want[32];
      snprintf(want, sizeof want, " %c  %-13s", title_menu[i].key, title_menu[i].label);
      EXPECT_EQ(row_text(x, y, 17), want);
      EXPECT_EQ(screen_cell(x, y).attr, on ? 0x1F : 0x0F);
      EXPECT_EQ(screen_cell(x + 1, y).attr, on ? 0x1E : 0x0E) << "key letter in yellow";
      EXPECT_EQ(screen_cell(x + 4, y).attr, on ? 0x1F : 0x0F);
      EXPECT_EQ(click_find(x + 16, y), title_menu[i].key);
      EXPECT_EQ(click_find(x + 17, y), -1);
    }
    std::string desc = title_menu[selection].description;
    int x = (80 - (int)desc.size()) / 2 + 1;
    EXPECT_EQ(row_text(x, 21, (int)desc.size()), desc);
    EXPECT_EQ(screen_cell(x, 21).attr, 11);
  }
}

TEST_F(TitleTest, TheStoryLineShowsRegionTierOrTheRestoredWorld) {
  struct Case {
    int stage, tier;
    const char* line;
  } cases[] = {
      {0, 0, "Tester \xfa Ember Wastes \xfa battle 1/11"},
      {3, 0, "Tester \xfa Tidemere \xfa battle 4/11"},
      {10, 0, "Tester \xfa Pale Citadel \xfa battle 11/11"},
      {11, 0, "Tester \xfa the world is restored"},
      {4, 2, "Tester \xfa Glint+2 \xfa battle 5/11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    record.stage = c.stage;
    record.tier = c.tier;
    title_draw(TitleState{}, record);
    EXPECT_EQ(row_text(2, 1, (int)strlen(c.line)), c.line);
    EXPECT_EQ(screen_cell(2, 1).attr, 7);
    EXPECT_EQ(screen_cell(1, 1).ch, ' ');
  }
  EXPECT_EQ(row_text(72, 9, 5), "KERLU");
  EXPECT_EQ(screen_cell(72, 9).attr, 8);
}

TEST_F(TitleTest, TheLobbyLineCountsBoardsAndHidesWhenNobodyPlays) {
  struct Case {
    int players, boards, chatting;
    const char* line;  // empty: row 22 stays blank
  } cases[] = {
      {3, 1, 2, "3 playing Kerlu doors on 1 board \xfa 2 in the lobby"},
      {12, 4, 0, "12 playing Kerlu doors on 4 boards \xfa 0 in the lobby"},
      {0, 3, 0, ""},
      {-1, 0, 0, ""},  // no lobby at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    rec.players = c.players;
    rec.boards = c.boards;
    rec.chatting = c.chatting;
    title_draw(TitleState{}, record);
    std::string line = c.line;
    EXPECT_EQ(row(22), line.empty() ? "" : std::string((80 - line.size()) / 2, ' ') + line);
    if (!line.empty()) {
      EXPECT_EQ(screen_cell((80 - (int)line.size()) / 2 + 1, 22).attr, 5);
    }
  }
}

TEST_F(TitleTest, TheDailyLineEndsAtColumn78AndTellsWhetherTodayIsPlayed) {
  struct Case {
    const char* twist;
    int32_t date_offset;  // 0: today, -1: some other day
    int done;
    const char* text;  // empty: no line
    int colour;
  } cases[] = {
      {"Frostbite", 0, 1, "Daily: Frostbite (played)", 8},
      {"Frostbite", 0, 0, "Daily: Frostbite (new!)", 14},
      {"Frostbite", -1, 1, "Daily: Frostbite (new!)", 14},
      {"", 0, 1, "", 0},  // no twist yet: no line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rec.twist = c.twist;
    record.daily_date = c.date_offset == 0 ? store_today() : 20200101;
    record.daily_done = c.done;
    title_draw(TitleState{}, record);
    std::string text = c.text;
    if (text.empty()) {
      EXPECT_EQ(row_text(50, 1, 30), std::string(30, ' '));
      continue;
    }
    int x = 78 - (int)text.size() + 1;
    EXPECT_EQ(row_text(x, 1, (int)text.size()), text);
    EXPECT_EQ(screen_cell(x, 1).attr, c.colour);
    EXPECT_EQ(screen_cell(78, 1).attr, c.colour);
    EXPECT_EQ(screen_cell(79, 1).ch, ' ');
  }
}

TEST_F(TitleTest, TheTickerTakesRow23WhenItHasALine) {
  ticker_set_source(
      [](void*, char* out, size_t cap) {
        snprintf(out, cap, "<Ann> hello from node 2");
        return true;
      },
      nullptr);
  title_draw(TitleState{}, record);
  EXPECT_EQ(screen_cell(1, 23).ch, 175);
  EXPECT_EQ(row_text(3, 23, 23), "<Ann> hello from node 2");
  ticker_set_source(nullptr, nullptr);
}

TEST_F(TitleTest, StarsBlinkInTurnTheBeamPulsesAndTheGlintSweepsTheLetters) {
  struct Case {
    const char* what;
    int frame;
    int x, y;
    int colour;
  } cases[] = {
      // Star 0 at (7, 7), grey: out while frame / 5 + 0 is a multiple of 11.
      {"star 0 out", 0, 7, 7, 0},
      {"star 0 back", 5, 7, 7, 7},
      {"star 0 out again", 55, 7, 7, 0},
      // Star 4 at (59, 11), blue (a multiple of 4 but not of 3).
      {"star 4 blue", 0, 59, 11, 1},
      // Star 1 at (60, 8), dark grey.
      {"star 1 grey", 0, 60, 8, 8},
      // The beam: a yellow pulse where k + frame is a multiple of 8.
      {"beam pulse", 3, 5, 26, 14},
      {"beam white", 3, 4, 26, 15},
      {"beam pulse end", 0, 24, 23, 14},
      // G's third glyph row (pixel row 7, x 11): red, white while the glint is on it.
      {"G red", 0, 11, 7, 12},
      {"G glint", 5, 11, 7, 15},
      {"G glint gone", 6, 11, 7, 12},
      // L's lower part is dark brown; the glint reaches its row 11 at frame 14.
      {"L dark", 0, 23, 13, 6},
      {"L glint", 14, 23, 13, 15},
      // Crystal: its apex edge and the inner highlight.
      {"crystal highlight", 0, 36, 21, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleState state;
    state.frame = c.frame;
    title_draw(state, record);
    EXPECT_EQ(canvas_pixel(c.x, c.y), c.colour);
  }
}

}  // namespace
