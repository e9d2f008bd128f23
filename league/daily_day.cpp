// The Daily Glint's day count, its twist and the twist table.
#include "daily_day.h"

const TwistDef daily_twists[TWIST_COUNT] = {
    {"Ruby Rush", "Rubies score triple."},                                          // TWIST_RUBY_RUSH
    {"Gloomfall", "Ten gloom stones to break, 150 each."},                          // TWIST_GLOOMFALL
    {"Frost Morning", "Fourteen frozen gems; thaw them for 80 each."},              // TWIST_FROST_MORNING
    {"Glint Day", "Start with two Glints on the board."},                           // TWIST_GLINT_DAY
    {"Diamond Vein", "Diamonds fall twice as often, 60 each."},                     // TWIST_DIAMOND_VEIN
    {"Cascade Carnival", "Cascades multiply twice as fast."},                       // TWIST_CASCADE_CARNIVAL
    {"Sapphire Sea", "A sea of blue: Sapphires everywhere, worth double."},         // TWIST_SAPPHIRE_SEA
};

int64_t daily_day_count(int32_t day) {
  const int64_t Y = day / 10000, M = day / 100 % 100, D = day % 100;
  const int64_t y = M <= 2 ? Y - 1 : Y;
  const int64_t m = M <= 2 ? M + 9 : M - 3;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;  // rounded towards minus infinity
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * m + 2) / 5 + D - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

int daily_twist(int32_t day) {
  const int64_t r = daily_day_count(day) % TWIST_COUNT;
  return (int)(r < 0 ? r + TWIST_COUNT : r);  // days before 1970 wrap the same way
}
