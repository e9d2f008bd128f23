// `kerluglint --prune DAYS [--yes]`: the players not seen for DAYS days or
// more. Without --yes it lists them and changes nothing; with it each goes
// the way --delete takes a player (record, score line and name choices,
// under their lock, crash-safe), and a player in the door right now is left.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin_local.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

constexpr long MAX_DAYS = 36500;
constexpr int64_t DAY_SECONDS = 86400;

struct Idle {
  std::string name;
  int64_t days;
};

struct Scan {
  int64_t now;
  int64_t days;
  std::vector<Idle> idle;
};

bool note_idle(const PlayerRecord& r, const char* path, void* ctx) {
  auto* scan = static_cast<Scan*>(ctx);
  char own[STORE_PATH_SIZE];
  // Only records the game itself would find: others are --check's to report.
  if (!r.name[0] || !record_path(r.name, "ply", own, sizeof own) || strcmp(own, path) != 0)
    return true;
  int64_t seen = static_cast<int64_t>(static_cast<uint32_t>(r.last_seen));
  int64_t days = (scan->now - seen) / DAY_SECONDS;
  if (days >= scan->days) scan->idle.push_back({r.name, days});
  return true;
}

int usage(FILE* err) {
  fputs("Usage: kerluglint --prune DAYS [--yes]   (DAYS from 1 to 36500)\n", err);
  return 2;
}

}  // namespace

int admin_prune(int argc, char** argv, FILE* out, FILE* err) {
  if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "--yes") != 0)) return usage(err);
  char* end = nullptr;
  long days = strtol(argv[2], &end, 10);
  if (!argv[2][0] || *end || days < 1 || days > MAX_DAYS) return usage(err);
  bool yes = argc == 4;

  Scan scan{sys_now(), days, {}};
  record_list(note_idle, &scan);
  if (scan.idle.empty()) {
    fprintf(out, "No player has been away for %ld days or more.\n", days);
    return 0;
  }
  if (!yes) {
    for (const Idle& p : scan.idle) {
      char shown[ADMIN_SHOWN_SIZE];
      admin_shown_name(p.name.c_str(), shown, sizeof shown);
      fprintf(out, "  %-40s last seen %lld days ago\n", shown, static_cast<long long>(p.days));
    }
    fprintf(out, "kerluglint --prune %ld --yes would delete these %zu player(s): record, score "
                 "line and name choices. Nothing was changed.\n",
            days, scan.idle.size());
    return 0;
  }
  int deleted = 0, left = 0;
  for (const Idle& p : scan.idle) {
    std::string program = "kerluglint", cmd = "--delete", name = p.name;
    char* args[] = {program.data(), cmd.data(), name.data(), nullptr};
    if (admin_delete(3, args, out, err) == 0) {
      ++deleted;
    } else {
      ++left;
    }
  }
  fprintf(out, "Pruned %d player(s) not seen for %ld days or more%s.\n", deleted, days,
          left ? (", " + std::to_string(left) + " left (see above)").c_str() : "");
  return left ? 1 : 0;
}

int sysop_prune(int argc, char** argv) { return admin_prune(argc, argv, stdout, stderr); }
