// The leaderboard cache reader on whatever a damaged or hostile cache file
// holds: rows stay printable and within their sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fuzz_support.h"
#include "leaderboard.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  fuzz_write_file("data/interbbs-daily.tsv", data, size);
  LeaderboardRow rows[20];
  int64_t age = 0;
  int n = leaderboard_cache_read("daily", rows, 20, &age);
  if (n < 0 || n > 20 || age < -1) abort();
  for (int i = 0; i < n; i++) {
    for (const char* s : {rows[i].bbs, rows[i].player}) {
      if (strlen(s) > 32) abort();
      for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p < 0x20 || *p > 0x7E) abort();
    }
  }
  return 0;
}
