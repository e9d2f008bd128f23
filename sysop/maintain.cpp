// `kerluglint --maintain [--prune DAYS]`: the daily round a cron job runs as
// the door's data owner. In order: what killed commands left half done is
// finished, the leftovers and stale locks of ended processes are cleared
// (--check --repair), queued scores go to the hub when the board is
// enrolled (--sync), idle players are pruned when --prune DAYS is given, and
// the score bulletins and the daily news are written. One line per step;
// exit 0 when every step went through, 1 when one did not (its own lines
// say why), 2 for a bad command line. Pruning is configured on the command
// line (the cron file's), so what the round does is read in one place.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin_local.h"
#include "check_local.h"
#include "hub_config.h"
#include "hub_tools.h"
#include "sysop_local.h"

namespace {

int call(int (*tool)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "kerluglint";
  argv.push_back(program);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int code = tool(static_cast<int>(args.size()) + 1, argv.data());
  fflush(stdout);
  fflush(stderr);
  return code;
}

int usage() {
  fputs("Usage: kerluglint --maintain [--prune DAYS]\n", stderr);
  return 2;
}

}  // namespace

int sysop_maintain(int argc, char** argv) {
  const char* prune_days = nullptr;
  if (argc == 4 && strcmp(argv[2], "--prune") == 0) {
    char* end = nullptr;
    long days = strtol(argv[3], &end, 10);
    if (!argv[3][0] || *end || days < 1 || days > 36500) return usage();
    prune_days = argv[3];
  } else if (argc != 2) {
    return usage();
  }
  int failed = 0;
  printf("Maintenance: finishing what interrupted commands left.\n");
  fflush(stdout);
  if (season_resume(stdout, stderr) != 0 || admin_resume(stdout, stderr) != 0) ++failed;

  printf("Maintenance: clearing leftovers of ended processes (--check --repair).\n");
  if (call(sysop_check, {"--check", "--repair"}) != 0) ++failed;

  if (hub_is_configured()) {
    int code = call(hub_tools_dispatch, {"--sync", "--quiet"});
    printf("Maintenance: score upload %s (data/interbbs-sync.log).\n", code == 0 ? "ok" : "FAILED");
    if (code != 0) ++failed;
  } else {
    printf("Maintenance: not enrolled with a score hub; no upload.\n");
  }

  if (prune_days) {
    printf("Maintenance: pruning players not seen for %s days.\n", prune_days);
    if (call(sysop_prune, {"--prune", prune_days, "--yes"}) != 0) ++failed;
  }

  if (call(sysop_bulletins, {"--bulletins"}) != 0) ++failed;
  fflush(stdout);
  printf("Maintenance %s.\n", failed ? "done, with problems (see above)" : "done");
  return failed ? 1 : 0;
}
