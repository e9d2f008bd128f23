// The Daily Glint through the fake door kit on a virtual clock: a scripted
// caller plays a whole run by clicking the moves a headless copy of the same
// day finds (so the animated and the headless run must agree to the point);
// the introduction declined; the quit question with Escape and a selection;
// the hint on H, hidden by the next key and shown again after 12 idle seconds;
// a practice run's screen; five idle minutes; a hang-up in the middle; the
// moves bar.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "daily.h"
#include "dialog.h"
#include "draw.h"
#include "lobby_local.h"
#include "story_test_util.h"

namespace {

// Clicks the first move of a headless copy of today's run, one swap at a
// time, whenever the door has read all input so far (its loop runs the music
// service after every read), and plays the same swap on the copy.
struct ScriptedCaller {
  FakeKit* kit = nullptr;
  // Played by the same swaps as the door's run but without animation, so after run_daily its
  // score, best_cascade and moves_left are the values the tests expect on screen and on disk.
  DailyRun mirror{};
  int swaps_left = 0;
  bool hang_up_when_done = false;
  std::vector<std::pair<std::string, uint64_t>> then;  // keys once the swaps are done

  static void click_cell(FakeKit& kit, int x, int y) {
    char seq[32];
    // Mouse reports count columns and rows from 1. A tile is 6 columns by 2 rows and the board
    // starts at column 2, row 4, so tile (0, 0) is clicked at (4, 4) and tile (2, 1) at (16, 6).
    std::snprintf(seq, sizeof seq, "\x1b[<0;%d;%dM", 2 + 6 * x + 2, 4 + 2 * y);
    kit.queue(seq);
  }
  void start(FakeKit& k, int swaps) {
    kit = &k;
    // The same caller is started again for each case of the sharing test, so everything the last
    // run left in the copy has to go before the new day is set up.
    std::memset(&mirror, 0, sizeof mirror);
    mirror.day = store_today();
    mirror.twist = daily_twist(mirror.day);
    mirror.moves_left = DAILY_MOVES;
    daily_build_board(mirror);
    swaps_left = swaps;
    // The whole set of callbacks is replaced: only music_service is set, and sound effects are not
    // recorded while the caller plays. The context is this object, which therefore has to outlive
    // the run.
    GameSound s{};
    s.context = this;
    s.music_service = [](void* c) { static_cast<ScriptedCaller*>(c)->next(); };
    game_set_sound(s);
  }
  void next() {
    // Unread input means the door has not yet taken the last two clicks. Choosing another move now
    // would queue clicks ahead of the board they are meant for.
    if (!kit->script.empty()) return;
    // A run ends here in two ways: the requested swaps are used up, or the copy has no moves left.
    // A caller started with 1000 swaps ends by the second, and then hang_up_when_done has no
    // effect.
    if (swaps_left == 0 || mirror.moves_left == 0) {
      if (hang_up_when_done && swaps_left == 0) kit->hang_up_after(0);
      // Delays count from the key queued before, so {"q", 1000}, {"y", 1000} arrive one and two
      // seconds from now. Clearing the list keeps later service calls from typing the keys again.
      for (auto& [keys, delay] : then) kit->queue(keys, delay);
      then.clear();
      return;
    }
    int x1, y1, x2, y2;
    if (!board_find_move(mirror.view.board, &x1, &y1, &x2, &y2)) return;
    click_cell(*kit, x1, y1);
    click_cell(*kit, x2, y2);
    // The copy is already past this swap while the door has yet to read the clicks; the check for
    // an empty script at the top brings the two back in step before the next move is chosen.
    daily_swap(mirror, x1, y1, x2, y2);
    swaps_left--;
  }
};

struct DailyScreen : StoryFixture {
  ScriptedCaller caller;
  void TearDown() override {
    // The callbacks may point at the caller or at a sampler local to a test body that has already
    // ended, so they are dropped before the base class tears anything down.
    game_set_sound(GameSound{});
    StoryFixture::TearDown();
  }
  std::string money(int v) {
    char s[32];
    format_thousands(v, s, sizeof s);
    return s;
  }
};

TEST_F(DailyScreen, ACallerPlaysAllThirtyMovesAndSeesTheirRank) {
  kit.queue("\r");  // start from the introduction
  // Far more swaps than a day allows, so the run ends because the moves run out and not because
  // the caller stops.
  caller.start(kit, 1000);
  run_daily(record);

  const int score = caller.mirror.score;
  ASSERT_GT(score, 0);
  EXPECT_EQ(caller.mirror.moves_left, 0);
  const std::string results = box_with("Daily Glint complete!");
  ASSERT_FALSE(results.empty()) << grid_all();
  EXPECT_NE(results.find("Final score: " + money(score)), std::string::npos) << results;
  char best[40];
  std::snprintf(best, sizeof best, "Best cascade: x%d", caller.mirror.best_cascade);
  EXPECT_NE(results.find(best), std::string::npos);
  EXPECT_NE(results.find("You're #1 of 1 on this BBS today."), std::string::npos);
  // Career points are the score divided by 20 in whole numbers: a score of 1,234 gives 61. The
  // same figure is expected in the saved record below.
  EXPECT_NE(results.find("+" + std::to_string(score / 20) + " career points."), std::string::npos);
  EXPECT_NE(results.find("A new Daily Glint arrives at midnight UTC."), std::string::npos);
  EXPECT_EQ(results.find("stopped early"), std::string::npos);

  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.daily_score, score) << "the animated run scores as the headless one";
  EXPECT_EQ(disk.daily_done, 1);
  EXPECT_EQ(disk.career, score / 20);
  const auto lines = outbox();
  ASSERT_FALSE(lines.empty());
  // In an outbox line, field 3 holds the score and field 4 the kind of run.
  EXPECT_EQ(lines[0][3], std::to_string(score));
  EXPECT_EQ(lines[0][4], "daily");

  // The next run the same day is practice.
  boxes.clear();
  // Escape at the introduction declines the second run. Its text alone shows that the day is used
  // up, and the boxes were cleared first so that the earlier introduction cannot be the one found.
  kit.queue("\x1b", 1000);
  run_daily(record);
  EXPECT_NE(box_with("The Daily Glint").find("You've played today's scored run: this one is practice."),
            std::string::npos);
}

TEST_F(DailyScreen, DecliningTheIntroductionKeepsTheDaysRun) {
  for (const char* key : {"\x1b", "q", "Q"}) {
    SCOPED_TRACE(key);
    boxes.clear();
    kit.queue(key);
    run_daily(record);
    const std::string intro = box_with("The Daily Glint");
    ASSERT_FALSE(intro.empty());
    EXPECT_NE(intro.find("Today's twist: " + std::string(daily_twists[daily_twist(store_today())].name)),
              std::string::npos);
    EXPECT_NE(intro.find("Only your first run today counts - even if you stop early!"), std::string::npos);
    EXPECT_EQ(saved().daily_done, 0);
    EXPECT_TRUE(box_with("MOVES LEFT").empty()) << "no board was shown";
  }
}

TEST_F(DailyScreen, EscapeDropsASelectionFirstThenAsksAndNoReturnsToTheBoard) {
  kit.queue("\r");
  // A single click only selects; a swap would need a second click on a neighbour. The one-second
  // gaps that follow also keep each lone Escape apart from mouse and arrow sequences, which begin
  // with the same byte.
  ScriptedCaller::click_cell(kit, 0, 0);  // select a gem
  kit.queue("\x1b", 1000);                // drops the selection
  kit.queue("\x1b", 1000);                // asks
  kit.queue("n", 1000);                   // back to the board
  kit.queue("q", 1000);                   // asks again
  kit.queue("y", 1000);
  run_daily(record);

  int asked = 0;
  const std::string sent = kit.take_sent();
  // Counts the question in the raw bytes sent, stepping one past each hit. This relies on the
  // sentence going out in one piece and once per opening, so drawing the box in full twice would
  // raise the count.
  for (size_t at = 0; (at = sent.find("End today's scored run now?", at)) != std::string::npos; at++) asked++;
  EXPECT_EQ(asked, 2);
  const std::string results = box_with("Daily Glint ended");
  ASSERT_FALSE(results.empty());
  EXPECT_NE(results.find("Final score: 0"), std::string::npos);
  EXPECT_NE(results.find("(You stopped early: this is today's scored run.)"), std::string::npos);
  EXPECT_EQ(results.find("You're #"), std::string::npos) << "a score of 0 has no rank";
  EXPECT_EQ(saved().daily_done, 1) << "the day's counted run is used up";
}

TEST_F(DailyScreen, APracticeRunShowsTheDaysScoreAndChangesNothing) {
  record.daily_date = store_today();
  record.daily_done = 1;
  record.daily_score = 1234;
  record_save(record);
  // Removed after the record is saved, so the empty outbox expected at the end speaks for the
  // practice run alone.
  std::remove(OUTBOX_PATH);
  kit.queue("\r");
  kit.queue("q", 1000);
  kit.queue("y", 1000);
  run_daily(record);

  const std::string asked = box_with("Stop practicing?");
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.find("Daily Glint (practice)"), std::string::npos);
  EXPECT_EQ(grid_text(18, 52, 70), "Today's scored run:");
  EXPECT_EQ(grid_text(18, 72, 76), "1,234");
  const std::string results = box_with("Daily Glint ended");
  EXPECT_NE(results.find("Practice run: today's score is already in."), std::string::npos);
  EXPECT_EQ(saved().daily_score, 1234);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(DailyScreen, FiveIdleMinutesEndAScoredRun) {
  kit.queue("\r");
  // Time is the kit's virtual clock, so the five minutes cost no real waiting. The span also
  // includes the introduction, which is why only a lower bound is checked.
  const uint64_t start = kit.now;
  run_daily(record);
  EXPECT_GE(kit.now - start, DAILY_IDLE_LIMIT_MS);
  const std::string results = box_with("Daily Glint ended");
  ASSERT_FALSE(results.empty());
  EXPECT_NE(results.find("(You stopped early: this is today's scored run.)"), std::string::npos);
}

TEST_F(DailyScreen, AHangUpMidRunRecordsTheScoreReached) {
  kit.queue("\r");
  caller.start(kit, 3);
  // With no closing keys set, the line drops at the first service call after the third swap's
  // clicks are read. Nothing waits for that swap's animation, yet the saved score must equal the
  // copy's, which counts all three swaps.
  caller.hang_up_when_done = true;
  std::remove(OUTBOX_PATH);
  run_daily(record);
  const int score = caller.mirror.score;
  ASSERT_GT(score, 0);
  EXPECT_EQ(saved().daily_score, score);
  EXPECT_EQ(saved().daily_done, 1);
  const auto lines = outbox();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0][3], std::to_string(score));
  EXPECT_TRUE(box_with("Daily Glint ended").empty()) << "nobody is left to see it";
}

// The lobby as the door's poller keeps it, set by hand: up (running) or
// never started; its queue is what the poller would send.
struct SharedLobby {
  // This is the one global lobby, not a copy. Only one SharedLobby may live at a time, since the
  // destructor of either would take the lobby down for both.
  LobbyState& lobby = lobby_instance();
  explicit SharedLobby(bool up) {
    std::lock_guard<std::mutex> g(lobby.lock);
    lobby.initialised = up;
    lobby.running = up;
    lobby.stop = false;
    lobby.queue_count = 0;
  }
  // Leaves the lobby down with an empty queue, so a later test does not find the share offer or
  // old messages.
  ~SharedLobby() {
    std::lock_guard<std::mutex> g(lobby.lock);
    lobby.initialised = false;
    lobby.running = false;
    lobby.queue_count = 0;
  }
  std::vector<std::string> queued() {
    std::lock_guard<std::mutex> g(lobby.lock);
    // The strings are built while the lock is held, so the result stays valid whatever happens to
    // the queue afterwards.
    return std::vector<std::string>(lobby.queue, lobby.queue + lobby.queue_count);
  }
};

TEST_F(DailyScreen, TheResultIsSharedOnceThroughTheLobbyQueueOnlyWhileTheLobbyIsUp) {
  struct Case {
    bool lobby_up;
    const char* keys_at_results;  // each a second apart
    int shared;                   // messages queued
  };
  const Case cases[] = {
      {true, "ss\r", 1},  // a second S does nothing, Enter leaves
      {true, "\r", 0},    // left without sharing
      {false, "s", 0},     // no offer: S closes the box like any key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys_at_results);
    SharedLobby lobby(c.lobby_up);
    boxes.clear();
    // A fresh record overwrites the one saved by the previous case. Otherwise daily_done would
    // still be set and the second and third runs would be practice.
    record = PlayerRecord{};
    std::snprintf(record.name, sizeof record.name, "Sharer");
    record_save(record);
    kit.queue("\r");
    caller.start(kit, 3);
    caller.then = {{"q", 1000}, {"y", 1000}};
    for (const char* k = c.keys_at_results; *k; k++) caller.then.push_back({std::string(1, *k), 1000});
    run_daily(record);

    const std::string results = box_with("Daily Glint ended");
    ASSERT_FALSE(results.empty()) << grid_all();
    // The key row is the box's last line. Searching from size - 2 skips the newline that ends the
    // text: in "ab\ncd\n" the search starts at index 4, finds the newline at 2, and the row is
    // "cd\n".
    const size_t bar = results.rfind('\n', results.size() - 2);
    const std::string key_row = results.substr(bar + 1);
    EXPECT_EQ(key_row.find("S share in the lobby") != std::string::npos, c.lobby_up) << key_row;
    EXPECT_EQ(results.find("Press S to share") != std::string::npos, c.lobby_up);

    const auto sent = lobby.queued();
    // Has to stop the test on a mismatch, because sent[0] is read below whenever a message is
    // expected.
    ASSERT_EQ((int)sent.size(), c.shared);
    if (c.shared) {
      const std::string& text = sent[0];
      EXPECT_TRUE(lobby_message_valid(text.c_str())) << text;
      EXPECT_NE(text.find(daily_twists[daily_twist(store_today())].name), std::string::npos) << text;
      // The space in front makes the score match as a whole number, so 1,234 is not found inside
      // 11,234. Three moves are the swaps the caller was started with.
      EXPECT_NE(text.find(" " + money(caller.mirror.score) + " points in 3 moves"), std::string::npos)
          << text;
      EXPECT_NE(text.find("#1 of 1 on this BBS"), std::string::npos) << text;
      EXPECT_FALSE(box_with("Shared in the lobby.").empty());
    }
  }
}

TEST_F(DailyScreen, TheShareTextKeepsTheLobbysRulesForEveryDayAndExtreme) {
  struct Case {
    int score, best_cascade, moves_left, practice, rank, count;
  };
  const Case cases[] = {
      {0, 1, 30, 0, 0, 0},
      {2147483647, 2147483647, 0, 1, 200, 200},
      {-2147483647, -5, -3, 0, 1, 1},
      {4321, 7, 29, 0, 12, 200},
  };
  // Declared outside the loops because the cut-off check at the end uses the run as the last case
  // left it.
  static DailyRun run;
  for (int day : {20270101, 20270102, 20270103, 20270104, 20270105, 20270106, 20270107, 99991231}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << day << " score " << c.score);
      run = DailyRun{};
      run.day = day;
      run.twist = daily_twist(day);
      run.score = c.score;
      run.best_cascade = c.best_cascade;
      run.moves_left = c.moves_left;
      run.practice = c.practice;
      char text[LOBBY_MESSAGE_SIZE];
      ASSERT_TRUE(daily_share_text(run, DailyRank{c.rank, c.count}, text, sizeof text));
      EXPECT_TRUE(lobby_message_valid(text)) << text;
      char date[16];
      // 20270107 splits into 2027 by / 10000, 1 by / 100 % 100 and 7 by % 100, giving 2027-01-07.
      // The date 99991231 still has four year digits, so ten characters and the terminator fit.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
      EXPECT_NE(std::string(text).find(date), std::string::npos) << text;
      EXPECT_EQ(std::string(text).find("practice") != std::string::npos, c.practice != 0) << text;
    }
  }
  char tiny[8];
  // A text that does not fit still counts as success: with 8 bytes, 7 characters and the
  // terminator are expected.
  ASSERT_TRUE(daily_share_text(run, DailyRank{}, tiny, sizeof tiny));
  EXPECT_EQ(std::string(tiny).size(), sizeof tiny - 1) << "cut to the buffer, still terminated";
}

TEST_F(DailyScreen, TheHelpNamesTheShareKeyOnlyWhileTheLobbyIsUp) {
  for (bool up : {true, false}) {
    SCOPED_TRACE(up);
    SharedLobby lobby(up);
    boxes.clear();
    kit.queue("\r");
    kit.queue("?", 1000);
    // Spent on closing the help, so that the q and y after it reach the board and end the run.
    kit.queue("x", 1000);
    kit.queue("q", 1000);
    kit.queue("y", 1000);
    run_daily(record);
    const std::string help = box_with("A swap that doesn't match is free.");
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.find("S shares your result in the lobby") != std::string::npos, up) << help;
  }
}

// Which board tiles show the hint's colour on the canvas of the last frame.
std::set<std::pair<int, int>> hinted_tiles() {
  // One pixel at each tile's top left corner is enough. A text row is two pixels high and pixels
  // count from 0, so the board's row 4 begins at pixel 6 and tile (2, 1) is read at (13, 10).
  std::set<std::pair<int, int>> cells;
  for (int y = 0; y < BOARD_SIZE; y++)
    for (int x = 0; x < BOARD_SIZE; x++)
      if (canvas_pixel(1 + 6 * x, 6 + 4 * y) == 6) cells.insert({x, y});
  return cells;
}

struct HintSampler {
  std::vector<std::pair<uint64_t, std::set<std::pair<int, int>>>> samples;
  FakeKit* kit = nullptr;
  // Whether any sample from `from` to `to` (virtual ms) shows exactly `want`,
  // and whether any shows a hint at all.
  bool shows(uint64_t from, uint64_t to, const std::set<std::pair<int, int>>& want) const {
    // The window includes from but not to, so neighbouring windows never share a sample. The set
    // has to match exactly: one hinted tile too many or too few does not count.
    for (const auto& [at, cells] : samples)
      if (at >= from && at < to && cells == want) return true;
    return false;
  }
  bool shows_any(uint64_t from, uint64_t to) const {
    for (const auto& [at, cells] : samples)
      if (at >= from && at < to && !cells.empty()) return true;
    return false;
  }
};

TEST_F(DailyScreen, HShowsTheHintAtOnceAKeyHidesItAndTwelveIdleSecondsShowItAgain) {
  Board b;
  // Builds the day's board apart from the run. No swap is made in this test, so the first move
  // found here stays the right hint to the end.
  daily_build_day(b, store_today());
  int x1, y1, x2, y2;
  ASSERT_TRUE(board_find_move(b, &x1, &y1, &x2, &y2));
  const std::set<std::pair<int, int>> hint = {{x1, y1}, {x2, y2}};

  HintSampler sampler;
  sampler.kit = &kit;
  GameSound s{};
  s.context = &sampler;
  s.music_service = [](void* c) {
    auto* h = static_cast<HintSampler*>(c);
    h->samples.push_back({h->kit->now, hinted_tiles()});
  };
  game_set_sound(s);

  const uint64_t start = kit.now;
  kit.queue("\r");
  kit.queue("h", 1000);
  kit.queue("x", 2000);  // any key hides the hint
  kit.queue("q", 20000);
  kit.queue("y", 500);
  run_daily(record);
  // Each delay counts from the key before it: H at 1 second after the start, x at 3 and q at 23.
  // The hint is due back at 15, which leaves eight seconds of samples to find it in.
  const uint64_t h_at = start + 1000, x_at = h_at + 2000, q_at = x_at + 20000;

  EXPECT_FALSE(sampler.shows_any(start, h_at)) << "no hint before it is asked for";
  EXPECT_TRUE(sampler.shows(h_at, x_at, hint)) << "H shows the first move in scan order";
  // Starts one millisecond late because a sample taken at the very moment of the key may still
  // show the frame drawn before it.
  EXPECT_FALSE(sampler.shows_any(x_at + 1, x_at + 12000)) << "the next key hides it";
  EXPECT_TRUE(sampler.shows(x_at + 12000, q_at, hint)) << "twelve idle seconds show it again";
}

TEST_F(DailyScreen, TheMovesBarCountsTwoMovesACell) {
  static DailyRun run;
  // The run needs its board and its view before daily_draw can be called directly. No moves are
  // played; each case just sets moves_left and draws again.
  daily_prepare(run, record);
  daily_build_board(run);
  view_init(run.view, 2, 4, daily_draw, &run);
  struct BarCase {
    int moves;
    const char* cells;  // F full block, H half block, . dot
  };
  const BarCase cases[] = {
      {7, "FFFH..........."},  // light cyan blocks, the number in white
      {5, "FFH............"},  // light red blocks and number
      {30, "FFFFFFFFFFFFFFF"},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.moves);
    run.moves_left = c.moves;
    daily_draw(&run);
    for (int k = 0; k < 15; k++) {
      const Cell cell = screen_cell(52 + k, 15);
      const char want = c.cells[k];
      if (want == '.') {
        EXPECT_EQ(cell.ch, 250) << k;
        EXPECT_EQ(cell.attr, 8) << k;
      } else {
        // Each of the 15 cells stands for two moves and an odd move is a half block: 7 moves give
        // three full cells, one half and eleven dots.
        EXPECT_EQ(cell.ch, want == 'F' ? 219 : 221) << k;
        EXPECT_EQ(cell.attr, c.moves >= 6 ? 11 : 12) << k;
      }
    }
    // The number is left-aligned in two columns, so 7 is expected as "7" and a blank. Bar and
    // number both turn light red at 5 moves or fewer.
    EXPECT_EQ(grid_text(14, 77, 78), std::to_string(c.moves).append(c.moves < 10 ? " " : ""));
    EXPECT_EQ(screen_cell(77, 14).attr, c.moves > 5 ? 15 : 12);
  }
}

}  // namespace
