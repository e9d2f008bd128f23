// The InterBBS leaderboards: fetched from the score hub by the sync run only,
// cached one tab-separated file per mode (data/interbbs-<mode>.tsv), and read
// from the cache by the Hall of Fame, so the door never waits for the network.
// A failed fetch never touches the cache; a 404 empties it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hub_config.h"

// The three boards, in the order the sync run refreshes them.
inline constexpr const char* LEADERBOARD_MODES[] = {"story", "daily", "gauntlet"};
// Largest cache file, terminator included.
constexpr size_t LEADERBOARD_CACHE_SIZE = 8192;

struct LeaderboardRow {
  char bbs[33] = "";     // printable ASCII, at most 32 characters
  char player[33] = "";  // printable ASCII, at most 32 characters
  int32_t score = 0;
};

// Fetches one board and replaces its cache; false leaves the cache as it was.
bool leaderboard_fetch(const HubConfig& config, const char* mode);

// Lines of a cache are read this many bytes at a time (terminator included).
constexpr size_t LEADERBOARD_CACHE_LINE_SIZE = 256;
// One cache line as the Hall of Fame reads it (the line is split in place);
// false when it skips the line.
bool leaderboard_cache_line(char* line, LeaderboardRow* row);

// Reads up to `maximum` rows of the mode's cache; *age (when given) is the
// cache's age in seconds, or -1 when there is no cache.
int leaderboard_cache_read(const char* mode, LeaderboardRow* rows, int maximum, int64_t* age);
