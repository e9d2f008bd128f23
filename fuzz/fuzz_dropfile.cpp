// Every drop-file reader: the first byte picks the file name (and so the
// format), the rest is the file's content.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dropfile.h"

namespace {

const char* const NAMES[] = {
    "door32.sys", "DOOR.SYS",     "DORINFO1.DEF", "dorinfoa.def",
    "chain.txt",  "EXITINFO.BBS", "SFDOORS.DAT",  "CALLINFO.BBS",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* name = NAMES[data[0] % (sizeof NAMES / sizeof NAMES[0])];
  DropInfo info;
  char error[512];
  error[0] = '\0';
  bool ok = drop_file_parse(name, reinterpret_cast<const char*>(data + 1),
                            static_cast<long>(size - 1), &info, error, sizeof error);
  // A success names a caller (a door32.sys may name nobody at all: the game
  // then picks the name); a failure says why.
  const bool nameless_door32 = strcmp(name, "door32.sys") == 0 && info.alias[0] == '\0';
  if (ok && ((info.real_name[0] == '\0' && !nameless_door32) ||
             strlen(info.real_name) >= sizeof info.real_name ||
             strlen(info.alias) >= sizeof info.alias))
    abort();
  if (!ok && error[0] == '\0') abort();
  if (ok && info.seconds_left == 0) abort();
  return 0;
}
