// The Daily Glint's rules: the day count, twist and seed of a table of dates;
// the day's starting boards against pictures checked with a separate model of
// the rules; the stuck boards that get reshuffled; the scoring of steps with
// their multipliers, rounding, popups and messages; counting moves; and what
// a finished run writes to the record, the outbox and the score table.
#include <string>

#include "daily.h"
#include "test_files.h"
#include "story_test_util.h"

namespace {

// --- the day -------------------------------------------------------------------

struct DayCase {
  int32_t day;
  int64_t days_since_1970;
  int twist;
  uint32_t seed;
};

// Day counts from Python's datetime; seeds from Python's big integers masked
// to 32 bits.
const DayCase DAY_CASES[] = {
    {19700101, 0, 0, 0xAB141FA0},
    {19700102, 1, 1, 0xCADD65F3},
    {19700107, 6, 6, 0xF5A8C24E},
    {19700108, 7, 0, 0x17904B99},       // wraps after 6
    {19691231, -1, 6, 0xA13B897A},      // the day before wraps backwards
    {20000228, 11015, 4, 0xFB4060F1},
    {20000229, 11016, 5, 0x1D09E600},   // 2000 is a leap year (divisible by 400)
    {20000301, 11017, 6, 0x9D922C48},
    {19000228, -25509, 6, 0xF7FD6E31},
    {19000301, -25508, 0, 0x980F3D88},  // 1900 is not (a century)
    {21000301, 47541, 4, 0x9EF15E08},
    {20240229, 19782, 0, 0x32E7B780},
    {20261216, 20803, 6, 0x4702E535},
};

TEST(DailyDay, DayCountTwistAndSeedOfEachDate) {
  for (const DayCase& c : DAY_CASES) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(daily_day_count(c.day), c.days_since_1970);
    EXPECT_EQ(daily_twist(c.day), c.twist);
    EXPECT_EQ(daily_seed(c.day), c.seed);
  }
}

// --- the board -------------------------------------------------------------------

std::string board_rows(const Board& b) {
  std::string s;
  for (int y = 0; y < BOARD_SIZE; y++) {
    for (int x = 0; x < BOARD_SIZE; x++) {
      const BoardCell& c = b.cells[board_index(x, y)];
      s += "RSETAD#*"[c.kind < 8 ? c.kind : 0];
      if (c.frozen) s += '~';
      s += x + 1 < BOARD_SIZE ? " " : "\n";
    }
  }
  return s;
}

struct BoardCase {
  int32_t day;
  const char* rows;
};

// Pictures of the starting boards from an independent model of the rules
// (seed, weights, fill with its redraws and move check, then the twist).
const BoardCase BOARD_CASES[] = {
    {19700101,  // Ruby Rush: the plain fill
     "T T D E E T T D\nD S S R T S T D\nR D S S R A D T\nS S R E R A T E\n"
     "S T D D E T T A\nA A R S D E R S\nA A R T D A T S\nD E D T A D A E\n"},
    {19700102,  // Gloomfall: ten stones on shuffled plain gems
     "A E A # T S A E\n# S T R T # R #\nS E D A S E S E\nS D # S D E A E\n"
     "# E A # S S T D\nA # E S D A E D\n# S D A T E R T\nS R D # R D A R\n"},
    {19700103,  // Frost Morning: fourteen frozen gems
     "S A~ A D D E D A\nA R S S A D S~ D\nE T E~ E D A E~ D\nE A E T D R D A\n"
     "A E~ A T~ R D D~ S\nT D R S T A S D~\nR T E R~ R T S~ A\nR~ S~ D~ A E A~ E E\n"},
    {19700104,  // Glint Day: two Glint gems, x drawn before y
     "R E A T A E D T\nR E R S T A E D\nT D R D A T T D\nD * T R E D A A\n"
     "A S D E S D S D\nT A D E * E R T\nS T E R D R E E\nR D S A E E T E\n"},
    {19700105,  // Diamond Vein: Diamond weight 20
     "D E S S A D D E\nR R D D S A E A\nR R D T T E R A\nS T S T A S R E\n"
     "R T S S D S A E\nA E A D S T D T\nD D R R D T A A\nT T R S D R D D\n"},
    {20261216,  // Sapphire Sea: Sapphire weight 22
     "T R R S T D D E\nS D T S S D T R\nE S R T S S R E\nE S R T R R E S\n"
     "S R T E S R S R\nA S D S T S D T\nE D T R S E E S\nA R S T D R S T\n"},
};

TEST(DailyBoard, EachTwistBuildsTheDaysBoardInTheFixedOrder) {
  for (const BoardCase& c : BOARD_CASES) {
    SCOPED_TRACE(c.day);
    Board b;
    daily_build_day(b, c.day);
    EXPECT_EQ(board_rows(b), c.rows);
    EXPECT_TRUE(board_has_move(b));
  }
}

TEST(DailyBoard, ADayBuiltTwiceIsTheSameToTheByteAndTheRunBuildsItToo) {
  Board a, b;
  daily_build_day(a, 20261216);
  daily_build_day(b, 20261216);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

  static DailyRun run;
  std::memset(&run, 0, sizeof run);
  run.day = 20261216;
  daily_build_board(run);
  EXPECT_EQ(std::memcmp(&run.view.board, &a, sizeof a), 0);
}

// Days whose board, as the twist leaves it, has no valid move (found by a
// search with the separate model): the stones or frost stay where they are
// and the plain gems are reshuffled until a move exists.
struct StuckCase {
  int32_t day;
  const char* as_placed;  // the board before the reshuffle
};
const StuckCase STUCK_CASES[] = {
    {20270717,  // Frost Morning
     "D S R A A R~ R A\nD A~ R S A D R~ S\nR R A~ T~ R D S S\nR R~ E~ A~ T~ R S D~\n"
     "D D E A~ D E~ A A\nA D T S R D T A\nE A T T A E R D~\nE E S~ D A S D T\n"},
    {20330318,  // Gloomfall
     "R E # # A E R R\nR R T D D S # R\nA # T A # # A T\nE A R R S D T #\n"
     "S # D E A A D R\nR E S T E R T S\nS # D R A D A D\nT T # A S D T A\n"},
};

int count_kind(const std::string& rows, char kind) {
  int n = 0;
  for (char c : rows) n += c == kind;
  return n;
}

TEST(DailyBoard, ADayThatStartsWithoutAMoveIsReshuffledIntoAPlayableBoard) {
  for (const StuckCase& c : STUCK_CASES) {
    SCOPED_TRACE(c.day);
    Board b;
    daily_build_day(b, c.day);
    EXPECT_TRUE(board_has_move(b));
    const std::string now = board_rows(b);
    const std::string before = c.as_placed;
    EXPECT_NE(now, before);
    ASSERT_EQ(now.size(), before.size()) << now;
    for (size_t i = 0; i < now.size(); i++) {
      // Stones, frost and the row layout stay put.
      if (before[i] == '#' || before[i] == '~' || before[i] == ' ' || before[i] == '\n') {
        EXPECT_EQ(now[i], before[i]) << "at " << i;
      }
    }
    for (char colour : std::string("RSETAD")) EXPECT_EQ(count_kind(now, colour), count_kind(before, colour));
    Board again;
    daily_build_day(again, c.day);
    EXPECT_EQ(std::memcmp(&b, &again, sizeof b), 0) << "the same on every board of the network";
  }
}

TEST(DailyBoard, GlintPlacementEndsOnABoardWithoutEnoughGems) {
  Board b;
  board_seed(b, 7);  // every cell EMPTY, as after a failed fill
  const uint32_t state = b.random_state;
  EXPECT_EQ(daily_place_glints(b), 0);
  EXPECT_EQ(b.random_state, state) << "nothing to place, nothing drawn";

  b.cells[board_index(5, 6)] = BoardCell{Topaz, NONE, 1, 0};  // one gem, frozen
  EXPECT_EQ(daily_place_glints(b), 1);
  EXPECT_EQ(b.cells[board_index(5, 6)].kind, GLINT_GEM);
  EXPECT_EQ(b.cells[board_index(5, 6)].frozen, 1) << "its other bytes stay";
}

// --- scoring -------------------------------------------------------------------

struct ScoreCase {
  const char* what;
  int twist;
  StepResult step;
  int depth;
  int points;
};

StepResult with(StepResult s, int fired, int made, int glints, int longest, int thawed = 0) {
  s.specials_fired = fired;
  s.specials_made = made;
  s.glints_fired = glints;
  s.longest_line = longest;
  s.thawed = thawed;
  return s;
}

const ScoreCase SCORE_CASES[] = {
    {"Ruby line on Ruby Rush", TWIST_RUBY_RUSH, step_of(3, 0, 0, 0, 0, 0), 0, 90},
    {"the same at depth 1", TWIST_RUBY_RUSH, step_of(3, 0, 0, 0, 0, 0), 1, 135},
    {"the same at depth 3", TWIST_RUBY_RUSH, step_of(3, 0, 0, 0, 0, 0), 3, 225},
    {"Ruby line on Cascade Carnival at depth 1", TWIST_CASCADE_CARNIVAL, step_of(3, 0, 0, 0, 0, 0), 1, 60},
    {"Cascade Carnival at depth 3", TWIST_CASCADE_CARNIVAL, step_of(3, 0, 0, 0, 0, 0), 3, 120},
    {"line of five making a Glint", TWIST_GLINT_DAY, with(step_of(0, 0, 5, 0, 0, 0), 0, 1, 0, 5), 0, 290},
    {"Diamonds on Diamond Vein", TWIST_DIAMOND_VEIN, step_of(0, 0, 0, 0, 0, 3), 0, 180},
    {"Diamonds on another day", TWIST_SAPPHIRE_SEA, step_of(0, 0, 0, 0, 0, 3), 0, 30},
    {"Sapphires on Sapphire Sea", TWIST_SAPPHIRE_SEA, step_of(0, 3, 0, 0, 0, 0), 0, 60},
    {"a stone on Gloomfall at depth 1", TWIST_GLOOMFALL, step_of(0, 0, 0, 0, 0, 0, 1), 1, 225},
    {"a stone rounds 37.5 up", TWIST_GLINT_DAY, step_of(0, 0, 0, 0, 0, 0, 1), 1, 38},
    {"a thaw rounds 22.5 up", TWIST_RUBY_RUSH, with(step_of(0, 0, 0, 0, 0, 0), 0, 0, 0, 0, 1), 1, 23},
    {"thawed Rubies on Frost Morning", TWIST_FROST_MORNING, with(step_of(3, 0, 0, 0, 0, 0), 0, 0, 0, 3, 3), 0, 270},
    {"specials and a Glint fired", TWIST_GLINT_DAY, with(step_of(0, 0, 0, 0, 4, 0), 2, 0, 1, 3), 0, 310},
    {"a line of four at depth 2", TWIST_GLINT_DAY, with(step_of(0, 0, 0, 4, 0, 0), 0, 1, 0, 4), 2, 160},
    {"nothing cleared", TWIST_GLINT_DAY, step_of(0, 0, 0, 0, 0, 0), 4, 0},
};

struct DailyRules : StoryFixture {
  DailyRun run{};
  void SetUp() override {
    StoryFixture::SetUp();
    popups_clear();
    std::memset(&run, 0, sizeof run);
    run.player = &record;
    run.day = store_today();
    run.moves_left = DAILY_MOVES;
  }
};

TEST_F(DailyRules, EachStepScoresItsBaseTimesTheCascadeMultiplierRoundedHalfUp) {
  for (const ScoreCase& c : SCORE_CASES) {
    SCOPED_TRACE(c.what);
    popups_clear();
    run.twist = c.twist;
    run.score = 1000;
    run.score_flash = 0;
    daily_score_step(&run, &c.step, c.depth);
    EXPECT_EQ(run.score, 1000 + c.points);
    if (c.points == 0) {
      EXPECT_EQ(live_popups(), 0);
      EXPECT_EQ(run.score_flash, 0);
      continue;
    }
    EXPECT_EQ(run.score_flash, 4);
    const std::string text = "+" + std::to_string(c.points) + (c.depth > 0 ? "!" : "");
    EXPECT_TRUE(has_popup(18 + (7 * c.depth) % 20, 10 - c.depth % 5, c.depth == 0 ? 15 : 14, text));
  }
}

TEST_F(DailyRules, CascadeStepsSetTheMessageAndTheMovesCascade) {
  const StepResult line = step_of(0, 0, 3, 0, 0, 0);
  run.twist = TWIST_GLINT_DAY;
  for (int depth = 0; depth <= 2; depth++) daily_score_step(&run, &line, depth);
  EXPECT_EQ(run.move_cascade, 3);
  EXPECT_EQ(run.best_cascade, 3);
  EXPECT_STREQ(run.message, "Cascade x3!  Nice!");
  daily_after_move(run, 3, 0);
  EXPECT_STREQ(run.message, "Cascade x3!  Nice!") << "a step's message is kept";
  EXPECT_EQ(run.moves_left, 29);

  daily_score_step(&run, &line, 3);
  EXPECT_STREQ(run.message, "Cascade x4!  Brilliant!");
  daily_score_step(&run, &line, 6);
  EXPECT_STREQ(run.message, "Cascade x7!  INCREDIBLE!");
  const StepResult glint = with(line, 1, 0, 1, 3);
  daily_score_step(&run, &glint, 5);
  EXPECT_STREQ(run.message, "A Glint splits the light!");

  // A later, shallower move does not lower the best cascade.
  run.move_cascade = 0;
  daily_score_step(&run, &line, 0);
  EXPECT_EQ(run.move_cascade, 1);
  EXPECT_EQ(run.best_cascade, 7);
}

TEST_F(DailyRules, CountingMovesFreeSwapsPointsAndTheFiveMovesWarning) {
  run.score = 500;
  daily_after_move(run, 0, 500);
  EXPECT_STREQ(run.message, "No match there - that swap was free.");
  EXPECT_EQ(run.moves_left, 30);

  run.message[0] = 0;
  run.score = 640;
  daily_after_move(run, 1, 500);
  EXPECT_STREQ(run.message, "+140 points.");
  EXPECT_EQ(run.moves_left, 29);

  run.moves_left = 6;
  std::snprintf(run.message, sizeof run.message, "Cascade x3!  Nice!");
  daily_after_move(run, 3, 500);
  EXPECT_EQ(run.moves_left, 5);
  EXPECT_STREQ(run.message, "Five moves left!");
}

TEST_F(DailyRules, ASwapOnTheDaysBoardScoresEveryStepAndCountsOnce) {
  daily_build_board(run);
  int x1, y1, x2, y2;
  ASSERT_TRUE(board_find_move(run.view.board, &x1, &y1, &x2, &y2));
  const int rounds = daily_swap(run, x1, y1, x2, y2);
  EXPECT_GE(rounds, 1);
  EXPECT_EQ(run.moves_left, 29);
  EXPECT_GE(run.score, 30) << "at least a line of three";
  EXPECT_EQ(run.move_cascade, rounds);
  EXPECT_NE(run.message[0], 0);

  // Two gems that are not neighbours: refused, free, the board unchanged.
  const Board before = run.view.board;
  EXPECT_EQ(daily_swap(run, 0, 0, 2, 0), 0);
  EXPECT_EQ(run.moves_left, 29);
  EXPECT_STREQ(run.message, "No match there - that swap was free.");
  EXPECT_EQ(std::memcmp(&before, &run.view.board, sizeof before), 0);
}

// --- preparing and finishing --------------------------------------------------------

TEST_F(DailyRules, PreparingClearsAnotherDaysFieldsAndTheCountedRunIsUsedUpBeforeTheBoard) {
  record.daily_date = 20000101;
  record.daily_done = 1;
  record.daily_score = 700;
  record.daily_best = 900;
  daily_prepare(run, record);
  EXPECT_EQ(run.practice, 0);
  EXPECT_EQ(run.moves_left, 30);
  EXPECT_EQ(run.twist, daily_twist(store_today()));
  PlayerRecord disk = saved();
  EXPECT_EQ(disk.daily_date, store_today());
  EXPECT_EQ(disk.daily_done, 0);
  EXPECT_EQ(disk.daily_score, 0);
  EXPECT_EQ(disk.daily_best, 900) << "the best of all days stays";

  daily_start_counted(run);
  disk = saved();
  EXPECT_EQ(disk.daily_done, 1);
  EXPECT_EQ(disk.daily_score, 0);

  daily_prepare(run, record);
  EXPECT_EQ(run.practice, 1) << "the day's counted run has started";
}

TEST_F(DailyRules, ACountedRunIsRecordedReportedAndRankedOnThisBoard) {
  // Another player already scored more today; one scored yesterday.
  PlayerRecord alice{};
  record_defaults(&alice, "Alice");
  alice.daily_date = store_today();
  alice.daily_score = 900;
  record_save(alice);
  PlayerRecord bob{};
  record_defaults(&bob, "Bob");
  bob.daily_date = 20000101;
  bob.daily_score = 5000;
  record_save(bob);

  record.career = 100;
  record.daily_best = 200;
  daily_prepare(run, record);
  daily_start_counted(run);
  run.score = 450;
  run.moves_left = 0;
  std::remove(OUTBOX_PATH);
  sound.jingles.clear();

  const DailyRank rank = daily_finish(run);
  EXPECT_EQ(rank.rank, 2);
  EXPECT_EQ(rank.count, 2);
  const PlayerRecord disk = saved();
  EXPECT_EQ(disk.daily_done, 1);
  EXPECT_EQ(disk.daily_date, store_today());
  EXPECT_EQ(disk.daily_score, 450);
  EXPECT_EQ(disk.daily_best, 450);
  EXPECT_EQ(disk.career, 100 + 450 / 20);
  const auto lines = outbox();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][2], "Tester");
  EXPECT_EQ(lines[0][3], "450");
  EXPECT_EQ(lines[0][4], "daily");
  EXPECT_EQ(lines[1][3], "122");
  EXPECT_EQ(lines[1][4], "story");
  EXPECT_EQ(sound.jingles, std::vector<int>{1}) << "all 30 moves were used";

  ScoreEntry entries[4];
  ASSERT_EQ(score_table_read(entries, 4, SCORE_DAILY), 2);
  EXPECT_STREQ(entries[1].name, "Tester");
  EXPECT_EQ(entries[1].daily_score, 450);
}

TEST_F(DailyRules, AStoppedRunWithNoScoreUsesUpTheDayAndHasNoRank) {
  daily_prepare(run, record);
  daily_start_counted(run);
  std::remove(OUTBOX_PATH);
  sound.jingles.clear();
  const DailyRank rank = daily_finish(run);
  EXPECT_EQ(rank.rank, 0);
  EXPECT_EQ(saved().daily_done, 1);
  EXPECT_TRUE(outbox().empty());
  EXPECT_TRUE(sound.jingles.empty()) << "moves were left";
  daily_prepare(run, record);
  EXPECT_EQ(run.practice, 1);
}

TEST_F(DailyRules, APracticeRunChangesNothingOnDisk) {
  record.daily_date = store_today();
  record.daily_done = 1;
  record.daily_score = 300;
  record.daily_best = 300;
  record_save(record);
  const std::string before = slurp("data/scores.tsv");
  daily_prepare(run, record);
  ASSERT_EQ(run.practice, 1);
  daily_start_counted(run);
  std::remove(OUTBOX_PATH);
  run.score = 5000;
  run.moves_left = 0;
  const DailyRank rank = daily_finish(run);
  EXPECT_EQ(rank.rank, 0);
  EXPECT_EQ(rank.count, 0);
  EXPECT_EQ(saved().daily_score, 300);
  EXPECT_EQ(saved().daily_best, 300);
  EXPECT_EQ(record.career, 0);
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(slurp("data/scores.tsv"), before);
}

}  // namespace
