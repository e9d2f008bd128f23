// The command-line dispatch of the sysop's kit.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kit.h"
#include "store.h"
#include "sys.h"
#include "sysop.h"
#include "check_local.h"
#include "sysop_local.h"

namespace {

// What a command needs of the data folder before it starts; a folder that
// does not give it is one line naming the folder and the reason, exit 1.
enum DataNeed : int { DATA_ANY = 0, DATA_READ, DATA_WRITE };

struct SysopTool {
  const char* name;  // the first argument that selects the tool
  int (*run)(int argc, char** argv);
  bool changes_scores = false;  // when done, the score bulletins are rewritten
  DataNeed data = DATA_ANY;
};

const SysopTool kSysopTools[] = {
    {"--help", sysop_help},         {"-?", sysop_help},
    {"--players", sysop_players, false, DATA_READ},
    {"--rename", sysop_rename, true, DATA_WRITE},
    {"--delete", sysop_delete, true, DATA_WRITE}, {"--check", sysop_check},
    {"--new-season", sysop_new_season, true, DATA_WRITE},
    {"--bulletins", sysop_bulletins, false, DATA_WRITE},
    {"--who", sysop_who, false, DATA_READ},
    {"--player", sysop_player, false, DATA_READ},
    {"--set", sysop_set, true, DATA_WRITE},
    {"--reset", sysop_reset, true, DATA_WRITE},
    {"--ban", sysop_ban, false, DATA_WRITE},
    {"--unban", sysop_ban, false, DATA_WRITE},
    {"--prune", sysop_prune, true, DATA_WRITE},
    {"--maintain", sysop_maintain, false, DATA_WRITE},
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

// The problems the store finds on its way (a FIFO where a file should be)
// are the sysop's to read at once.
void report_to_stderr(const char* line) {
  fprintf(stderr, "kerluglint: %s\n", line);
  fflush(stderr);
}

bool data_ready(DataNeed need) {
  if (need == DATA_ANY) return true;
  char why[512];
  if (store_data_usable(need == DATA_WRITE, why, sizeof why)) return true;
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) text_copy(cwd, sizeof cwd, ".");
  char shown_cwd[1024 * 4], shown_why[512 * 4];
  text_printable(shown_cwd, sizeof shown_cwd, cwd);
  text_printable(shown_why, sizeof shown_why, why);
  fprintf(stderr, "kerluglint: cannot %s the door's data in %s: %s; nothing was done\n",
          need == DATA_WRITE ? "change" : "read", shown_cwd, shown_why);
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
  if (is_help_switch(argv[1]) || kit_help_switch(argv[1], argc > 2 ? argv[2] : nullptr))
    return sysop_help(argc, argv);
  for (const SysopTool& tool : kSysopTools)
    if (strcmp(argv[1], tool.name) == 0) {
      sys_set_file_reporter(report_to_stderr);
      if (!data_ready(tool.data)) return 1;
      if (mends_first(tool.name) &&
          (season_resume(stdout, stderr) != 0 || admin_resume(stdout, stderr) != 0))
        return 1;
      int code = tool.run(argc, argv);
      if (code == 0 && tool.changes_scores) bulletins_after_tool();
      return code;
    }
  return -1;
}
