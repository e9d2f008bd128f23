// Plays thousands of moves from many seeds, mixed with the modes' hazards and
// spells, and checks after every move what must always hold: the board is
// full, a move exists, the bounds held, and a reshuffle kept every colour's
// count and every special, stone and frozen gem in place.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "board.h"
#include "board_picture.h"

namespace {

// Collects what the hook sees during one move. A new one is made each turn, so nothing carries
// over. The hook records failures here as a flag and a reason because a gtest ASSERT inside a
// callback would leave just that callback, and the test would play on.
struct Watch {
  Board before_reshuffle;
  bool reshuffle_seen = false;
  bool reshuffle_ok = true;
  std::string why;
};

// Relies on the no-move event coming before the reshuffled one: the first stores the board, the
// second compares it with the result.
void watch_reshuffle(void* context, MoveEvent event, const BoardMove* move) {
  auto* w = static_cast<Watch*>(context);
  // Copies the whole board, because move->board points at the live one that the reshuffle then
  // changes.
  if (event == MOVE_EVENT_NO_MOVE) w->before_reshuffle = *move->board;
  if (event != MOVE_EVENT_RESHUFFLED) return;
  // Set before the early return below, so that a refill also counts as seen when the test compares
  // this flag with move.reshuffled.
  w->reshuffle_seen = true;
  if (move->reshuffle_attempts == BOARD_RESHUFFLE_REFILLED) return;  // a fresh board
  const Board& now = *move->board;
  const Board& was = w->before_reshuffle;
  if (!(board_colour_counts(now) == board_colour_counts(was))) {
    w->reshuffle_ok = false;
    w->why = "colour counts changed";
  }
  for (int i = 0; i < BOARD_CELLS; i++) {
    const BoardCell &a = now.cells[i], &b = was.cells[i];
    // Judged on the board before the reshuffle. A frozen Ruby, for example, is not plain, so the
    // same index must still hold it, byte for byte.
    bool plain = board_is_colour(b.kind) && b.special == NONE && !b.frozen;
    if (!plain && std::memcmp(&a, &b, sizeof a) != 0) {
      w->reshuffle_ok = false;
      w->why = "a cell that is not a plain gem moved";
    }
  }
  ClearMask m;
  if (board_find_lines(now, m, nullptr, nullptr, -1, -1, -1, -1, nullptr) != 0) {
    w->reshuffle_ok = false;
    w->why = "a line stands after the reshuffle";
  }
}

// Returns zero when no line stands; the mask that board_find_lines fills is dropped.
int line_cells(const Board& b) {
  ClearMask m;
  return board_find_lines(b, m, nullptr, nullptr, -1, -1, -1, -1, nullptr);
}

// What one turn of the property game does.
enum Action { PLAY_VALID, PLAY_ANY_PAIR, HAZARD_THEN_SETTLE, SPELL, CLEAR_HAZARDS };

TEST(BoardProperty, InvariantsHoldAfterEveryMoveOfManyGames) {
  std::mt19937 choose(20261216);  // the test's own choices, not the board's
  int moves = 0, resolved = 0, reshuffles = 0, refills = 0, capped = 0;
  for (uint32_t seed = 1; seed <= 60; seed++) {
    Board b;
    // The product wraps modulo 2^32. The multiplier is odd, so the 60 games still start from 60
    // different seeds, spread over the whole range.
    board_seed(b, seed * 2654435761u);
    // Must follow board_seed, which sets every weight back to 10. Fifteen games favour Diamond,
    // fifteen favour Sapphire and the other thirty keep equal weights.
    if (seed % 4 == 1) b.weights[Diamond] = 20;
    if (seed % 4 == 2) b.weights[Sapphire] = 22;
    ASSERT_TRUE(board_fill(b));
    for (int turn = 0; turn < 80; turn++) {
      Watch w;
      BoardMove move;
      board_move_init(move, b);
      move.frame_hook = watch_reshuffle;
      move.frame_context = &w;
      int r = static_cast<int>(choose() % 100);
      // Out of 100 values, 70 play a valid swap, 12 any pair, 10 add hazards, 5 cast a spell and 3
      // clear hazards. For example, r = 85 fails the first two tests and is below 92, so it adds
      // hazards.
      Action action = r < 70 ? PLAY_VALID : r < 82 ? PLAY_ANY_PAIR
                      : r < 92 ? HAZARD_THEN_SETTLE : r < 97 ? SPELL : CLEAR_HAZARDS;
      Board before = b;
      int rounds = 0;
      switch (action) {
        case PLAY_VALID: {
          // Sized for two directions from each cell, 128 entries, so the loops cannot overrun it.
          // At x = 7 or y = 7 the partner lies off the board, and board_swap_matches is expected
          // to say no.
          int pairs[2 * BOARD_CELLS][4], n = 0;
          for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
              for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}})
                if (board_swap_matches(b, x, y, x + dx, y + dy))
                  pairs[n][0] = x, pairs[n][1] = y, pairs[n][2] = x + dx, pairs[n++][3] = y + dy;
          // Also guards the modulo below against zero. It should hold because the previous turn
          // ended with the check that a move exists.
          ASSERT_GT(n, 0);
          auto* p = pairs[choose() % n];
          // Names the same pair in either order, since a swap must resolve whichever cell comes
          // first.
          bool flip = choose() % 2;
          rounds = flip ? board_play_swap(move, p[2], p[3], p[0], p[1])
                        : board_play_swap(move, p[0], p[1], p[2], p[3]);
          ASSERT_EQ(move.outcome, MOVE_RESOLVED);
          ASSERT_GE(rounds, 1);
          break;
        }
        case PLAY_ANY_PAIR: {
          int x = static_cast<int>(choose() % 8), y = static_cast<int>(choose() % 8);
          int d = static_cast<int>(choose() % 5);
          // d picks right, left, down, up or two rows down. No bounds are applied, so refusals get
          // tested too: (0, 5) with d = 1 asks for (-1, 5), and d = 4 is never a neighbour.
          int x2 = x + (d == 0) - (d == 1), y2 = y + (d == 2) - (d == 3) + 2 * (d == 4);
          rounds = board_play_swap(move, x, y, x2, y2);
          if (move.outcome != MOVE_RESOLVED) {
            ASSERT_EQ(rounds, 0);
            // Compares the whole struct, so a refused swap may not even step random_state.
            ASSERT_EQ(0, std::memcmp(&b, &before, sizeof b)) << "a refused swap changed the board";
          }
          break;
        }
        case HAZARD_THEN_SETTLE:
          // Changes b directly, which move already points to, so the settle below works on the
          // board with these hazards. Each count runs from 0 to 5, so adding none is covered as
          // well.
          board_add_gloom(b, static_cast<int>(choose() % 6));
          board_add_frost(b, static_cast<int>(choose() % 6));
          board_recolour(b, static_cast<int>(choose() % 7) - 1, static_cast<int>(choose() % 6),
                         static_cast<int>(choose() % 4));
          rounds = board_settle(move);
          break;
        case SPELL: {
          ClearMask m{};
          // The six draws may repeat a cell, so between one and six cells are marked.
          for (int k = 0; k < 6; k++) m.cell[choose() % BOARD_CELLS] = 1;
          rounds = board_resolve_mask(move, m);
          ASSERT_GE(rounds, 1);
          break;
        }
        case CLEAR_HAZARDS:
          board_clear_hazards(b);
          rounds = board_settle(move);
          break;
      }
      moves++;
      if (move.steps > 0) resolved++;
      std::string where = "seed " + std::to_string(seed) + " turn " + std::to_string(turn) +
                          "\n" + board_to_picture(b);
      for (const auto& c : b.cells) {
        ASSERT_NE(c.kind, EMPTY) << where;
        ASSERT_EQ(c.fall, 0) << where;
        if (c.frozen) {
          ASSERT_TRUE(board_is_colour(c.kind)) << where;
        }
        if (c.special != NONE) {
          ASSERT_TRUE(board_is_colour(c.kind)) << where;
        }
      }
      ASSERT_TRUE(board_has_move(b)) << where;
      ASSERT_LE(rounds, BOARD_MAX_CASCADE + 1) << where;
      ASSERT_LE(move.deepest, BOARD_MAX_CASCADE) << where;
      // A board settles in at most eight falling rows and one still step,
      // well inside the 42-step bound.
      ASSERT_LE(move.gravity_longest, 9) << where;
      ASSERT_LE(move.total.glints_fired, move.total.specials_fired) << where;
      // A move that hits the cascade bound may leave a line standing, so it is exempt. A
      // reshuffled board is left to the hook, which looks for lines itself unless the board was
      // refilled.
      if (rounds > 0 && rounds <= BOARD_MAX_CASCADE && !move.reshuffled) {
        ASSERT_EQ(line_cells(b), 0) << "no line stands after a move within the bound\n" << where;
      }
      if (rounds == BOARD_MAX_CASCADE + 1) capped++;
      ASSERT_EQ(w.reshuffle_seen, move.reshuffled != 0) << where;
      ASSERT_TRUE(w.reshuffle_ok) << w.why << "\n" << where;
      if (move.reshuffled) reshuffles++;
      if (move.reshuffle_attempts == BOARD_RESHUFFLE_REFILLED) refills++;
    }
  }
  // A full run makes 60 * 80 = 4800 moves. These totals keep the test from passing on games in
  // which little happened.
  EXPECT_GE(moves, 4000);
  EXPECT_GT(resolved, moves / 2);
  EXPECT_GT(reshuffles, 0) << "the games reach boards without a move";
  std::printf("moves %d, resolved %d, reshuffles %d, refills %d, capped %d\n", moves,
              resolved, reshuffles, refills, capped);
}

// Reshuffling boards that are far from settled: lines, specials, stones and
// frost everywhere.
TEST(BoardProperty, ReshuffleKeepsColoursAndHazardsForManyBoards) {
  std::mt19937 choose(7);
  for (uint32_t seed = 1; seed <= 300; seed++) {
    Board b;
    board_seed(b, seed);
    for (auto& c : b.cells) {
      int r = static_cast<int>(choose() % 100);
      // Every cell first gets a colour at random, with no care for lines. Then 8 in 100 become
      // stones and 2 Glint gems, while 6 gain a special and 6 freeze, both keeping their colour.
      c.kind = static_cast<uint8_t>(choose() % 6);
      if (r < 8) c.kind = GLOOM_STONE;
      else if (r < 10) c.kind = GLINT_GEM;
      else if (r < 16) c.special = static_cast<uint8_t>(1 + choose() % 3);
      else if (r < 22) c.frozen = 1;
    }
    Board before = b;
    int attempts = 0;
    bool ok = board_reshuffle(b, &attempts);
    ASSERT_TRUE(ok) << seed;
    ASSERT_TRUE(board_has_move(b)) << seed;
    // A refill replaces the gems, so there is nothing to compare with the old board; it still had
    // to offer a move.
    if (attempts == BOARD_RESHUFFLE_REFILLED) continue;
    ASSERT_EQ(line_cells(b), 0) << seed;
    ASSERT_TRUE(board_colour_counts(b) == board_colour_counts(before)) << seed;
    for (int i = 0; i < BOARD_CELLS; i++) {
      const BoardCell& was = before.cells[i];
      bool plain = board_is_colour(was.kind) && was.special == NONE && !was.frozen;
      if (!plain) {
        ASSERT_EQ(0, std::memcmp(&b.cells[i], &was, sizeof was)) << seed << " " << i;
      }
    }
  }
}

}  // namespace
