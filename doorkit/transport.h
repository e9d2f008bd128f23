// The caller's connection on Linux: an inherited socket, standard input and
// output (a pipe or a tty that the kit puts into raw mode), a connect-back
// TCP socket, or the sysop's own terminal. Optional telnet handling and
// CP437-to-UTF-8 output translation sit between the game and the descriptor.
#pragma once

#include "kit.h"

enum TransportKind : int { TRANSPORT_STDIO = 0, TRANSPORT_SOCKET, TRANSPORT_CONNECT };

struct TransportSetup {
  TransportKind kind = TRANSPORT_STDIO;
  int socket_fd = -1;          // TRANSPORT_SOCKET
  const char* connect_to = ""; // TRANSPORT_CONNECT: "host:port"
  bool telnet = false;         // strip and answer telnet commands, double 0xFF
  bool utf8 = false;           // translate CP437 output to UTF-8
};

// The longest telnet subnegotiation (IAC SB ... IAC SE) the filter waits to
// see closed. Real options (terminal type, window size, speed) take a few
// dozen bytes; a stream that opens one and never closes it (line noise, a
// hostile caller) would otherwise swallow every later key, so past this many
// bytes the filter gives up and reads the caller's data again.
constexpr int TRANSPORT_TELNET_SB_MAX = 512;

// Opens the connection. On failure fills `error` and returns false.
bool transport_open(const TransportSetup& setup, char* error, int error_size);
const char* transport_describe();
// Whether the kernel's queue for the caller's line can be read (a socket or a
// terminal); on a pipe it shows only what the BBS has not taken yet.
bool transport_sees_line_queue();

// Signal handling for the whole session: SIGPIPE ignored, SIGHUP/SIGTERM/
// SIGINT recorded as a lost connection, fatal signals restore the tty first.
void transport_install_signals();

// Whether the current locale asks for UTF-8 (the sysop's own terminal).
bool transport_locale_is_utf8();

// Converts one CP437 byte to UTF-8; returns the number of bytes written (1-3).
int cp437_to_utf8(unsigned char c, char* out);
