// Subcommand table, common switches, and each command (see commands.h).
#include "commands.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "api/routes.h"
#include "chat/chat.h"
#include "config.h"
#include "http/server.h"
#include "store/migrations.h"
#include "store/store.h"
#include "sys.h"

namespace {

// One parsed command line, filled by hubd_main before it calls the command. By then positional
// holds between min_args and max_args entries, so a command may index the ones it requires without
// checking.
struct Args {
  HubConfig cfg;
  std::vector<std::string> positional;
  std::map<std::string, std::string> extra;  // command's own switches
  bool yes = false;
  bool help = false;
};

// One row of the table in commands(). The switches in own_switches each take a value and reach the
// command through Args::extra; other switches have to be keys of the hub's configuration. The
// result of run is the process's exit status.
struct Command {
  const char* name;
  const char* usage;  // after the command name
  const char* help;
  int min_args, max_args;
  std::vector<const char*> own_switches;  // with a value
  int (*run)(Args&);
};

// Returns 1 so that a command can report and leave in one statement. Usage errors print for
// themselves and return 2, which lets a script tell a bad command line from a failed operation.
int fail(const std::string& line) {
  fprintf(stderr, "kerluglint-hubd: %s\n", line.c_str());
  return 1;
}

// Opens the database for an operator command: never creates one (a wrong
// --db should not leave an empty league behind), brings the schema up to date.
std::unique_ptr<DbConn> open_db(const HubConfig& cfg, bool create, std::string* why) {
  std::string reason;
  if (!db_url_valid(cfg.db, &reason)) {
    *why = reason;
    return nullptr;
  }
  // The file test applies to "sqlite:" URLs alone (7 is the length of that prefix); with another
  // kind of database, db_connect has to report what is wrong.
  if (!create && cfg.db.rfind("sqlite:", 0) == 0 && !sys_file_exists(cfg.db.substr(7).c_str())) {
    *why = "no database at " + cfg.db.substr(7);
    return nullptr;
  }
  DbError err;
  auto db = db_connect(cfg.db, &err);
  // The order matters: migrate dereferences db, so a failed connect must stop the test first.
  // Because each command opens the database here, even a listing such as boards or who runs the
  // migrations before it reads.
  if (!db || !migrate(*db, &err)) {
    *why = "cannot open the database: " + err.message.substr(0, 120);
    return nullptr;
  }
  return db;
}

// Times are UTC, though the text doesn't say so. The 16 characters of "YYYY-MM-DD HH:MM" match the
// %-16s columns in cmd_boards and cmd_who, so a longer format would push those tables out of line.
// Zero or less stands for a time that was not recorded.
std::string date_text(int64_t ms) {
  if (ms <= 0) return "never";
  time_t t = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

// Runs in a fixed order: settings, descriptor limit, database folder, schema, pool, then the
// listener. The schema is brought up to date on a connection of its own, so the hub takes no
// request before the migrations have succeeded.
int cmd_serve(Args& a) {
  HubSettings settings;
  ServerOptions server;
  std::string why;
  if (!hub_config_apply(a.cfg, &settings, &server, &why)) {
    fprintf(stderr, "kerluglint-hubd: %s\n", why.c_str());
    return 2;
  }
  // Every connection is a descriptor: allow as many as the system lets us,
  // so the connection limit, not the descriptor limit, is what bounds them.
  struct rlimit lim {};
  // Raising the soft limit up to the hard one needs no privilege. If the call fails the hub simply
  // runs on with the limit it had.
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  // A new league's folder is made too (only its last level may be missing).
  if (a.cfg.db.rfind("sqlite:", 0) == 0) {
    std::string path = a.cfg.db.substr(7);
    size_t slash = path.rfind('/');
    // A bare file name has no folder to make, and for "/league.db" the slash is at 0, where the
    // folder is the root. The result is not looked at: if the folder can't be made, open_db fails
    // next and gives the reason.
    if (slash != std::string::npos && slash > 0) sys_make_dir(path.substr(0, slash).c_str());
  }
  auto first = open_db(a.cfg, true, &why);
  if (!first) return fail(why);
  auto pool = db_pool(a.cfg.db);
  // The connection has done its work once the schema is current; closing it here keeps it from
  // staying open beside the pool for as long as the hub serves.
  first.reset();
  HubContext ctx;
  // ctx borrows the pool as a plain pointer. The pool is declared before hub and so is destroyed
  // after it; keep that order if these lines are moved.
  ctx.pool = pool.get();
  ctx.now_ms = system_now_ms;
  ctx.settings = settings;
  HubServer hub;
  if (!hub.start(server, ctx, &why)) return fail("cannot listen on " + a.cfg.listen + ": " + why);
  // The port comes from the running hub and not from the configuration, so the line tells what was
  // really bound.
  fprintf(stderr, "kerluglint-hubd: serving %s on %s:%u (enrollment %s)\n",
          server.tls_cert.empty() ? "http" : "https", server.host.c_str(), hub.port(),
          a.cfg.enroll.c_str());
  hub.run_until_signal();
  pool->close_idle();
  fprintf(stderr, "kerluglint-hubd: stopped\n");
  return 0;
}

int cmd_boards(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  auto boards = store_list_boards(*db, &err);
  std::vector<std::pair<int64_t, int64_t>> players;
  // store_list_boards returns only the list, so err must be tested here: without that, a failed
  // read would look like a league with no boards.
  if (err.kind != DbErrorKind::None || !store_players_per_board(*db, &players, &err))
    return fail("cannot read the boards: " + err.message);
  std::map<int64_t, int64_t> per;
  // Indexed by board id for the table below. A board that the player counts leave out gets 0
  // there, since per[b.id] creates the entry with a zero value.
  for (auto& [id, n] : players) per[id] = n;
  printf("%-20s  %-8s  %-16s  %-16s  %7s  %s\n", "NAME", "STATE", "ENROLLED", "LAST SEEN",
         "PLAYERS", "ADDRESSES");
  for (auto& b : boards) {
    std::string addr;
    if (!b.allow_cidrs.empty()) addr += "allow " + b.allow_cidrs;
    if (!b.block_cidrs.empty()) addr += std::string(addr.empty() ? "" : "; ") + "block " + b.block_cidrs;
    if (addr.empty()) addr = "any";
    printf("%-20s  %-8s  %-16s  %-16s  %7lld  %s\n", b.name.c_str(), b.state.c_str(),
           date_text(b.enrolled_at_ms).c_str(), date_text(b.last_seen_ms).c_str(),
           static_cast<long long>(per[b.id]), addr.c_str());
  }
  return 0;
}

// Shared body of approve, disable and enable. The store's answer is read as in the other commands:
// below 0 is a database error, 0 means no such board, above 0 is success. approve and enable pass
// the same state and differ only in the word printed.
int set_state(Args& a, const char* state, const char* done) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  int r = store_set_state(*db, a.positional[0], state, &err);
  if (r < 0) return fail("the database refused: " + err.message);
  if (r == 0) return fail("no board named " + a.positional[0]);
  printf("%s %s.\n", a.positional[0].c_str(), done);
  return 0;
}
int cmd_approve(Args& a) { return set_state(a, "active", "approved"); }
int cmd_disable(Args& a) { return set_state(a, "disabled", "disabled"); }
int cmd_enable(Args& a) { return set_state(a, "active", "enabled"); }

int cmd_remove(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  int r = store_remove_board(*db, a.positional[0], &err);
  if (r < 0) return fail("the database refused: " + err.message);
  if (r == 0) return fail("no board named " + a.positional[0]);
  printf("%s removed with its scores.\n", a.positional[0].c_str());
  return 0;
}

// The rule for a new board name: 1 to 20 characters of printable ASCII, with no space at either
// end. Quotes and backslashes are refused, so cmd_rename can print the name inside a JSON string
// without escaping it. Bytes above 0x7e fail whether char is signed (they are negative) or
// unsigned.
bool name_ok(const std::string& s) {
  if (s.empty() || s.size() > 20 || s.front() == ' ' || s.back() == ' ') return false;
  for (char c : s)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

int cmd_rename(Args& a) {
  const std::string &from = a.positional[0], &to = a.positional[1];
  if (!name_ok(to)) {
    fprintf(stderr, "kerluglint-hubd: a board name is 1-20 printable characters, no quotes\n");
    return 2;
  }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  int r = store_rename_board(*db, from, to, &err);
  if (r < 0) return fail("the database refused: " + err.message);
  // Zero has two meanings here: a constraint error says the new name is in use, and otherwise the
  // old name was not found. This test must come before the plain one below, or a taken name would
  // be reported as an unknown board.
  if (r == 0 && err.kind == DbErrorKind::Constraint) return fail("the name " + to + " is taken");
  if (r == 0) return fail("no board named " + from);
  printf("%s is now %s; its sysop must set \"bbs\": \"%s\" in hub/sync.json.\n", from.c_str(),
         to.c_str(), to.c_str());
  return 0;
}

// With neither switch it only shows the lists. A switch that was not given stays a null pointer
// all the way to store_set_ips, which keeps "not given" apart from "none", passed on as an empty
// string.
int cmd_ips(Args& a) {
  const std::string* allow = a.extra.count("--allow") ? &a.extra["--allow"] : nullptr;
  const std::string* block = a.extra.count("--block") ? &a.extra["--block"] : nullptr;
  std::vector<Cidr> list;
  std::string bad;
  std::string allow_v, block_v;
  // Both lists are checked before the database is opened, so a bad --block also stops a good
  // --allow from being stored. The pairs hold pointers, which is how writing through out fills
  // allow_v and block_v.
  for (auto [given, out] : {std::pair{allow, &allow_v}, std::pair{block, &block_v}}) {
    if (!given) continue;
    *out = *given == "none" ? "" : *given;
    if (!cidr_list_parse(*out, &list, &bad)) {
      fprintf(stderr, "kerluglint-hubd: not an address range: %s\n", bad.substr(0, 60).c_str());
      return 2;
    }
    out->erase(std::remove(out->begin(), out->end(), ' '), out->end());
  }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  if (allow || block) {
    int r = store_set_ips(*db, a.positional[0], allow ? &allow_v : nullptr,
                          block ? &block_v : nullptr, &err);
    if (r < 0) return fail("the database refused: " + err.message);
    if (r == 0) return fail("no board named " + a.positional[0]);
  }
  // The board is read again after the update, so the line printed shows what the database now
  // holds and not what was typed.
  auto b = store_find_board(*db, a.positional[0], &err);
  if (!b) return fail("no board named " + a.positional[0]);
  printf("%s: allow %s; block %s\n", b->name.c_str(),
         b->allow_cidrs.empty() ? "any" : b->allow_cidrs.c_str(),
         b->block_cidrs.empty() ? "none" : b->block_cidrs.c_str());
  return 0;
}

// "PLAYER@BOARD": the board is what follows the last '@' that names an
// enrolled board (player names may hold '@' too). 2 for a usage error.
int player_on_board(DbConn& db, const std::string& who, std::string* player, BoardRecord* board) {
  DbError err;
  // Tries the shortest board name first: "a@b@c" looks for board "c" with player "a@b", then for
  // "b@c" with player "a". Stopping at position 0 keeps the player's name from being empty and
  // keeps at - 1 from wrapping round.
  for (size_t at = who.rfind('@'); at != std::string::npos && at > 0;
       at = who.rfind('@', at - 1)) {
    auto b = store_find_board(db, who.substr(at + 1), &err);
    if (err.kind != DbErrorKind::None) return fail("the database refused: " + err.message);
    if (!b) continue;
    *player = who.substr(0, at);
    *board = *b;
    return 0;
  }
  // Reached when no split named a board. Without an '@', or with one in front, the form itself is
  // wrong and the status is 2; otherwise the message names what follows the last '@'.
  if (who.find('@') == std::string::npos || who[0] == '@') {
    fprintf(stderr, "kerluglint-hubd: give the player as PLAYER@BOARD\n");
    return 2;
  }
  return fail("no board named " + who.substr(who.rfind('@') + 1));
}

// Uses board.name, as the store returned it, rather than the text typed after the '@'. The
// player's name is not looked up beforehand: a wrong one shows as zero scores removed.
int cmd_remove_player(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  std::string player;
  BoardRecord board;
  if (int r = player_on_board(*db, a.positional[0], &player, &board); r != 0) return r;
  DbError err;
  int64_t removed = 0;
  int r = store_remove_player(*db, board.name, player, &removed, &err);
  if (r < 0) return fail("the database refused: " + err.message);
  if (r == 0) return fail("no scores of " + player + " on " + board.name);
  printf("Removed %lld score(s) of %s on %s.\n", static_cast<long long>(removed),
         player.c_str(), board.name.c_str());
  return 0;
}

int cmd_new_season(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  int64_t season = store_season(*db, &err);
  if (season < 0) return fail("the database refused: " + err.message);
  // Without --yes this is a dry run: it names the season that would end and the one that would
  // start, writes no season, and still exits with 0.
  if (!a.yes) {
    printf("This would end season %lld and start season %lld with empty leaderboards; the "
           "boards stay enrolled and season %lld stays stored. Run again with --yes.\n",
           static_cast<long long>(season), static_cast<long long>(season + 1),
           static_cast<long long>(season));
    return 0;
  }
  // season goes in as the current number and is overwritten by the call, so the line below prints
  // the new one.
  if (!store_new_season(*db, &season, &err)) return fail("the database refused: " + err.message);
  printf("Season %lld started.\n", static_cast<long long>(season));
  return 0;
}

int cmd_backup(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  // Refuses a target that exists, so a mistyped name can't overwrite another file or an earlier
  // backup.
  if (sys_file_exists(a.positional[0].c_str()))
    return fail(a.positional[0] + " exists; give a new file");
  DbError err;
  if (!db->backup_to(a.positional[0], &err)) return fail("backup failed: " + err.message);
  printf("Backed up to %s.\n", a.positional[0].c_str());
  return 0;
}

int cmd_check(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  std::string report;
  // Two different failures: false means the check could not be carried out, while a report that
  // isn't empty means it ran and found damage. Both exit with 1, so a scheduled job can go by the
  // status alone.
  if (!db->integrity_check(&report, &err)) return fail("check failed: " + err.message);
  if (!report.empty()) {
    fputs(report.c_str(), stdout);
    return fail("the database has problems (above)");
  }
  printf("The database is sound (schema version %d).\n", schema_version(*db, &err));
  return 0;
}

// ---- the lobby's moderation -------------------------------------------------------

int cmd_chat(Args& a) {
  const std::string& state = a.positional[1];
  if (state != "on" && state != "off") {
    fprintf(stderr, "kerluglint-hubd: chat BOARD on|off\n");
    return 2;
  }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  auto b = store_find_board(*db, a.positional[0], &err);
  // A null result covers both an unknown board and a failed query; err.kind tells which one to
  // report.
  if (!b) return fail(err.kind == DbErrorKind::None ? "no board named " + a.positional[0]
                                                    : "the database refused: " + err.message);
  if (chat_set_board(*db, b->id, state == "on", system_now_ms(), &err) < 0)
    return fail("the database refused: " + err.message);
  printf("Chat is %s for %s.\n", state.c_str(), b->name.c_str());
  return 0;
}

// The minutes are checked before the database is opened. Only the board has to exist:
// player_on_board does not look the player up, so a mistyped name gets past it.
int cmd_mute(Args& a) {
  char* end = nullptr;
  const long long minutes = strtoll(a.positional[1].c_str(), &end, 10);
  // A year at most: a mute is a cooling-off, removing a board is the remedy
  // for worse.
  if (a.positional[1].empty() || *end || minutes < 1 || minutes > 525600) {
    fprintf(stderr, "kerluglint-hubd: MINUTES is a whole number from 1 to 525600\n");
    return 2;
  }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  std::string player;
  BoardRecord board;
  if (int r = player_on_board(*db, a.positional[0], &player, &board)) return r;
  DbError err;
  // The mute is passed as the moment it ends, not as a length: 10 minutes add 600000 ms to the
  // current time.
  if (chat_mute(*db, board.id, player, system_now_ms() + minutes * 60000, &err) < 0)
    return fail("the database refused: " + err.message);
  printf("%s @ %s is muted for %lld minute%s.\n", player.c_str(), board.name.c_str(), minutes,
         minutes == 1 ? "" : "s");
  return 0;
}

int cmd_unmute(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  std::string player;
  BoardRecord board;
  if (int r = player_on_board(*db, a.positional[0], &player, &board)) return r;
  DbError err;
  const int r = chat_unmute(*db, board.id, player, &err);
  if (r < 0) return fail("the database refused: " + err.message);
  // Zero rows is reported as a failure, so a mistyped player name doesn't pass for a lifted mute.
  if (r == 0) return fail(player + " @ " + board.name + " is not muted");
  printf("%s @ %s may speak again.\n", player.c_str(), board.name.c_str());
  return 0;
}

int cmd_drop_line(Args& a) {
  char* end = nullptr;
  const long long id = strtoll(a.positional[0].c_str(), &end, 10);
  if (a.positional[0].empty() || *end || id < 1) {
    fprintf(stderr, "kerluglint-hubd: ID is a line number (the reply's cursor)\n");
    return 2;
  }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  const int r = chat_drop_line(*db, id, &err);
  if (r < 0) return fail("the database refused: " + err.message);
  if (r == 0) return fail("no line " + a.positional[0]);
  printf("Line %lld is dropped: no door gets it from now on.\n", id);
  return 0;
}

// Empty text passes both checks on purpose, since that is how the message is cleared.
int cmd_motd(Args& a) {
  const std::string& text = a.positional[0];
  // One reply's worth of lines at most, and nothing a terminal would act on.
  if (text.size() > 240) {
    fprintf(stderr, "kerluglint-hubd: the message of the day is at most 240 characters\n");
    return 2;
  }
  for (char c : text)
    if (c < 0x20 || c > 0x7e) {
      fprintf(stderr, "kerluglint-hubd: the message of the day is printable ASCII only\n");
      return 2;
    }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  if (chat_set_motd(*db, text, &err) < 0) return fail("the database refused: " + err.message);
  printf(text.empty() ? "The message of the day is cleared.\n" : "The message of the day is set.\n");
  return 0;
}

// A caller is one row however many sessions are open; the NODES column gives their number. Any
// location other than "chat" is shown as "playing".
int cmd_who(Args& a) {
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  std::vector<ChatWho> who;
  if (!chat_who(*db, system_now_ms(), &who, &err)) return fail("the database refused: " + err.message);
  printf("%-32s  %-20s  %-8s  %5s  %-16s  %s\n", "PLAYER", "BOARD", "WHERE", "NODES", "LAST SEEN",
         "AWAY");
  for (const ChatWho& w : who)
    printf("%-32s  %-20s  %-8s  %5lld  %-16s  %s\n", w.player.c_str(), w.board.c_str(),
           w.location == "chat" ? "lobby" : "playing", static_cast<long long>(w.sessions),
           date_text(w.last_seen_ms).c_str(), w.away.c_str());
  printf("%zu caller%s present.\n", who.size(), who.size() == 1 ? "" : "s");
  return 0;
}

// The file is read and parsed in full before the database is opened, so a bad line leaves the
// stored list as it was. The list is replaced, not added to: a file with nothing but comments
// hands chat_set_words an empty one.
int cmd_words(Args& a) {
  FILE* f = fopen(a.positional[0].c_str(), "rb");
  if (!f) return fail("cannot read " + a.positional[0]);
  std::string text;
  char buf[4096];
  size_t n;
  // A word list is a page or two; a huge file is a mistake, not a list.
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 256 * 1024) text.append(buf, n);
  fclose(f);
  if (text.size() >= 256 * 1024) return fail(a.positional[0] + " is too big for a word list");
  std::vector<std::string> words;
  std::string bad;
  if (!chat_parse_words(text, &words, &bad)) {
    fprintf(stderr, "kerluglint-hubd: %s, %s: a word is 1-40 printable characters\n",
            a.positional[0].c_str(), bad.c_str());
    return 2;
  }
  std::string why;
  auto db = open_db(a.cfg, false, &why);
  if (!db) return fail(why);
  DbError err;
  if (chat_set_words(*db, words, &err) < 0) return fail("the database refused: " + err.message);
  printf("The word list holds %zu word%s.\n", words.size(), words.size() == 1 ? "" : "s");
  return 0;
}

// Built on the first call and kept until the process ends, so hubd_main may hold a pointer to a
// row. The order of the rows is the order in the help, and the two numbers in each are min_args
// and max_args.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"serve", "[--listen HOST:PORT] [--db URL] [--tls-cert F --tls-key F] [--enroll POLICY]",
       "Serve the league (until SIGTERM).", 0, 0, {}, cmd_serve},
      {"boards", "", "List the boards: state, enrolled, last seen, players, address lists.", 0, 0,
       {}, cmd_boards},
      {"approve", "NAME", "Let a board that awaits approval send its scores.", 1, 1, {},
       cmd_approve},
      {"disable", "NAME", "Refuse a board's signed requests (its scores stay).", 1, 1, {},
       cmd_disable},
      {"enable", "NAME", "Accept a disabled board again.", 1, 1, {}, cmd_enable},
      {"remove", "NAME", "Remove a board and its scores; the name is free again.", 1, 1, {},
       cmd_remove},
      {"rename", "OLD NEW", "Rename a board (its sysop then edits hub/sync.json).", 2, 2, {},
       cmd_rename},
      {"ips", "NAME [--allow CIDR,...] [--block CIDR,...]",
       "Show or set a board's address lists (\"none\" clears one).", 1, 1,
       {"--allow", "--block"}, cmd_ips},
      {"remove-player", "PLAYER@BOARD", "Remove every score of one player of one board.", 1, 1,
       {}, cmd_remove_player},
      {"new-season", "[--yes]", "Start a new season; the old one stays stored.", 0, 0, {},
       cmd_new_season},
      {"backup", "FILE", "Copy the database to a new file while the hub serves.", 1, 1, {},
       cmd_backup},
      {"check", "", "Check the database's integrity.", 0, 0, {}, cmd_check},
      {"chat", "BOARD on|off", "Switch the lobby on or off for a board.", 2, 2, {}, cmd_chat},
      {"mute", "PLAYER@BOARD MINUTES", "Keep a caller from speaking in the lobby for a while.",
       2, 2, {}, cmd_mute},
      {"unmute", "PLAYER@BOARD", "Let a muted caller speak again.", 1, 1, {}, cmd_unmute},
      {"drop-line", "ID", "Withdraw a lobby line: no door gets it from now on.", 1, 1, {},
       cmd_drop_line},
      {"motd", "TEXT", "Set the lobby's message of the day (\"\" clears it).", 1, 1, {}, cmd_motd},
      {"who", "", "List the callers present in the lobby.", 0, 0, {}, cmd_who},
      {"words", "FILE", "Replace the lobby's word list (one word a line).", 1, 1, {}, cmd_words},
  };
  return table;
}

void usage_all(FILE* out) {
  fprintf(out, "Usage: kerluglint-hubd COMMAND [ARGS] [--db URL] [--config FILE]\nCommands:\n");
  for (auto& c : commands()) fprintf(out, "  %-14s %s\n", c.name, c.help);
  fprintf(out, "Run kerluglint-hubd COMMAND --help for a command's switches.\n");
}

// The switches listed come from the configuration's own fields, so a new key there shows up here
// by itself. A command's own switches appear only in its usage text and must be written there by
// hand.
void usage_one(const Command& c, FILE* out) {
  fprintf(out, "Usage: kerluglint-hubd %s %s\n%s\n", c.name, c.usage, c.help);
  fprintf(out, "Switches (also keys of the --config file, KEY = VALUE):\n");
  fprintf(out, "  %-24s %s\n", "--config FILE", "read settings from FILE first");
  for (auto& f : hub_config_fields()) {
    std::string sw = std::string("--") + f.key;
    // Keys are spelled with '_' and switches with '-': tls_cert is shown as --tls-cert. hubd_main
    // turns the name back the same way when it reads the switch.
    for (char& ch : sw)
      if (ch == '_') ch = '-';
    fprintf(out, "  %-24s %s\n", (sw + " VALUE").c_str(), f.help);
  }
}

}  // namespace

// Parses the whole command line, then reads the configuration file, then lays the switches over
// it, and runs the command only when the result passes hub_config_apply. Mistakes found on the way
// return 2 before any database is opened.
int hubd_main(int argc, char** argv) {
  // The database holds every board's secret: nothing the hub writes (the
  // database, its journal, a backup) is readable by other accounts.
  mode_t old = umask(0);
  umask(old | 027);
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") ||
      !strcmp(argv[1], "help")) {
    // Help that was asked for goes to stdout with status 0; a bare call is a usage error, so the
    // same text goes to stderr with status 2.
    usage_all(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const Command* cmd = nullptr;
  for (auto& c : commands())
    if (!strcmp(argv[1], c.name)) cmd = &c;
  if (!cmd) {
    fprintf(stderr, "kerluglint-hubd: no command %s\n", argv[1]);
    usage_all(stderr);
    return 2;
  }
  Args a;
  std::string config_file;
  std::vector<std::pair<std::string, std::string>> sets;
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    if (s == "--help" || s == "-h") {
      usage_one(*cmd, stdout);
      return 0;
    }
    // The one switch without a value, and known to new-season alone. For another command it falls
    // through to the code below, which reads it as a switch that takes a value.
    if (s == "--yes" && !strcmp(cmd->name, "new-season")) {
      a.yes = true;
      continue;
    }
    // Accepts "--db=URL" and "--db URL". Without '=' eq is npos, so substr gives the whole word as
    // the name and the next argument is taken as the value, even if it begins with "--". A lone
    // "--" is kept as a positional.
    if (s.rfind("--", 0) == 0 && s.size() > 2) {
      std::string value;
      size_t eq = s.find('=');
      std::string name = s.substr(0, eq);
      if (eq != std::string::npos) {
        value = s.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        fprintf(stderr, "kerluglint-hubd: %s needs a value\n", name.c_str());
        return 2;
      }
      bool own = false;
      for (auto* o : cmd->own_switches)
        if (name == o) own = true;
      // The command's own switches are tried before the configuration's, and don't enter sets.
      // Given twice, the last value stands.
      if (own) {
        a.extra[name] = value;
        continue;
      }
      if (name == "--config") {
        config_file = value;
        continue;
      }
      std::string key = name.substr(2);
      for (char& ch : key)
        if (ch == '-') ch = '_';
      bool known = false;
      for (auto& f : hub_config_fields())
        if (key == f.key) known = true;
      if (!known) {
        fprintf(stderr, "kerluglint-hubd: unknown switch %s (see %s --help)\n", name.c_str(),
                cmd->name);
        return 2;
      }
      // Only collected here, because the configuration file is read after the loop. That way a
      // switch wins over the file wherever --config stands on the line.
      sets.emplace_back(key, value);
      continue;
    }
    a.positional.push_back(s);
  }
  // The commands index positional without looking at its size, so this check has to come before
  // run.
  if (static_cast<int>(a.positional.size()) < cmd->min_args ||
      static_cast<int>(a.positional.size()) > cmd->max_args) {
    usage_one(*cmd, stderr);
    return 2;
  }
  bool db_given = false;
  for (auto& [k, v] : sets)
    if (k == "db") db_given = true;
  // The default file is read only when neither --config nor --db was given. An operator who names
  // a database thus doesn't pick up the other settings of a default file; with an explicit
  // --config both are used, and --db wins.
  if (config_file.empty() && !db_given && sys_file_exists(HUB_DEFAULT_CONFIG))
    config_file = HUB_DEFAULT_CONFIG;
  std::string why;
  if (!config_file.empty() && !hub_config_read_file(config_file, &a.cfg, &why)) {
    fprintf(stderr, "kerluglint-hubd: %s\n", why.c_str());
    return 2;
  }
  // Applied in the order given, so of two equal switches the later one counts.
  for (auto& [k, v] : sets) hub_config_set(&a.cfg, k, v);
  HubSettings check;
  // A trial run into a throwaway HubSettings, with no server options wanted: it makes a bad
  // setting stop every command, not just serve. cmd_serve applies the configuration again to get
  // the values it uses.
  if (!hub_config_apply(a.cfg, &check, nullptr, &why)) {
    fprintf(stderr, "kerluglint-hubd: %s\n", why.c_str());
    return 2;
  }
  return cmd->run(a);
}
