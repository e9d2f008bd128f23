// The door session from start to exit (see session.h).
//
// DESIGN
// Start-up runs in a fixed order; every exit after the kit has started goes
// through kit_exit and therefore through before_exit_hook. The hook undoes
// only what was done: each of the three flags is set at the moment the thing
// it guards is acquired, so a caller who hangs up at any point leaves no lock
// behind and gets their record saved, and the terminal is restored once.
#include "session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "daily.h"
#include "dialog.h"
#include "extras.h"
#include "extras_wiring.h"
#include "hub_tools.h"
#include "input.h"
#include "kit.h"
#include "lobby.h"
#include "lobby_link.h"
#include "modes.h"
#include "screen.h"
#include "sound_wiring.h"
#include "startup.h"
#include "store.h"
#include "story.h"
#include "sys.h"
#include "sysop.h"
#include "ui.h"
#include "welcome.h"

namespace {

constexpr const char* VERSION = KERLU_VERSION;  // the build's project version
constexpr int FAREWELL_COLORS[6] = {12, 14, 10, 11, 9, 13};

struct Session {
  PlayerRecord record{};
  SessionLock lock{};
  char player_name[64] = "";
  char rewritten_drop_file[64] = "";
  bool terminal_taken = false;
  bool lock_held = false;
  bool record_loaded = false;
};

Session g_session;

// A save that fails (a full disk, a read-only data/) loses this session's
// progress; the sysop should hear of it.
void save_record() {
  if (!record_save(g_session.record))
    kit_log("Could not save the record of \"%s\" (is data/ full or read-only?)",
            g_session.record.name);
}

void before_exit_hook() {
  if (g_session.record_loaded) save_record();
  bulletins_session_end();  // the session's last change, if the throttle held it
  if (g_session.lock_held) session_lock_release(&g_session.lock);
  // Says "leave" to the chat hub, waiting at most 3 s; a caller who is gone
  // (hang-up, time up) gets the door back to the BBS well within the kit's
  // unwind time, so the hub is given 1 s.
  lobby_stop(connection_alive() ? LOBBY_STOP_MS : LOBBY_STOP_LINE_GONE_MS);
  sync_request_now();
  if (g_session.terminal_taken) {
    extras_stop();
    screen_restore();
    g_session.terminal_taken = false;
  }
}

// A door that cannot write its data would lose every game played: the caller
// is told to tell the sysop, and the sysop reads why (stderr, and the sysop
// log when that can be written).
[[noreturn]] void refuse_unsavable(const char* why) {
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) text_copy(cwd, sizeof cwd, ".");
  kit_log("Cannot save games in %s: %s (run the door as an account that may write there, "
          "e.g. one in the folder's group)", cwd, why);
  char shown_cwd[1024 * 4], shown_why[512 * 4];
  text_printable(shown_cwd, sizeof shown_cwd, cwd);
  text_printable(shown_why, sizeof shown_why, why);
  fprintf(stderr, "KerluGLINT: cannot save games in %s: %s\n", shown_cwd, shown_why);
  fflush(stderr);
  static const char* const lines[] = {"KerluGLINT cannot save your game on this board",
                                      "right now. Please tell your sysop."};
  message_box("Cannot save", lines, 2, 12, false, 20000);
  kit_exit(KIT_EXIT_ERROR, false);
}

// A caller whose terminal the BBS reports as plain text may still try.
void refuse_without_ansi() {
  const KitControl& k = kit_control();
  if (k.caller_ansi || k.caller_avatar || k.caller_rip) return;
  kit_send_text(
      "\r\nKerluGLINT needs an ANSI terminal (80x24).\r\n"
      "Press C to try anyway, any other key to go back.\r\n");
  int key = wait_key(INPUT_IDLE_LIMIT_MS);
  if (key == KEY_NONE) kit_exit(KIT_EXIT_IDLE, false);
  if (key != 'C' && key != 'c') kit_exit(0, false);
}

// "Door folder: /opt/kerluglint (data in /var/opt/kerluglint/data)": the
// sysop sees which board a command works on.
void say_door_folder() {
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) text_copy(cwd, sizeof cwd, ".");
  char shown[1024 * 4];
  text_printable(shown, sizeof shown, cwd);
  printf("Door folder: %s", shown);
  const char* joint = " (";
  for (const char* sub : {"data", "hub"}) {
    char here[1100], real[PATH_MAX];
    text_format(here, sizeof here, "%s/%s", cwd, sub);
    if (realpath(sub, real) && strcmp(real, here) != 0) {
      text_printable(shown, sizeof shown, real);
      printf("%s%s/ is %s", joint, sub, shown);
      joint = ", ";
    }
  }
  printf("%s\n", joint[0] == ',' ? ")" : "");
  fflush(stdout);
}

// No tool took the command line: a word with two dashes the door does not
// know is a mistyped command, not a caller's game.
bool refuse_unknown_command(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    KitSwitchKind kind = kit_switch_kind(argv[i]);
    if (kind == KIT_SWITCH_VALUE) {
      i++;
      continue;
    }
    // "--version" with more words after it is no version query, and falls
    // through to the door like any switch the door ignores.
    if (kind == KIT_SWITCH_UNKNOWN && strncmp(argv[i], "--", 2) == 0 &&
        strcmp(argv[i], "--version") != 0) {
      char shown[256];
      text_printable(shown, sizeof shown, argv[i]);
      fprintf(stderr, "kerluglint: unknown command or switch %s; kerluglint --help lists them\n",
              shown);
      return true;
    }
  }
  return false;
}

}  // namespace

void play_farewell() {
  // A caller who hangs up during it is not kept waiting for its end.
  for (int i = 0; i < 14 && connection_alive(); i++) {
    int offset = 6 * i - 77;
    int width = 6 * i;
    screen_clear(ATTR_DEFAULT);
    for (int j = 1; j <= 6; j++) {
      int x = offset + 14 * (j - 1);
      if (x < 1) x = 1;
      int fg = FAREWELL_COLORS[j - 1];
      int bg = FAREWELL_COLORS[(j % 6) + 1 - 1];
      fill_rect(x, 11, width, 1, 223, make_attr(fg, bg));
    }
    put_text_centered(9, "Thank you for bringing back the color.", 15);
    put_text_centered(14, "KerluGLINT \xFA Kerlu Online BBS", 8);
    screen_flush();
    sleep_ms(60);
  }
  if (connection_alive()) sleep_ms(600);
}

int session_main(int argc, char** argv) {
  // --dir and --verbose belong to no tool in particular: taken off first.
  const char* named_dir = nullptr;
  int dir_given = take_word_switch(&argc, argv, "--dir", true, &named_dir);
  int verbose = take_word_switch(&argc, argv, "--verbose", false, nullptr);
  const bool command = argc >= 2 && kit_switch_kind(argv[1]) == KIT_SWITCH_UNKNOWN;
  if (dir_given < 0 || verbose < 0) {
    fputs("Usage: kerluglint --dir <door folder> <command or door switches>\n", stderr);
    return 2;
  }
  if (dir_given) {
    if (!move_to_named_dir(argc, argv, named_dir)) {
      char shown[1024];
      text_printable(shown, sizeof shown, named_dir);
      fprintf(stderr, "kerluglint: cannot use the door folder %s: %s\n", shown, strerror(errno));
      return command ? 1 : KIT_EXIT_ERROR;
    }
  } else {
    move_to_program_dir(argc, argv);
  }
  // Everything the door and its tools create is shared by the BBS's user and
  // the door's group and closed to everybody else, whatever mask the BBS
  // starts it with: directories 0770, files 0660. Under a set-group-ID door
  // directory the group is the door's own, so every account in it (the BBS,
  // the sysop's maintenance runs) can write, and nobody outside it can.
  umask(007);
  mkdir("data", 0770);
  if (verbose) {
    if (!command) {
      fputs("kerluglint: --verbose goes with the sysop's commands (kerluglint --help lists "
            "them)\n", stderr);
      return 2;
    }
    say_door_folder();
  }

  if (argc == 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
    printf("KerluGLINT v%s\n", VERSION);
    return 0;
  }

  // The sysop's tools claim their command lines; none starts the door kit.
  using ToolDispatch = int (*)(int argc, char** argv);
  static constexpr ToolDispatch TOOLS[] = {hub_tools_dispatch, lobby_selftest,
                                           daily_board_dispatch, sysop_tools_dispatch};
  for (ToolDispatch tool : TOOLS) {
    int tool_exit = tool(argc, argv);
    if (tool_exit >= 0) return tool_exit;
  }
  if (refuse_unknown_command(argc, argv)) return 2;
  hub_tools_set_quiet(true);

  int drop_at = find_drop_file_arg(argc, argv);
  char original_drop[1024] = "";
  if (drop_at > 0) snprintf(original_drop, sizeof original_drop, "%s", argv[drop_at]);
  prepare_door32_drop_file(argc, argv, g_session.rewritten_drop_file);
  if (g_session.rewritten_drop_file[0]) kit_set_drop_file_origin(original_drop);
  od_parse_cmd_line_cons(argc, argv);

  KitControl& k = kit_control();
  k.option_flags |= KIT_OPT_KEEP_LINE_SPEED | KIT_OPT_NO_LOCAL_LOGIN;
  snprintf(k.program_name, sizeof k.program_name, "KerluGLINT");
  kit_start();
  if (g_session.rewritten_drop_file[0]) remove(g_session.rewritten_drop_file);

  k.inactivity_seconds = 0;
  k.page_pausing = false;
  k.inactivity_suspended = true;
  k.emulation_pass_through = true;
  kit_set_status_line(KIT_STATUS_NONE);
  k.before_exit = before_exit_hook;
  bulletins_session_start();
  game_set_news_log([](const char* line) { kit_log("%s", line); });

  refuse_without_ansi();

  screen_take_over();
  g_session.terminal_taken = true;
  term_probe();
  char data_problem[512];
  if (!store_data_usable(true, data_problem, sizeof data_problem)) refuse_unsavable(data_problem);

  season_door_gate();
  NameChoiceHost host = name_choice_store_host("KerluGLINT");
  NameChoiceCaller caller{k.caller_real_name, k.caller_alias, k.caller_user_number};
  name_choose(host, &welcome_screen_ui(), caller, g_session.player_name,
              sizeof g_session.player_name);
  if (!connection_alive()) kit_exit(0, false);

  if (ban_listed(g_session.player_name)) {
    static const char* const lines[] = {"Your sysop has closed KerluGLINT to this name.",
                                        "Returning you to the BBS."};
    message_box("Not today", lines, 2, 12, false, 20000);
    kit_exit(0, false);
  }
  session_lock_set_node(k.node);
  if (!session_lock_take(&g_session.lock, g_session.player_name)) {
    // Only a lock that is there is another node's game; one that could not
    // be made is a folder the door cannot write.
    char lock_dir[STORE_PATH_SIZE];
    FileStatus st;
    if (!record_path(g_session.player_name, "lock", lock_dir, sizeof lock_dir) ||
        !sys_lstat(lock_dir, &st)) {
      refuse_unsavable("data/players: the player's lock cannot be made there");
    }
    static const char* const lines[] = {"You're already playing KerluGLINT on another node.",
                                        "Finish that game first, then come back!"};
    message_box("One at a time", lines, 2, 12, false, 20000);
    kit_exit(0, false);
  }
  g_session.lock_held = true;
  record_load(&g_session.record, g_session.player_name);
  extras_take_preferences(g_session.record);
  g_session.record_loaded = true;
  extras_start();
  ticker_set_preference(&g_session.record.pref_ticker);
  save_record();
  sync_request_now();
  UiServices services;
  extras_wire(services);
  sound_install(services);
  modes_install(services);
  lobby_link_install(services);
  ui_set_services(services);
  lobby_start(g_session.player_name);

  const bool idle = title_run(g_session.record);

  if (connection_alive()) play_farewell();
  // An idle caller's session ends with the inactivity errorlevel, so the
  // BBS (and the sysop's log) can tell it from a caller who chose to leave.
  kit_exit(idle ? KIT_EXIT_IDLE : KIT_EXIT_NORMAL, false);
}
