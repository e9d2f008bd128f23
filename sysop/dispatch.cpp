// The command-line dispatch of the sysop's kit.
#include <strings.h>

#include <cstring>

#include "sysop.h"
#include "check_local.h"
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
    {"--who", sysop_who},
    {"--player", sysop_player},
    {"--set", sysop_set, true},
    {"--reset", sysop_reset, true},
    {"--ban", sysop_ban},
    {"--unban", sysop_ban},
    {"--prune", sysop_prune, true},
    {"--maintain", sysop_maintain},
};

// The commands that change data: a command that a killed run left half done
// (a new season, a rename or delete) is finished first. The looking tools
// (--players, --check, ...) show what is there.
const char* const kMendFirst[] = {"--rename", "--delete", "--new-season", "--set",
                                  "--reset",  "--prune"};

bool mends_first(const char* name) {
  for (const char* m : kMendFirst)
    if (strcmp(m, name) == 0) return true;
  return false;
}

// Help in every spelling the door's switches accept: "-", "/" or "--", then
// "?" or "HELP" in any case.
bool is_help_switch(const char* a) {
  if (a[0] != '-' && a[0] != '/') return false;
  const char* w = a + 1;
  if (a[0] == '-' && *w == '-') w++;
  return strcmp(w, "?") == 0 || strcasecmp(w, "HELP") == 0;
}

}  // namespace

int sysop_tools_dispatch(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1]) return -1;
  if (is_help_switch(argv[1])) return sysop_help(argc, argv);
  for (const SysopTool& tool : kSysopTools)
    if (strcmp(argv[1], tool.name) == 0) {
      if (mends_first(tool.name) &&
          (season_resume(stdout, stderr) != 0 || admin_resume(stdout, stderr) != 0))
        return 1;
      int code = tool.run(argc, argv);
      if (code == 0 && tool.changes_scores) bulletins_after_tool();
      return code;
    }
  return -1;
}
