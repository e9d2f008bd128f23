// Shared inside the sysop's kit: one entry per command line tool.
#pragma once

int sysop_help(int argc, char** argv);         // --help, -?
int sysop_players(int argc, char** argv);      // --players [--sort story|daily|gauntlet]
int sysop_rename(int argc, char** argv);       // --rename "Old" "New"
int sysop_delete(int argc, char** argv);       // --delete "Name"
int sysop_check(int argc, char** argv);        // --check [--repair]
int sysop_new_season(int argc, char** argv);   // --new-season --yes
int sysop_bulletins(int argc, char** argv);    // --bulletins
