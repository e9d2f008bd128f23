// Drop-file reading: door32.sys, DOOR.SYS (31 and 52 lines), DORINFOn.DEF
// (12 or 13 lines), CHAIN.TXT, SFDOORS.DAT (Spitfire), CALLINFO.BBS (RBBS,
// Wildcat) and the binary EXITINFO.BBS of RemoteAccess 2 (also written by
// ProBoard and EleBBS), as real BBS packages write them (LF or CRLF, any case
// of file name, missing trailing lines, seconds where minutes belong,
// "unlimited" times).
#pragma once

#include <cstdint>

enum DropKind : int {
  DROP_NONE = 0,
  DROP_DOOR32,
  DROP_DOORSYS,
  DROP_DORINFO,
  DROP_CHAIN,
  DROP_EXITINFO,
  DROP_SFDOORS,
  DROP_CALLINFO,
};

struct DropInfo {
  DropKind kind = DROP_NONE;
  char path[1024] = "";        // the file that was read
  char real_name[64] = "";
  char alias[64] = "";
  uint16_t user_number = 0;
  uint8_t ansi = 0, avatar = 0, rip = 0;
  int node = 0;                // 0 when the file names none
  int64_t seconds_left = -1;   // -1 when the file gives no usable limit (unlimited)
  uint32_t line_speed = 0;     // 0 means a local session
  int comm_type = -1;          // door32.sys only: 0 local, 1 serial, 2 socket
  int handle = -1;             // door32.sys only: the socket descriptor
};

// Finds and reads the drop file named by `arg`: a file (its name matched
// without regard to case) or a directory holding one. On failure writes one
// sentence saying which file and what is wrong into `error` and returns false.
bool drop_file_read(const char* arg, int node_hint, DropInfo* out, char* error, int error_size);

// Parses drop-file text already in memory (`name` decides the format).
bool drop_file_parse(const char* name, const char* text, long length, DropInfo* out, char* error,
                     int error_size);
