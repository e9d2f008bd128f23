// Small helpers the board tests share: a board from a picture that fails the
// test when the picture is wrong, byte equality of two boards, and the number
// of cells in standing lines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board.h"
#include "board_picture.h"

inline Board picture(const char* const rows[8], uint32_t seed = 1) {
  Board b;
  std::string error = board_from_picture(b, rows, seed);
  EXPECT_EQ(error, "");
  return b;
}

inline bool same(const Board& a, const Board& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline int lines_on(const Board& b) {
  ClearMask m;
  return board_find_lines(b, m, nullptr, nullptr, -1, -1, -1, -1, nullptr);
}
