// The command-line dispatch of the sysop's kit.
#include <cstring>

#include "sysop.h"
#include "sysop_local.h"

namespace {

struct SysopTool {
  const char* name;  // the first argument that selects the tool
  int (*run)(int argc, char** argv);
  bool changes_scores = false;  // when done, the score bulletins are rewritten
};

const SysopTool kSysopTools[] = {
    {"--help", sysop_help},         {"-?", sysop_help},
    {"--players", sysop_players},   {"--rename", sysop_rename, true},
    {"--delete", sysop_delete, true}, {"--check", sysop_check},
    {"--new-season", sysop_new_season, true}, {"--bulletins", sysop_bulletins},
};

}  // namespace

int sysop_tools_dispatch(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1]) return -1;
  for (const SysopTool& tool : kSysopTools)
    if (strcmp(argv[1], tool.name) == 0) {
      int code = tool.run(argc, argv);
      if (code == 0 && tool.changes_scores) bulletins_after_tool();
      return code;
    }
  return -1;
}
