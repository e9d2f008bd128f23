// Shared by the sysop's player commands: --players, --rename and --delete.
//
// DESIGN
// Each command is a function of its arguments and two streams, so the tests
// read exactly what the sysop would see. Names come from callers and from
// files: nothing of a name reaches the sysop's terminal as a control byte
// (every byte outside printable ASCII is shown as "\xNN", and a sysop may
// type that form back to name the player).
#pragma once

#include <cstddef>
#include <cstdio>

#include "store.h"

int admin_players(int argc, char** argv, FILE* out, FILE* err);
int admin_rename(int argc, char** argv, FILE* out, FILE* err);
int admin_delete(int argc, char** argv, FILE* out, FILE* err);
int admin_who(int argc, char** argv, FILE* out, FILE* err);
int admin_player(int argc, char** argv, FILE* out, FILE* err);
int admin_set(int argc, char** argv, FILE* out, FILE* err);
int admin_reset(int argc, char** argv, FILE* out, FILE* err);
int admin_ban(int argc, char** argv, FILE* out, FILE* err);  // --ban and --unban
int admin_prune(int argc, char** argv, FILE* out, FILE* err);

// The orders of the player table.
enum AdminSort : int { ADMIN_SORT_STORY = 0, ADMIN_SORT_DAILY, ADMIN_SORT_GAUNTLET };

// A name as the sysop's terminal shows it (text_printable of the name).
constexpr size_t ADMIN_SHOWN_SIZE = PLAYER_NAME_MAX * 4 + 1;
void admin_shown_name(const char* name, char* out, size_t size);
// A name as the sysop typed it, in the game's bytes: the shown form's "\xNN"
// and "\\" undone, and letters typed on a UTF-8 terminal turned into their
// code page 437 bytes (the game's, and the BBS's, character set). Any other
// byte is kept. False when the result does not fit.
bool admin_typed_name(const char* typed, char* out, size_t size);

// `value` right-aligned in `width` columns: with thousands separators when
// that fits, else its plain digits when those fit, else in whole thousands
// ("k"), millions ("M") or billions ("G"). The text never exceeds `width` for
// widths of 6 and more; a width of 0 gives the whole number with separators.
void admin_number(long long value, int width, char* out, size_t size);
