// `kerluglint --help` and `kerluglint -?`: every switch of the door and every
// command of the sysop's tools, one line each, on standard output. The manual
// page (kerluglint(6)) says the same at length.
#include <cstdio>

#include "sysop_local.h"

namespace {

// Answers a request for help with one fixed text, written in a single call and independent of the
// arguments and the data folder. The compiler joins the adjacent literals into one string, so
// KERLU_VERSION must itself be a string literal; it is pasted in twice, in the title and in the
// --version row. Nothing here is built from the dispatch table, so a command added, renamed or
// dropped there needs its row changed here by hand, and so do changed exit codes. Columns are
// padded with spaces: an escaped quote takes two characters in the source but one on screen, so
// rows holding quotes look shifted here yet line up when printed.
constexpr const char HELP_TEXT[] =
    "KerluGLINT v" KERLU_VERSION " - a gem-matching battle door for Linux BBSes\n"
    "\n"
    "Usage: kerluglint -D <drop file> [switches]  a caller's game, the BBS starts it\n"
    "       kerluglint -L [switches]              a local game on this terminal\n"
    "       kerluglint <command>                  one of the sysop's commands below\n"
    "\n"
    "Door switches (\"-\", \"/\" or \"--\", any case; a value is the next argument):\n"
    "  -D, -DROPFILE <path>      the drop file (door32.sys, DOOR.SYS...) or folder\n"
    "  -N, -NODE <n>             node (else the drop file's, $SBBSNNUM or $TASK)\n"
    "  -L, -LOCAL                local game on this terminal, no drop file\n"
    "  -SOCKET, -HANDLE, -H <fd> the caller's socket descriptor (-H alone: help)\n"
    "  -CONNECT <host:port>      connect back to the BBS and talk over that socket\n"
    "  -TIMELEFT, -T <min>       minutes left, replacing the drop file's\n"
    "  -MAXTIME <min>            at most this many minutes in the door\n"
    "  -USERNAME, -U <name>      the player's name in a local game\n"
    "  -TELNET                   handle telnet commands (default for sockets)\n"
    "  -NOTELNET                 no telnet handling (default for standard I/O)\n"
    "  -UTF8, -CP437UTF8         send UTF-8 instead of raw code page 437\n"
    "  -CP437                    send raw code page 437 (the default)\n"
    "  -LOG <file>               the sysop log (default data/door.log)\n"
    "  -BPS <rate>               pace output to this line speed in bits/s (0: off)\n"
    "  -B -BAUD -P -PORT -C -CONFIG -CONFIGFILE -CFGFILE -CFG -SECURITY -LOCATION\n"
    "  -BBSNAME -G -GRAPHICS -ADDRESS -IRQ (with a value), -SILENT -NOFOSSIL\n"
    "  -NOFIFO -QUIET (without): older doors' switches, accepted and ignored\n"
    "\n"
    "Sysop commands (run them as the BBS's user; the door's folder is found):\n"
    "  --dir <folder>                        before any command: the door's folder\n"
    "  --verbose                             with any command: name the folder first\n"
    "  --version, -V                         print \"KerluGLINT v" KERLU_VERSION "\"\n"
    "  --help, -?, -h, -HELP                 this text\n"
    "  --enroll \"BBS Name\" [hub-address]     join the score network (hub/sync.json)\n"
    "  --sync [--quiet]                      upload the queued scores, fetch boards\n"
    "  --interbbs-test [--quiet]             fetch the leaderboards only (link test)\n"
    "  --chat-test \"Player Name\" [message]   one exchange with the chat lobby\n"
    "  --daily-board [YYYYMMDD]              a day's Daily Glint twist, seed, board\n"
    "  --players [--sort story|daily|gauntlet]  a table of every player\n"
    "    [--tsv|--json] [--name TEXT] [--season YYYY-MM-DD]  for scripts; archives\n"
    "  --who                                 who is in the door now, on which node\n"
    "  --player \"Name\"                      one player's record, every field\n"
    "  --set \"Name\" FIELD=VALUE...           change fields (not while they play)\n"
    "  --reset \"Name\"                       start one player afresh, name kept\n"
    "  --ban \"Name\", --unban \"Name\"         turn a name away (data/bans.txt)\n"
    "  --prune DAYS [--yes]                  list the players idle DAYS days; remove\n"
    "  --maintain                            the nightly round (cron); --prune DAYS\n"
    "  --rename \"Old\" \"New\"                  rename a player who is not playing\n"
    "  --delete \"Name\"                       delete a player who is not playing\n"
    "  --check [--repair]                    check data/ and hub/, repair the stale\n"
    "  --new-season --yes                    archive data/, start everyone afresh\n"
    "                                        (no --yes: only says what, exit 3)\n"
    "  --bulletins [--quiet]                 write the bulletins and the daily news\n"
    "\n"
    "Exit codes: the door 0 normal, 1 carrier lost, 2 error (also: data/ cannot be\n"
    "written), 3 time used up, 4 inactivity; the commands 0 done, 1 failed,\n"
    "2 usage error (an unknown --word too), 3 a --new-season dry run.\n"
    "The manual page kerluglint(6) says more.\n";

}  // namespace

// Anything after the switch is ignored: whoever asks for help gets it.
int sysop_help(int, char**) {
  // The text goes out through fputs, not as a printf format, so a percent sign added to it would
  // print as it stands. fputs may only fill the buffer of stdout, and a full disk behind a
  // redirect can then show up no earlier than the flush; without that second test the command
  // could report success for text that never arrived. The tests differ because fputs signals
  // failure with EOF and fflush with any nonzero result. If fputs fails, the flush is skipped and
  // the result is 1 either way.
  if (fputs(HELP_TEXT, stdout) == EOF || fflush(stdout) != 0) return 1;
  // The dispatcher hands this value on unchanged, and keeps -1 for arguments that select no
  // command, so help must return 0 or a positive code. It calls help before the check of the data
  // folder, which is why the text can be read even where that folder is absent or unreadable.
  return 0;
}
