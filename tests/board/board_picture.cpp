// Text pictures of boards for the tests.
#include "board_picture.h"

#include <cstring>

namespace {

constexpr char CONTENT_LETTERS[] = "RSETAD";

}  // namespace

std::string board_from_picture(Board& board, const char* const rows[8],
                               uint32_t seed) {
  board_seed(board, seed);
  for (int y = 0; y < BOARD_SIZE; y++) {
    const char* p = rows[y];
    for (int x = 0; x < BOARD_SIZE; x++) {
      while (*p == ' ') p++;
      if (!*p) return "row " + std::to_string(y) + " has fewer than 8 cells";
      BoardCell cell{EMPTY, NONE, 0, 0};
      const char* letter = std::strchr(CONTENT_LETTERS, *p);
      if (*p == '#')
        cell.kind = GLOOM_STONE;
      else if (*p == '*')
        cell.kind = GLINT_GEM;
      else if (*p == '.')
        cell.kind = EMPTY;
      else if (letter && *p)
        cell.kind = static_cast<uint8_t>(letter - CONTENT_LETTERS);
      else
        return std::string("unknown cell '") + *p + "' in row " + std::to_string(y);
      for (p++; *p && *p != ' '; p++) {
        if (*p == '-') cell.special = FLARE_ROW;
        else if (*p == '|') cell.special = FLARE_COLUMN;
        else if (*p == '+') cell.special = NOVA;
        else if (*p == '~') cell.frozen = 1;
        else return std::string("unknown mark '") + *p + "' in row " + std::to_string(y);
      }
      board.cells[board_index(x, y)] = cell;
    }
    while (*p == ' ') p++;
    if (*p) return "row " + std::to_string(y) + " has more than 8 cells";
  }
  return "";
}

std::string board_to_picture(const Board& board) {
  std::string out;
  for (int y = 0; y < BOARD_SIZE; y++) {
    for (int x = 0; x < BOARD_SIZE; x++) {
      const BoardCell& c = board.cells[board_index(x, y)];
      std::string token;
      if (board_is_colour(c.kind)) token = CONTENT_LETTERS[c.kind];
      else if (c.kind == GLOOM_STONE) token = "#";
      else if (c.kind == GLINT_GEM) token = "*";
      else if (c.kind == EMPTY) token = ".";
      else token = "?";
      if (c.special == FLARE_ROW) token += '-';
      if (c.special == FLARE_COLUMN) token += '|';
      if (c.special == NOVA) token += '+';
      if (c.frozen) token += '~';
      token.resize(3, ' ');
      out += token;
    }
    out += '\n';
  }
  return out;
}

ColourCounts board_colour_counts(const Board& board) {
  ColourCounts counts{};
  for (const auto& c : board.cells)
    if (board_is_colour(c.kind)) counts.n[c.kind]++;
  return counts;
}
