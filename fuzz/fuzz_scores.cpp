// The score-table reader on any table, and an update that must keep every
// well-formed line of other players and add its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "store.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  fuzz_write_file("data/scores.tsv", data, size);
  static ScoreEntry entries[200];
  for (int mode = 0; mode < 3; mode++) {
    int n = score_table_read(entries, 200, mode);
    if (n < 0 || n > 200) abort();
    for (int i = 0; i < n; i++) {
      if (strlen(entries[i].name) > PLAYER_NAME_MAX) abort();
      if (mode == SCORE_DAILY && entries[i].daily_score <= 0) abort();
      if (mode == SCORE_GAUNTLET && entries[i].gauntlet_best <= 0) abort();
    }
  }
  PlayerRecord r;
  record_defaults(&r, "Fuzzer");
  r.career = 777;
  if (!score_table_update("", r)) abort();
  int n = score_table_read(entries, 200, SCORE_CAREER);
  bool found = false;
  for (int i = 0; i < n; i++) found |= strcmp(entries[i].name, "Fuzzer") == 0;
  // 200 entries can all outrank 777 only when the table had that many lines.
  if (!found && n < 200) abort();
  return 0;
}
