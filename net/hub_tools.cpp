// The command-line entry of the score hub tools.
#include <csignal>
#include <cstring>

#include "hub_config.h"
#include "hub_tools.h"
#include "sys.h"

namespace {

// What the platform layer finds wrong under data/ (a lock that is not a
// directory) is said like every other event of the run.
void report_to_tool(const char* line) { tool_message("%s\n", line); }

int tool_sync(int argc, char** argv) {
  int code = sync_run(true);
  // No log without an enrollment: a board that never enrolled gets no files.
  if (hub_is_configured()) sync_log_write(code);
  return code;
}

int tool_interbbs_test(int argc, char** argv) { return sync_run(false); }

int tool_enroll(int argc, char** argv) {
  if (argc < 3) {
    tool_message("Usage: kerluglint --enroll \"Your BBS Name\"\n");
    return TOOL_USAGE;
  }
  const char* address = (argc > 3 && strcmp(argv[3], "--quiet") != 0) ? argv[3] : nullptr;
  return enroll(argv[2], address);
}

struct HubTool {
  const char* name;  // the first argument that selects the tool
  int (*run)(int argc, char** argv);
};

const HubTool kHubTools[] = {
    {"--sync", tool_sync},
    {"--interbbs-test", tool_interbbs_test},
    {"--enroll", tool_enroll},
};

}  // namespace

int hub_tools_dispatch(int argc, char** argv) {
  if (argc < 2 || !argv) return -1;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && strcmp(argv[i], "--quiet") == 0) hub_tools_set_quiet(true);
  if (!argv[1]) return -1;
  for (const HubTool& tool : kHubTools) {
    if (strcmp(argv[1], tool.name) != 0) continue;
    // A hub that closes its end while a request is still being written must
    // fail that request, not end the run before it can save its cursor.
    signal(SIGPIPE, SIG_IGN);
    sys_set_reporter(report_to_tool);
    return tool.run(argc, argv);
  }
  return -1;
}
