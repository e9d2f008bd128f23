// Boards from text pictures, for small readable fixtures.
//
// A picture is 8 rows of 8 whitespace-separated tokens. The first character
// is the content: R S E T A D (the six colours), # (gloom stone), * (Glint
// gem), . (EMPTY). Any of these may follow: - (FLARE_ROW), | (FLARE_COLUMN),
// + (NOVA), ~ (frozen). Example row: "R R R- # * S~ . D".
#pragma once

#include <string>

#include "board.h"

// Seeds the board with `seed`, then writes the picture's cells. Returns an
// empty string on success, otherwise what was wrong with the picture.
std::string board_from_picture(Board& board, const char* const rows[8],
                               uint32_t seed = 1);
// The board as a picture, one row per line (for failure messages).
std::string board_to_picture(const Board& board);
// The number of gems of each colour on the board.
struct ColourCounts {
  int n[BOARD_COLOURS];
  bool operator==(const ColourCounts&) const = default;
};
ColourCounts board_colour_counts(const Board& board);
