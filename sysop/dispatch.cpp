// The command-line dispatch of the sysop's kit.
#include <cstring>

#include "sysop.h"
#include "sysop_local.h"

namespace {

struct SysopTool {
  const char* name;  // the first argument that selects the tool
  int (*run)(int argc, char** argv);
};

const SysopTool kSysopTools[] = {
    {"--help", sysop_help},         {"-?", sysop_help},
    {"--players", sysop_players},   {"--rename", sysop_rename},
    {"--delete", sysop_delete},     {"--check", sysop_check},
    {"--new-season", sysop_new_season}, {"--bulletins", sysop_bulletins},
};

}  // namespace

int sysop_tools_dispatch(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1]) return -1;
  for (const SysopTool& tool : kSysopTools)
    if (strcmp(argv[1], tool.name) == 0) return tool.run(argc, argv);
  return -1;
}
