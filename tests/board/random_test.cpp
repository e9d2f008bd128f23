// The board's generator, seeding and weighted colour draw: the values every
// system must agree on for the Daily Glint to be the same puzzle everywhere.
#include <gtest/gtest.h>

#include <cstring>

#include "board.h"

namespace {

// Pins the state after seeding as well as the outputs. The last check shows that a returned value
// is also the new state, which the tests below rely on.
TEST(BoardRandom, SeedOneGivesTheKnownStateAndSequence) {
  Board b;
  board_seed(b, 1);
  EXPECT_EQ(b.random_state, 0x19F91CB2u);
  EXPECT_EQ(board_random(b), 0x77877125u);
  EXPECT_EQ(board_random(b), 0xADD02374u);
  EXPECT_EQ(board_random(b), 0x9E6002CBu);
  EXPECT_EQ(b.random_state, 0x9E6002CBu);
}

TEST(BoardRandom, AZeroStateStepsToTheFixedValueUnshifted) {
  Board b;
  board_seed(b, 5);
  // Set by hand after seeding, to show that the generator does not stay stuck at zero.
  b.random_state = 0;
  EXPECT_EQ(board_random(b), 0x510C4619u);
}

TEST(BoardRandom, SeedingResetsEverythingAndEmptiesTheBoard) {
  Board b;
  // Fills the struct with a nonzero pattern first, so a field that seeding forgets cannot pass by
  // already being 0.
  std::memset(&b, 0xA5, sizeof b);
  board_seed(b, 77);
  for (int i = 0; i < BOARD_CELLS; i++) {
    EXPECT_EQ(b.cells[i].kind, EMPTY);
    EXPECT_EQ(b.cells[i].special, 0);
    EXPECT_EQ(b.cells[i].frozen, 0);
    EXPECT_EQ(b.cells[i].fall, 0);
  }
  for (uint16_t w : b.weights) EXPECT_EQ(w, 10);
}

TEST(BoardRandom, SeedZeroBuildsTheSameBoardAsSeedOne) {
  Board zero, one;
  board_seed(zero, 0);
  board_seed(one, 1);
  ASSERT_TRUE(board_fill(zero));
  ASSERT_TRUE(board_fill(one));
  // Takes in random_state as well as the cells, so later refills would match too.
  EXPECT_EQ(0, std::memcmp(&zero, &one, sizeof zero));
}

// An unchanged state means that a call with an empty range does not shift the draws that follow.
TEST(BoardRandom, RandomBelowWithNoRangeReturnsZeroWithoutAStep) {
  for (int n : {0, -1, -1000}) {
    Board b;
    board_seed(b, 9);
    uint32_t before = b.random_state;
    EXPECT_EQ(board_random_below(b, n), 0) << n;
    EXPECT_EQ(b.random_state, before) << n;
  }
}

// The first draw gives 5. The second gives 932; taken as a signed value, the same bits would give
// -364.
TEST(BoardRandom, RandomBelowTakesOneStepModuloN) {
  Board b;
  board_seed(b, 1);
  // The first value after seed 1 is 0x77877125 = 2005365029.
  EXPECT_EQ(board_random_below(b, 8), 2005365029u % 8);
  EXPECT_EQ(b.random_state, 0x77877125u);
  // 0xADD02374 is above 2^31: the modulo is taken on the unsigned value.
  EXPECT_EQ(board_random_below(b, 1000), static_cast<int>(0xADD02374u % 1000));
}

// Draws colours from many states and checks each against the bands the
// weights describe, with exactly one generator step per draw.
struct WeightCase {
  const char* name;
  // Indexed by colour number, so Sapphire is 1, Emerald 2 and Diamond 5.
  uint16_t weights[6];
  // Works out the colour from the raw generator value, independently of board_draw_colour.
  int (*expected)(uint32_t r);
};

const WeightCase WEIGHT_CASES[] = {
    {"default weights: (r mod 60) / 10", {10, 10, 10, 10, 10, 10},
     [](uint32_t r) { return static_cast<int>(r % 60 / 10); }},
    {"Diamond 20: r mod 70 in 50..69 is Diamond", {10, 10, 10, 10, 10, 20},
     [](uint32_t r) { return r % 70 >= 50 ? 5 : static_cast<int>(r % 70 / 10); }},
    {"Sapphire 22", {10, 22, 10, 10, 10, 10},
     [](uint32_t r) {
       // The weights add up to 72. A value of 31 is still Sapphire, while 40 gives 2 + 8 / 10 = 2,
       // Emerald.
       uint32_t v = r % 72;
       if (v < 10) return 0;
       if (v < 32) return 1;
       return static_cast<int>(2 + (v - 32) / 10);
     }},
    {"all weights 0: r mod 6", {0, 0, 0, 0, 0, 0},
     [](uint32_t r) { return static_cast<int>(r % 6); }},
    {"only Emerald may fall", {0, 0, 7, 0, 0, 0}, [](uint32_t) { return 2; }},
    {"zero weights are skipped", {0, 5, 0, 0, 0, 5},
     [](uint32_t r) { return r % 10 < 5 ? 1 : 5; }},
};

TEST(BoardRandom, ColourDrawFollowsTheWeights) {
  for (const auto& c : WEIGHT_CASES) {
    Board b;
    board_seed(b, 12345);
    // Must come after board_seed, which resets the weights.
    std::memcpy(b.weights, c.weights, sizeof b.weights);
    bool saw_upper_diamond_band = false;
    for (int i = 0; i < 2000; i++) {
      // Steps a copy to learn the next value, leaving b to make the same step in the real draw.
      Board peek = b;
      uint32_t r = board_random(peek);
      int colour = board_draw_colour(b);
      ASSERT_EQ(colour, c.expected(r)) << c.name << " r=" << r;
      ASSERT_EQ(b.random_state, r) << c.name << ": one step per draw";
      // Values 60 to 69 exist only because Diamond's weight is 20 instead of 10, so the test
      // insists that the draws reached them.
      if (c.weights[5] == 20 && r % 70 >= 60) saw_upper_diamond_band = true;
    }
    if (c.weights[5] == 20) {
      EXPECT_TRUE(saw_upper_diamond_band);
    }
  }
}

}  // namespace
