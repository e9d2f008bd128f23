// The Linux transports under the kit (see transport.h).
//
// DESIGN
// One descriptor pair carries the session: in_fd for the caller's keys,
// out_fd for the screen. "Carrier" is simply: no EOF, EIO, reset or EPIPE has
// been seen and no SIGHUP/SIGTERM has arrived. Signal handlers only set a
// flag (and, for crashes, put the tty back); the kit turns the flag into its
// ordinary exit path. Reads wait in poll() so a dead or /dev/null input is an
// EOF, never a busy loop. Writes to a caller who stopped reading give up after
// a while and count as a lost connection rather than pinning the node.
#include "transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit_local.h"

namespace {

constexpr int WRITE_STALL_MS = 15000;  // a caller who reads nothing this long is gone

const uint16_t CP437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x001A, 0x001B, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,};

enum TelnetState { TN_DATA, TN_IAC, TN_OPTION, TN_SB, TN_SB_IAC };
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                        SE = 240;
constexpr unsigned char OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3;

struct Transport {
  TransportKind kind = TRANSPORT_STDIO;
  int in_fd = -1, out_fd = -1;
  bool is_socket = false;
  bool telnet = false;
  bool utf8 = false;
  bool lost = false;
  bool out_tty = false;  // out_fd is a terminal (its queue is TIOCOUTQ)
  bool tty_raw = false;
  int tty_fd = -1;
  termios saved_tty{};
  unsigned char in_buf[2048];
  int in_pos = 0, in_len = 0;
  // Telnet option state: what we agreed to do, what the peer agreed to do.
  TelnetState tn_state = TN_DATA;
  unsigned char tn_command = 0;
  int tn_sb_len = 0;  // bytes of the open subnegotiation so far
  bool us[256] = {};
  bool him[256] = {};
  char describe[160] = "not open";
};

Transport g_t;
volatile sig_atomic_t g_hangup_signal = 0;
// A copy of the saved tty settings for the crash handler (async-signal-safe).
volatile sig_atomic_t g_tty_saved_for_crash = 0;

void restore_tty() {
  if (g_t.tty_raw) {
    tcsetattr(g_t.tty_fd, TCSAFLUSH, &g_t.saved_tty);
    g_t.tty_raw = false;
    g_tty_saved_for_crash = 0;
  }
}

void on_hangup_signal(int) { g_hangup_signal = 1; }

void on_fatal_signal(int sig) {
  if (g_tty_saved_for_crash) tcsetattr(g_t.tty_fd, TCSANOW, &g_t.saved_tty);
  signal(sig, SIG_DFL);
  raise(sig);
}

void make_raw(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &g_t.saved_tty) != 0) return;
  termios raw = g_t.saved_tty;
  raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &raw) == 0) {
    g_t.tty_raw = true;
    g_t.tty_fd = fd;
    g_tty_saved_for_crash = 1;
  }
}

void mark_lost(const char* why) {
  if (g_t.lost) return;
  g_t.lost = true;
  kit_log_write(why);
}

// Writes everything or marks the connection lost. Used for the game's bytes
// and for telnet answers.
void write_all(const char* p, size_t n) {
  while (n > 0 && !g_t.lost) {
    ssize_t w = g_t.is_socket ? send(g_t.out_fd, p, n, MSG_NOSIGNAL) : write(g_t.out_fd, p, n);
    if (w > 0) {
      p += w;
      n -= (size_t)w;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{g_t.out_fd, POLLOUT, 0};
      int r = poll(&pf, 1, WRITE_STALL_MS);
      if (r > 0 && !(pf.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      if (r < 0 && errno == EINTR) continue;
      mark_lost("Connection lost: the caller stopped reading");
      return;
    }
    mark_lost("Connection lost while sending");
  }
}

void telnet_reply(unsigned char verb, unsigned char option) {
  char reply[3] = {(char)IAC, (char)verb, (char)option};
  write_all(reply, 3);
}

// Answers one option request so that both sides agree and no loop starts:
// we offer binary, echo (we draw everything) and suppress-go-ahead, and
// accept the peer's binary and suppress-go-ahead; everything else is refused.
void telnet_option(unsigned char verb, unsigned char opt) {
  bool we_can = opt == OPT_BINARY || opt == OPT_ECHO || opt == OPT_SGA;
  bool he_may = opt == OPT_BINARY || opt == OPT_SGA;
  switch (verb) {
    case DO:
      if (we_can && !g_t.us[opt]) {
        g_t.us[opt] = true;
        telnet_reply(WILL, opt);
      } else if (!we_can) {
        telnet_reply(WONT, opt);
      }
      break;
    case DONT:
      if (g_t.us[opt]) {
        g_t.us[opt] = false;
        telnet_reply(WONT, opt);
      }
      break;
    case WILL:
      if (he_may && !g_t.him[opt]) {
        g_t.him[opt] = true;
        telnet_reply(DO, opt);
      } else if (!he_may) {
        telnet_reply(DONT, opt);
      }
      break;
    case WONT:
      if (g_t.him[opt]) {
        g_t.him[opt] = false;
        telnet_reply(DONT, opt);
      }
      break;
  }
}

// Removes telnet commands from in_buf[in_pos, in_len), compacting the data.
void telnet_filter() {
  int out = g_t.in_pos;
  for (int i = g_t.in_pos; i < g_t.in_len; i++) {
    unsigned char c = g_t.in_buf[i];
    switch (g_t.tn_state) {
      case TN_DATA:
        if (c == IAC)
          g_t.tn_state = TN_IAC;
        else
          g_t.in_buf[out++] = c;
        break;
      case TN_IAC:
        if (c == IAC) {
          g_t.in_buf[out++] = c;  // an escaped data byte 255
          g_t.tn_state = TN_DATA;
        } else if (c >= WILL) {
          g_t.tn_command = c;
          g_t.tn_state = TN_OPTION;
        } else if (c == SB) {
          g_t.tn_state = TN_SB;
          g_t.tn_sb_len = 0;
        } else {
          g_t.tn_state = TN_DATA;  // NOP, GA, AYT...: nothing for the game
        }
        break;
      case TN_OPTION:
        telnet_option(g_t.tn_command, c);
        g_t.tn_state = TN_DATA;
        break;
      case TN_SB:
      case TN_SB_IAC:
        if (++g_t.tn_sb_len > TRANSPORT_TELNET_SB_MAX) {
          // Never closed: what follows is the caller's data again.
          g_t.tn_state = TN_DATA;
          i--;
          break;
        }
        if (g_t.tn_state == TN_SB)
          g_t.tn_state = c == IAC ? TN_SB_IAC : TN_SB;
        else
          g_t.tn_state = c == SE ? TN_DATA : TN_SB;
        break;
    }
  }
  g_t.in_len = out;
}

uint64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

bool backend_get_input(void*, KitInputEvent* event, int wait_ms) {
  if (g_t.in_pos < g_t.in_len) {  // the hot path of a burst: no clock, no poll
    event->type = KIT_EVENT_CHAR;
    event->key = g_t.in_buf[g_t.in_pos++];
    return true;
  }
  uint64_t deadline = mono_ms() + (uint64_t)(wait_ms > 0 ? wait_ms : 0);
  for (;;) {
    if (g_t.in_pos < g_t.in_len) {
      event->type = KIT_EVENT_CHAR;
      event->key = g_t.in_buf[g_t.in_pos++];
      return true;
    }
    if (g_t.lost || g_hangup_signal) return false;
    uint64_t now = mono_ms();
    int left = now >= deadline ? 0 : (int)(deadline - now);
    pollfd pf{g_t.in_fd, POLLIN, 0};
    int r = poll(&pf, 1, left);
    if (r < 0) {
      if (errno == EINTR) return false;
      mark_lost("Connection lost: poll failed");
      return false;
    }
    if (r == 0) return false;
    if (pf.revents & POLLNVAL) {
      mark_lost("Connection lost: the input was closed");
      return false;
    }
    ssize_t n = read(g_t.in_fd, g_t.in_buf, sizeof g_t.in_buf);
    if (n == 0) {
      mark_lost("Connection lost: end of input");
      return false;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return false;
      char why[96];
      snprintf(why, sizeof why, "Connection lost: %s", strerror(errno));
      mark_lost(why);
      return false;
    }
    g_t.in_pos = 0;
    g_t.in_len = (int)n;
    if (g_t.telnet) telnet_filter();
    if (mono_ms() >= deadline && g_t.in_pos >= g_t.in_len) return false;
  }
}

void backend_send(void*, const char* bytes, size_t length) {
  if (g_t.lost || g_hangup_signal) return;
  if (!g_t.utf8 && !g_t.telnet) {
    write_all(bytes, length);
    return;
  }
  char chunk[4096];
  size_t used = 0;
  for (size_t i = 0; i < length; i++) {
    if (used > sizeof chunk - 8) {
      write_all(chunk, used);
      used = 0;
    }
    unsigned char c = (unsigned char)bytes[i];
    if (g_t.utf8) {
      used += (size_t)cp437_to_utf8(c, chunk + used);
    } else {
      chunk[used++] = (char)c;
      if (c == IAC) chunk[used++] = (char)IAC;  // telnet data 255 is doubled
    }
  }
  write_all(chunk, used);
}

int backend_carrier(void*) { return !g_t.lost && !g_hangup_signal; }

void backend_sleep(void*, int ms) {
  timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
  // A hang-up signal cuts the sleep short; the kit then leaves.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_hangup_signal) {
  }
}

uint64_t backend_now(void*) { return mono_ms(); }

// What the kernel still holds of our output. For a socket only the bytes not
// yet sent count: bytes in flight on a fast link with a long round trip are
// no backlog, and counting them would starve a caller who is merely far away.
// A pipe's content is what the BBS has not read yet.
long backend_output_queued(void*) {
  if (g_t.out_fd < 0 || g_t.lost) return -1;
  int queued = 0;
  if (g_t.is_socket) {
    if (ioctl(g_t.out_fd, SIOCOUTQNSD, &queued) == 0 || ioctl(g_t.out_fd, SIOCOUTQ, &queued) == 0)
      return queued;
    return -1;
  }
  if (g_t.out_tty) return ioctl(g_t.out_fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
  return ioctl(g_t.out_fd, FIONREAD, &queued) == 0 ? queued : -1;
}

void backend_terminate(void*, int code, bool hang_up) {
  restore_tty();
  if (g_t.is_socket) {
    if (hang_up) shutdown(g_t.out_fd, SHUT_RDWR);
    close(g_t.out_fd);
  }
  fflush(nullptr);
  _exit(code);
}

const KitBackend g_backend{nullptr,      backend_get_input, backend_send,      backend_carrier,
                           backend_sleep, backend_now,       backend_terminate, nullptr,
                           backend_output_queued};

bool is_socket_fd(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

void prepare_socket(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool connect_back(const char* target, char* error, int error_size) {
  char host[256];
  snprintf(host, sizeof host, "%s", target);
  char* colon = strrchr(host, ':');
  if (!colon || colon == host || !colon[1]) {
    snprintf(error, (size_t)error_size, "Cannot connect back to \"%s\": expected host:port", target);
    return false;
  }
  *colon = '\0';
  const char* port = colon + 1;
  char* h = host;
  if (*h == '[' && h[strlen(h) - 1] == ']') {  // [::1]:port
    h[strlen(h) - 1] = '\0';
    h++;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(h, port, &hints, &res);
  if (rc != 0) {
    snprintf(error, (size_t)error_size, "Cannot connect back to %s: %s", target, gai_strerror(rc));
    return false;
  }
  int fd = -1;
  int last_errno = 0;
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    last_errno = errno;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) {
    snprintf(error, (size_t)error_size, "Cannot connect back to %s: %s", target,
             strerror(last_errno ? last_errno : ECONNREFUSED));
    return false;
  }
  g_t.in_fd = g_t.out_fd = fd;
  g_t.is_socket = true;
  prepare_socket(fd);
  return true;
}

}  // namespace

int cp437_to_utf8(unsigned char c, char* out) {
  uint16_t u = CP437[c];
  if (u < 0x80) {
    out[0] = (char)u;
    return 1;
  }
  if (u < 0x800) {
    out[0] = (char)(0xC0 | (u >> 6));
    out[1] = (char)(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = (char)(0xE0 | (u >> 12));
  out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
  out[2] = (char)(0x80 | (u & 0x3F));
  return 3;
}

bool transport_locale_is_utf8() {
  setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  bool utf8 = cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
  setlocale(LC_CTYPE, "C");
  return utf8;
}

void transport_install_signals() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa{};
  sa.sa_handler = on_hangup_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll() wakes up at once
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction fatal{};
  fatal.sa_handler = on_fatal_signal;
  sigemptyset(&fatal.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &fatal, nullptr);
}

bool transport_open(const TransportSetup& setup, char* error, int error_size) {
  g_t.kind = setup.kind;
  g_t.telnet = setup.telnet;
  g_t.tn_state = TN_DATA;
  g_t.in_pos = g_t.in_len = 0;
  g_t.lost = false;
  g_t.utf8 = setup.utf8;
  switch (setup.kind) {
    case TRANSPORT_SOCKET: {
      struct stat st;
      if (setup.socket_fd < 0 || fstat(setup.socket_fd, &st) != 0 || !is_socket_fd(setup.socket_fd)) {
        snprintf(error, (size_t)error_size, "Socket handle %d is not an open stream socket",
                 setup.socket_fd);
        return false;
      }
      g_t.in_fd = g_t.out_fd = setup.socket_fd;
      g_t.is_socket = true;
      prepare_socket(setup.socket_fd);
      snprintf(g_t.describe, sizeof g_t.describe, "socket %d%s", setup.socket_fd,
               setup.telnet ? " (telnet)" : "");
      break;
    }
    case TRANSPORT_CONNECT:
      if (!connect_back(setup.connect_to, error, error_size)) return false;
      snprintf(g_t.describe, sizeof g_t.describe, "connect-back %s%s", setup.connect_to,
               setup.telnet ? " (telnet)" : "");
      break;
    case TRANSPORT_STDIO:
      g_t.in_fd = 0;
      g_t.out_fd = 1;
      g_t.is_socket = is_socket_fd(0) && is_socket_fd(1);
      make_raw(0);
      snprintf(g_t.describe, sizeof g_t.describe, "stdio (%s%s)", isatty(0) ? "tty" : "pipe",
               setup.telnet ? ", telnet" : "");
      break;
  }
  g_t.out_tty = !g_t.is_socket && isatty(g_t.out_fd);
  if (g_t.utf8) {
    size_t n = strlen(g_t.describe);
    snprintf(g_t.describe + n, sizeof g_t.describe - n, ", UTF-8 output");
  }
  atexit(restore_tty);
  return true;
}

const char* transport_describe() { return g_t.describe; }

bool transport_sees_line_queue() { return g_t.is_socket || g_t.out_tty; }

const KitBackend& kit_linux_backend() { return g_backend; }
