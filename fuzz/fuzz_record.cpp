// The player record loader on any file content, and a save of what it
// loaded: the clamps hold and the saved file loads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fuzz_support.h"
#include "store.h"

namespace {
char g_path[STORE_PATH_SIZE];
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  if (!record_path("Fuzz", "ply", g_path, sizeof g_path)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  fuzz_write_file(g_path, data, size);
  PlayerRecord r;
  if (record_load(&r, "Fuzz") != 1) abort();
  if (strlen(r.name) > PLAYER_NAME_MAX) abort();
  if (r.stage < 0 || r.stage > STAGE_MAX || r.tier < 0 || r.shards < 0) abort();
  if (r.up_vitality < 0 || r.up_vitality > UPGRADE_MAX_VITALITY || r.up_edge < 0 ||
      r.up_edge > UPGRADE_MAX_EDGE || r.up_ward < 0 || r.up_ward > UPGRADE_MAX_WARD ||
      r.up_well < 0 || r.up_well > UPGRADE_MAX_WELL)
    abort();
  // What was loaded saves and loads back unchanged (last_seen is the save time).
  PlayerRecord back;
  if (record_save(r) != 1 || record_load(&back, r.name) != 1) abort();
  back.last_seen = r.last_seen;
  const size_t ints = offsetof(PlayerRecord, stage);
  if (strcmp(back.name, r.name) != 0 ||
      memcmp(reinterpret_cast<const char*>(&back) + ints, reinterpret_cast<const char*>(&r) + ints,
             sizeof r - ints) != 0)
    abort();
  char saved[STORE_PATH_SIZE];
  if (!record_path(r.name, "ply", saved, sizeof saved)) abort();
  // A file the door saved is never called damaged by the sysop's check.
  record_defaults(&back, "");
  RecordLineVisit no_fault = [](void*, const RecordLine& line) {
    if (line.fault != RECORD_LINE_GOOD) abort();
  };
  if (record_load_file_lines(&back, saved, no_fault, nullptr) != 1) abort();
  unlink(saved);
  unlink("data/scores.tsv");
  return 0;
}
