// names.dat on any content: the lookup and the whole name choice (which
// appends under the names lock) never produce a name that breaks a record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "store.h"

namespace {

int answer_alias(void*, const char*, const char*, const char*) { return NAME_ANSWER_ALIAS; }

bool never_exists(void*, const char*) { return false; }
bool no_rename(void*, const char*, const char*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 32768) return 0;
  // The first bytes up to a NUL are the caller's real name, the rest names.dat.
  const char* start = reinterpret_cast<const char*>(data);
  size_t name_len = strnlen(start, size < 80 ? size : 80);
  std::string real(start, name_len);
  size_t skip = name_len < size ? name_len + 1 : name_len;
  fuzz_write_file("data/names.dat", data + skip, size - skip);

  char value[CHOSEN_NAME_SIZE];
  bool taken = false;
  names_lookup(real.c_str(), value, sizeof value, "Alias", &taken);
  if (strlen(value) >= sizeof value) abort();

  NameChoiceHost host{"KerluGLINT", nullptr, never_exists, no_rename};
  NameChoiceUi ui{nullptr, answer_alias};
  NameChoiceCaller caller{real.c_str(), "Alias", 7};
  char chosen[CHOSEN_NAME_SIZE];
  if (!name_choose(host, &ui, caller, chosen, sizeof chosen)) abort();
  size_t n = strlen(chosen);
  if (n == 0 || n > PLAYER_NAME_MAX) abort();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(chosen); *p; ++p)
    if (*p < 32 || *p == 127 || *p == '\t' || *p == '|' || *p == '=') abort();
  return 0;
}
