// Shared inside the sysop's kit: one entry per command line tool.
#pragma once

#include <cstdint>
#include <string>

int sysop_help(int argc, char** argv);         // --help, -?
int sysop_players(int argc, char** argv);      // --players [--sort ...] [--tsv|--json] ...
int sysop_rename(int argc, char** argv);       // --rename "Old" "New"
int sysop_delete(int argc, char** argv);       // --delete "Name"
int sysop_check(int argc, char** argv);        // --check [--repair]
int sysop_new_season(int argc, char** argv);   // --new-season --yes
int sysop_bulletins(int argc, char** argv);    // --bulletins
int sysop_who(int argc, char** argv);          // --who
int sysop_player(int argc, char** argv);       // --player "Name"
int sysop_set(int argc, char** argv);          // --set "Name" FIELD=VALUE...
int sysop_reset(int argc, char** argv);        // --reset "Name"
int sysop_ban(int argc, char** argv);          // --ban "Name", --unban "Name"
int sysop_prune(int argc, char** argv);        // --prune DAYS [--yes]
int sysop_maintain(int argc, char** argv);     // --maintain [--prune DAYS]

// Writes data/bulletins/news.{ans,asc} (today, UTC) and
// news-yesterday.{ans,asc} from the records and the sysop log. False, with
// `problem` set, when they cannot be written.
bool news_write(int64_t now, std::string* problem);

// After a command changed the score table (a player renamed or deleted, a new
// season): the score bulletins are rewritten at once. A bulletin that cannot
// be written is one line on stderr; the command's result stands.
void bulletins_after_tool();
