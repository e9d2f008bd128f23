// How long `kerluglint --new-season --yes` takes on a board of many players:
// builds a scratch data/ folder with N records, their score lines and names,
// then times the command itself. Reported, never asserted.
//   bench_season [players] [folder under which the scratch folder is made]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check_local.h"
#include "store.h"
#include "sys.h"
#include "sysop.h"

namespace {

std::chrono::steady_clock::time_point g_start;
int g_last_step = 0;

// The time at each of the run's first steps (intent, locks, archive built,
// archive placed) and at its last (the table cleared, the intent gone).
void mark(int step) {
  g_last_step = step;
  if (step > 4) return;
  static const char* const names[] = {"", "intent", "locks taken", "archive built",
                                      "archive placed"};
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
  printf("  %-16s %6.2f s\n", names[step], s);
}

}  // namespace

int main(int argc, char** argv) {
  int players = argc > 1 ? atoi(argv[1]) : 10000;
  std::string base = argc > 2 ? argv[2] : "/tmp";
  std::string dir = base + "/season-bench-XXXXXX";
  if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
    perror(dir.c_str());
    return 1;
  }
  mkdir("data", 0777);
  mkdir("data/players", 0777);
  std::string table, names;
  for (int i = 0; i < players; ++i) {
    PlayerRecord r;
    record_defaults(&r, ("Player " + std::to_string(i)).c_str());
    r.career = i * 7;
    r.stage = i % 11;
    if (!record_write(r)) {
      fprintf(stderr, "could not write player %d\n", i);
      return 1;
    }
    table += std::string(r.name) + "\t" + std::to_string(r.career) + "\t0\t0\t" +
             std::to_string(r.stage) + "\t0\t0\n";
    names += std::string(r.name) + "\t" + r.name + "\n";
  }
  file_replace("data/scores.tsv", table.c_str(), table.size());
  file_replace("data/names.dat", names.c_str(), names.size());

  char yes[] = "--yes", cmd[] = "--new-season", prog[] = "kerluglint";
  char* args[] = {prog, cmd, yes, nullptr};
  fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  g_start = start;
  sysop_set_seam(mark);
  int code = sysop_tools_dispatch(3, args);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("new season, %d players, in %s: exit %d, %.2f s\n", players, dir.c_str(), code,
         seconds);
  if (chdir("/") == 0) system(("rm -rf '" + dir + "'").c_str());
  return code;
}
