// The Daily Glint's day: the day count of a YYYYMMDD date and the day's twist
// with its name and description. Pure arithmetic and one constant table, so the
// door (which plays the twist) and the hub (which names it on the league's
// page) can never disagree about which twist a day has.
#pragma once

#include <cstdint>

// The twists, indexed by the day's twist number
enum DailyTwist : int {
  TWIST_RUBY_RUSH = 0,         // Rubies score 30
  TWIST_GLOOMFALL = 1,         // 10 gloom stones, 150 each
  TWIST_FROST_MORNING = 2,     // 14 frozen gems, 80 each thawed
  TWIST_GLINT_DAY = 3,         // two Glint gems on the board
  TWIST_DIAMOND_VEIN = 4,      // Diamond weight 20, 60 each
  TWIST_CASCADE_CARNIVAL = 5,  // cascade multiplier 1 + depth
  TWIST_SAPPHIRE_SEA = 6,      // Sapphire weight 22, 20 each
  TWIST_COUNT
};

// Name and description, shown to the player as written.
struct TwistDef {
  const char* name;
  const char* description;
};
extern const TwistDef daily_twists[TWIST_COUNT];

// Days since 1970-01-01 of a YYYYMMDD day (proleptic Gregorian calendar).
int64_t daily_day_count(int32_t day);
// The twist of a day, 0-6; 1970-01-01 has twist 0.
int daily_twist(int32_t day);
