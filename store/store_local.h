// Helpers shared by the store's files; not part of its public face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "store.h"

// Reads one line into `buf` (at most size - 1 bytes with its line feed; the
// line feed is removed, a carriage return is kept).
// *ended is true when the line ended with a line feed inside the capacity;
// the rest of an overlong line is read and thrown away, so it never counts as
// a line of its own. A zero byte (what a write torn by a crash leaves) ends
// the text but not the line: the next line is still the next line, and
// *length (when given) counts every byte kept, so length != strlen(buf) tells
// such a line. False at end of file.
bool read_line(FILE* f, char* buf, size_t size, bool* ended, size_t* length = nullptr);
// Ends the text at its first carriage return or line feed.
void cut_at_line_end(char* text);
// Like the C library's atol (leading blanks, sign, digits, anything else
// ends the number), saturated to the signed 32-bit range.
int32_t parse_number(const char* text);
// True when parse_number had to saturate: the digits lie outside 32 bits.
bool parse_number_saturated(const char* text);
// Equal ignoring ASCII letter case only.
bool ascii_equal_nocase(const char* a, const char* b);
// Creates "data" and "data/players".
bool store_make_dirs();

constexpr const char* SCORES_PATH = SCORE_TABLE_PATH;
constexpr const char* SCORES_LOCK_PATH = SCORE_TABLE_LOCK;
constexpr const char* NAMES_PATH = NAME_FILE_PATH;
constexpr const char* NAMES_LOCK_PATH = NAME_FILE_LOCK;
