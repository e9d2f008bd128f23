// The kit's command line, start-up and sysop log.
//
// Switches follow the classic door kits: "-" or "/" (or "--"), any case, the
// value in the next argument. kit_start chooses the transport (command line
// first, then the drop file), reads the caller from the drop file, sets the
// time limit and writes the session's first log line.
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "dropfile.h"
#include "kit_local.h"
#include "sys.h"
#include "transport.h"

namespace {

struct KitOptions {
  char drop_arg[1024] = "";
  bool local = false;
  int node = -1;
  int socket_fd = -1;
  bool socket_given = false;
  char connect_to[256] = "";
  int64_t time_left_min = -1;
  int64_t max_time_min = -1;
  char user_name[64] = "";
  int telnet = -1;  // -1: the transport's default
  int utf8 = -1;    // -1: UTF-8 only on a local UTF-8 terminal
  char log_path[1024] = "data/door.log";
  char drop_origin[1024] = "";
  int64_t bps = -1;  // -1: the drop file's speed decides
};

// Telnet BBSes write 38400 or more into the drop file for every caller; a
// lower speed is a modem's real connection and worth pacing the output to.
constexpr uint32_t MODEM_SPEED_LIMIT = 38400;

KitOptions g_opt;

enum OptId {
  OPT_DROPFILE, OPT_NODE, OPT_LOCAL, OPT_SOCKET, OPT_CONNECT, OPT_TIMELEFT, OPT_MAXTIME,
  OPT_USERNAME, OPT_TELNET, OPT_NOTELNET, OPT_UTF8, OPT_CP437, OPT_LOG, OPT_BPS, OPT_HELP,
  OPT_IGNORED_VALUE, OPT_IGNORED,
};

struct OptDef {
  const char* names;  // '|'-separated, without the leading "-"
  OptId id;
  bool takes_value;
};

// Every switch the kit knows; DOS-era ones are accepted and ignored so that
// command lines copied from other doors still work.
const OptDef OPTIONS[] = {
    {"D|DROPFILE", OPT_DROPFILE, true},
    {"N|NODE", OPT_NODE, true},
    {"L|LOCAL", OPT_LOCAL, false},
    {"SOCKET|HANDLE|H", OPT_SOCKET, true},
    {"CONNECT", OPT_CONNECT, true},
    {"TIMELEFT|T", OPT_TIMELEFT, true},
    {"MAXTIME", OPT_MAXTIME, true},
    {"USERNAME|U", OPT_USERNAME, true},
    {"TELNET", OPT_TELNET, false},
    {"NOTELNET", OPT_NOTELNET, false},
    {"UTF8|CP437UTF8", OPT_UTF8, false},
    {"CP437", OPT_CP437, false},
    {"LOG", OPT_LOG, true},
    {"BPS", OPT_BPS, true},
    {"?|HELP", OPT_HELP, false},  // and "-H" without a number (kit_help_switch)
    {"B|BAUD|P|PORT|C|CONFIG|CONFIGFILE|CFGFILE|CFG|SECURITY|LOCATION|BBSNAME|G|GRAPHICS|"
     "ADDRESS|IRQ",
     OPT_IGNORED_VALUE, true},
    {"SILENT|NOFOSSIL|NOFIFO|QUIET", OPT_IGNORED, false},
};

const char HELP[] =
    "KerluGLINT door - switches (\"-\" or \"/\", any case):\n"
    "  -D <file|dir>     drop file (door32.sys, door.sys, dorinfoN.def, chain.txt,\n"
    "                    exitinfo.bbs, sfdoors.dat, callinfo.bbs) or its folder\n"
    "  -N <node>         node number\n"
    "  -L                local game on this terminal, no drop file\n"
    "  -SOCKET <fd>      use this inherited socket descriptor for the caller\n"
    "  -CONNECT <h:p>    connect back to the BBS at host:port\n"
    "  -TIMELEFT <min>   minutes left (replaces the drop file's)\n"
    "  -MAXTIME <min>    at most this many minutes in the door\n"
    "  -USERNAME <name>  caller name for a local game\n"
    "  -TELNET/-NOTELNET handle telnet commands on the connection (default: on for sockets)\n"
    "  -UTF8 / -CP437    send UTF-8 or raw CP437 (default: CP437; UTF-8 locally on a UTF-8 tty)\n"
    "  -LOG <file>       sysop log file (default data/door.log)\n"
    "  -BPS <rate>       the caller's real line speed in bits/s: animation frames\n"
    "                    are dropped so output never queues up on the line (0: off)\n"
    "Exit codes: 0 normal, 1 carrier lost, 2 error, 3 time used up, 4 inactivity.\n";

bool name_matches(const char* names, const char* word) {
  const char* p = names;
  size_t n = strlen(word);
  while (*p) {
    const char* bar = strchr(p, '|');
    size_t len = bar ? (size_t)(bar - p) : strlen(p);
    if (len == n && strncasecmp(p, word, n) == 0) return true;
    if (!bar) break;
    p = bar + 1;
  }
  return false;
}

bool parse_int(const char* s, int64_t* v) {
  char* end = nullptr;
  errno = 0;
  long long x = strtoll(s, &end, 10);
  if (errno || end == s || *end) return false;
  *v = x;
  return true;
}

[[noreturn]] void fail(const char* message) {
  // A prepared copy of the drop file is the entry's to remove once the kit
  // has read it; when the kit ends the process here it removes it itself.
  if (g_opt.drop_origin[0] && g_opt.drop_arg[0]) remove(g_opt.drop_arg);
  kit_log_write(message);
  char clean[2048];
  text_printable(clean, sizeof clean, message);
  fprintf(stderr, "KerluGLINT: %s\n", clean);
  fflush(stderr);
  _exit(KIT_EXIT_ERROR);
}

void login_name(char* out, size_t size) {
  const char* name = nullptr;
  if (passwd* pw = getpwuid(getuid())) name = pw->pw_name;
  if (!name || !*name) name = getenv("USER");
  snprintf(out, size, "%s", name && *name ? name : "Sysop");
}

}  // namespace

KitSwitchKind kit_switch_kind(const char* a) {
  if (!a || (a[0] != '-' && a[0] != '/')) return KIT_SWITCH_UNKNOWN;
  const char* word = a + 1;
  if (a[0] == '-' && *word == '-') word++;
  for (const OptDef& d : OPTIONS)
    if (name_matches(d.names, word)) return d.takes_value ? KIT_SWITCH_VALUE : KIT_SWITCH_FLAG;
  return KIT_SWITCH_UNKNOWN;
}

bool kit_help_switch(const char* a, const char* next) {
  if (!a || (a[0] != '-' && a[0] != '/')) return false;
  const char* word = a + 1;
  if (a[0] == '-' && *word == '-') word++;
  if (strcasecmp(word, "H") != 0) return false;
  int64_t fd = 0;
  return !next || !parse_int(next, &fd);
}

void kit_set_drop_file_origin(const char* path) {
  snprintf(g_opt.drop_origin, sizeof g_opt.drop_origin, "%s", path ? path : "");
}

void od_parse_cmd_line_cons(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-' && a[0] != '/') {
      kit_log("Ignoring command-line word \"%.60s\"", a);
      continue;
    }
    const char* word = a + 1;
    if (*word == '-') word++;
    const OptDef* def = nullptr;
    for (const OptDef& d : OPTIONS)
      if (name_matches(d.names, word)) def = &d;
    if (kit_help_switch(a, i + 1 < argc ? argv[i + 1] : nullptr)) {
      fputs(HELP, stdout);
      fflush(stdout);
      _exit(0);
    }
    if (!def) {
      kit_log("Ignoring unknown switch %.60s", a);
      continue;
    }
    const char* value = nullptr;
    if (def->takes_value) {
      if (i + 1 >= argc) {
        char msg[128];
        snprintf(msg, sizeof msg, "Switch %.40s needs a value", a);
        fail(msg);
      }
      value = argv[++i];
    }
    int64_t v = 0;
    switch (def->id) {
      case OPT_DROPFILE: snprintf(g_opt.drop_arg, sizeof g_opt.drop_arg, "%s", value); break;
      case OPT_NODE:
        if (!parse_int(value, &v) || v < 1 || v > 65535) fail("Switch -N needs a node number");
        g_opt.node = (int)v;
        break;
      case OPT_LOCAL: g_opt.local = true; break;
      case OPT_SOCKET:
        if (!parse_int(value, &v) || v < 0 || v > 65535) fail("Switch -SOCKET needs a descriptor number");
        g_opt.socket_fd = (int)v;
        g_opt.socket_given = true;
        break;
      case OPT_CONNECT: snprintf(g_opt.connect_to, sizeof g_opt.connect_to, "%s", value); break;
      case OPT_TIMELEFT:
        if (!parse_int(value, &v) || v < 0) fail("Switch -TIMELEFT needs minutes");
        g_opt.time_left_min = v;
        break;
      case OPT_MAXTIME:
        if (!parse_int(value, &v) || v < 0) fail("Switch -MAXTIME needs minutes");
        g_opt.max_time_min = v;
        break;
      case OPT_USERNAME: snprintf(g_opt.user_name, sizeof g_opt.user_name, "%s", value); break;
      case OPT_TELNET: g_opt.telnet = 1; break;
      case OPT_NOTELNET: g_opt.telnet = 0; break;
      case OPT_UTF8: g_opt.utf8 = 1; break;
      case OPT_CP437: g_opt.utf8 = 0; break;
      case OPT_LOG: snprintf(g_opt.log_path, sizeof g_opt.log_path, "%s", value); break;
      case OPT_BPS:
        if (!parse_int(value, &v) || v < 0 || v > 100000000)
          fail("Switch -BPS needs a line speed in bits per second");
        g_opt.bps = v;
        break;
      case OPT_HELP:
        fputs(HELP, stdout);
        fflush(stdout);
        _exit(0);
      case OPT_IGNORED_VALUE:
      case OPT_IGNORED: break;
    }
  }
}

void kit_start() {
  KitControl& k = kit_control();
  transport_install_signals();
  // What the platform layer finds wrong under data/ goes to the sysop log.
  sys_set_reporter(kit_log_write);

  int env_node = 0;
  if (const char* s = getenv("SBBSNNUM")) env_node = atoi(s);
  if (!env_node) {
    if (const char* s = getenv("TASK")) env_node = atoi(s);
  }

  DropInfo drop;
  char error[1400];
  bool have_drop = false;
  if (!g_opt.local) {
    if (!g_opt.drop_arg[0])
      fail("No drop file given: start the door with -D <drop file or its folder>, or -L for a "
           "local game");
    int hint = g_opt.node > 0 ? g_opt.node : env_node;
    if (!drop_file_read(g_opt.drop_arg, hint, &drop, error, sizeof error)) {
      if (g_opt.drop_origin[0]) {
        char msg[2600];
        snprintf(msg, sizeof msg, "%s (read from the local copy of %s)", error,
                 g_opt.drop_origin);
        fail(msg);
      }
      fail(error);
    }
    if (g_opt.drop_origin[0]) snprintf(drop.path, sizeof drop.path, "%s", g_opt.drop_origin);
    have_drop = true;
  }

  TransportSetup setup;
  if (g_opt.connect_to[0]) {
    setup.kind = TRANSPORT_CONNECT;
    setup.connect_to = g_opt.connect_to;
  } else if (g_opt.socket_given) {
    setup.kind = TRANSPORT_SOCKET;
    setup.socket_fd = g_opt.socket_fd;
  } else if (have_drop && drop.kind == DROP_DOOR32 && drop.comm_type == 2 && drop.handle >= 0) {
    // Mystic on Linux writes handle 0 for a door that really runs on stdio.
    struct stat st;
    bool stdio_zero = drop.handle == 0 && fstat(0, &st) == 0 && !S_ISSOCK(st.st_mode);
    if (stdio_zero) {
      setup.kind = TRANSPORT_STDIO;
    } else {
      setup.kind = TRANSPORT_SOCKET;
      setup.socket_fd = drop.handle;
    }
  }
  setup.telnet = g_opt.telnet >= 0 ? g_opt.telnet == 1 : setup.kind != TRANSPORT_STDIO;
  setup.utf8 = g_opt.utf8 >= 0 ? g_opt.utf8 == 1 : (g_opt.local && transport_locale_is_utf8());
  k.output_utf8 = setup.utf8;
  if (!transport_open(setup, error, sizeof error)) {
    char msg[1500];
    snprintf(msg, sizeof msg, "%s%s%s", error, have_drop ? " (drop file " : "",
             have_drop ? drop.path : "");
    if (have_drop) strncat(msg, ")", sizeof msg - strlen(msg) - 1);
    fail(msg);
  }

  if (have_drop) {
    snprintf(k.caller_real_name, sizeof k.caller_real_name, "%s", drop.real_name);
    snprintf(k.caller_alias, sizeof k.caller_alias, "%s", drop.alias);
    k.caller_user_number = drop.user_number;
    k.caller_ansi = drop.ansi;
    k.caller_avatar = drop.avatar;
    k.caller_rip = drop.rip;
    k.line_speed = drop.line_speed;
    k.node = drop.node > 0 ? drop.node : 1;
  } else {
    char name[64];
    if (g_opt.user_name[0])
      snprintf(name, sizeof name, "%s", g_opt.user_name);
    else
      login_name(name, sizeof name);
    snprintf(k.caller_real_name, sizeof k.caller_real_name, "%s", name);
    snprintf(k.caller_alias, sizeof k.caller_alias, "%s", name);
    k.caller_ansi = 1;
    k.line_speed = 0;
    k.local_console = true;
    k.node = 1;
  }
  if (env_node > 0) k.node = env_node;
  if (g_opt.node > 0) k.node = g_opt.node;

  // Output is paced by the kernel's queue where it shows the line; a budget
  // at a known speed covers pipes and modems, whose queue sits elsewhere.
  if (g_opt.bps >= 0)
    k.pace_bps = (uint32_t)g_opt.bps;
  else if (k.line_speed && (!transport_sees_line_queue() || k.line_speed < MODEM_SPEED_LIMIT))
    k.pace_bps = k.line_speed;

  int64_t seconds = have_drop ? drop.seconds_left : -1;
  if (g_opt.time_left_min >= 0) seconds = g_opt.time_left_min * 60;
  if (g_opt.max_time_min >= 0 && (seconds < 0 || seconds > g_opt.max_time_min * 60))
    seconds = g_opt.max_time_min * 60;
  k.time_limit_seconds = seconds > 0 ? seconds : 0;
  if (seconds == 0) k.time_limit_seconds = 1;  // no time left at all: leave at once
  k.start_ms = kit_now_ms();

  kit_log("Session start: %s, caller \"%s\" (alias \"%s\"), %s, via %s, %s", k.program_name,
          k.caller_real_name, k.caller_alias, have_drop ? drop.path : "local mode",
          transport_describe(),
          k.time_limit_seconds ? "time limited" : "no time limit");
  if (k.time_limit_seconds)
    kit_log("Time left: %lld seconds", (long long)k.time_limit_seconds);
  if (k.pace_bps) kit_log("Output paced to %u bps", (unsigned)k.pace_bps);
}

const char* kit_log_path() { return g_opt.log_path; }

void kit_log_as(const char* path, int node) {
  if (path && *path) snprintf(g_opt.log_path, sizeof g_opt.log_path, "%s", path);
  if (node > 0) kit_control().node = node;
}

void kit_log_write(const char* line) {
  // A link planted in the log's place is not followed.
  int fd = sys_open_plain(g_opt.log_path, O_WRONLY | O_APPEND | O_CREAT, true, 0666);
  if (fd < 0) return;
  // The log is plain text: names, file names and everything else that came
  // from outside lose their control bytes (shown as \xNN), so reading the log
  // in a terminal can never clear, retitle or overwrite anything.
  char clean[700];
  text_printable(clean, sizeof clean, line);
  time_t now = time(nullptr);
  tm t;
  gmtime_r(&now, &t);
  char buf[768];
  int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d node %d pid %d: %s\n",
                   t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   kit_control().node, (int)getpid(), clean);
  if (n > (int)sizeof buf - 1) {
    n = (int)sizeof buf - 1;
    buf[n - 1] = '\n';
  }
  // One write per line with O_APPEND keeps lines from several nodes whole.
  (void)!write(fd, buf, (size_t)n);
  close(fd);
}
