// `kerluglint --daily-board [YYYYMMDD]`: the sysop's picture of a day's Daily
// Glint board, for comparing boards across the network. Prints the day, its
// twist, its seed and the starting board (one line per row) and exits; it
// needs no drop file and starts no door kit.
#include <cstdio>
#include <cstring>

#include "daily.h"
#include "sys.h"

namespace {

const char USAGE[] = "usage: kerluglint --daily-board [YYYYMMDD]\n";

int days_in_month(int64_t year, int month) {
  static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Eight digits naming a real calendar day from the year 1000 on.
bool parse_day(const char* text, int32_t* day) {
  if (std::strlen(text) != 8) return false;
  int32_t v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  const int64_t year = v / 10000;
  const int month = v / 100 % 100, dom = v % 100;
  if (year < 1000 || month < 1 || month > 12 || dom < 1 || dom > days_in_month(year, month)) return false;
  *day = v;
  return true;
}

}  // namespace

bool daily_board_text(int32_t day, char* out, size_t cap) {
  Board board;
  daily_build_day(board, day);
  const int twist = daily_twist(day);
  char label[32];
  if (!sys_utc_date_label(daily_day_count(day) * 86400, label, sizeof label)) label[0] = 0;
  size_t used = 0;
  auto add = [&](const char* format, auto... args) {
    if (used >= cap) return;
    const int n = std::snprintf(out + used, cap - used, format, args...);
    used = n < 0 ? cap : used + (size_t)n;
  };
  add("Daily Glint %08ld (%s)\n", (long)day, label);
  add("twist %d %s: %s\n", twist, daily_twists[twist].name, daily_twists[twist].description);
  add("seed 0x%08X\n", (unsigned)daily_seed(day));
  for (int y = 0; y < BOARD_SIZE; y++) {
    for (int x = 0; x < BOARD_SIZE; x++) {
      char cell[4];
      board_cell_text(board.cells[board_index(x, y)], cell);
      add("%s%s", cell, x + 1 < BOARD_SIZE ? " " : "\n");
    }
  }
  add("%s", "R Ruby, S Sapphire, E Emerald, T Topaz, A Amethyst, D Diamond,\n"
            "# gloom stone, * Glint gem, ~ frozen\n");
  return used < cap;
}

int daily_board_dispatch(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--daily-board") != 0) return -1;
  int32_t day = daily_today();
  if (argc > 3 || (argc == 3 && !parse_day(argv[2], &day))) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  char text[1024];
  if (!daily_board_text(day, text, sizeof text)) return 1;
  std::fputs(text, stdout);
  return 0;
}
