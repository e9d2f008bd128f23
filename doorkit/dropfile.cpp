// Drop-file reader. Every BBS writes these a little differently, so the
// reader accepts what the packages really write and rejects only files from
// which no caller or connection can be read; a rejection names the file and
// the line.
#include "dropfile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_LINES = 64;
constexpr int MAX_LINE = 255;           // longer lines are damage, not data
constexpr long MAX_FILE = 64 * 1024;    // no drop file is anywhere near this

// The largest time-left a drop file can mean seriously; anything above is one
// of the "unlimited" values BBSes write (32767, 546 hours...).
constexpr int64_t MAX_SECONDS = 24 * 60 * 60;

struct Lines {
  int count = 0;
  char text[MAX_LINES][MAX_LINE + 1];
};

void set_error(char* error, int size, const char* path, const char* what) {
  snprintf(error, (size_t)size, "Drop file %s %s", path, what);
}

// Splits LF or CRLF text into trimmed lines. Fails on binary data or overlong
// lines; lines past MAX_LINES are ignored (no format needs them).
bool split_lines(const char* text, long length, Lines* out, char* why, size_t why_size) {
  out->count = 0;
  long i = 0;
  int line_no = 0;
  while (i < length) {
    long start = i;
    while (i < length && text[i] != '\n') {
      if (text[i] == '\0') {
        snprintf(why, why_size, "is not a text file (it holds a NUL byte)");
        return false;
      }
      i++;
    }
    long end = i;
    if (i < length) i++;  // the LF
    line_no++;
    while (end > start && (text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t'))
      end--;
    while (start < end && (text[start] == ' ' || text[start] == '\t')) start++;
    if (end - start > MAX_LINE) {
      snprintf(why, why_size, "has a line %d longer than %d characters", line_no, MAX_LINE);
      return false;
    }
    if (out->count < MAX_LINES) {
      memcpy(out->text[out->count], text + start, (size_t)(end - start));
      out->text[out->count][end - start] = '\0';
      out->count++;
    }
  }
  // A file that ends with blank lines (Synchronet pads DOOR.SYS) has no more
  // lines of data than its last non-blank one.
  while (out->count > 0 && out->text[out->count - 1][0] == '\0') out->count--;
  return true;
}

// A whole decimal number, optionally signed, optionally with a fraction that
// is dropped ("1234.00" in CHAIN.TXT). Rejects anything else.
bool parse_number(const char* s, int64_t* value) {
  const char* p = s;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (!isdigit((unsigned char)*p)) return false;
  int64_t v = 0;
  int digits = 0;
  while (isdigit((unsigned char)*p)) {
    if (++digits > 12) return false;
    v = v * 10 + (*p++ - '0');
  }
  if (*p == '.') {
    p++;
    while (isdigit((unsigned char)*p)) p++;
  }
  if (*p) return false;
  *value = neg ? -v : v;
  return true;
}

void copy_name(char* dst, const char* src) {
  snprintf(dst, 64, "%s", src);
}

// Fields are numbered from 1 as the formats document them.
const char* field(const Lines& l, int n) { return n <= l.count ? l.text[n - 1] : ""; }

struct Ctx {
  const Lines& lines;
  const char* path;
  char* error;
  int error_size;

  bool need(int count, const char* format_name) {
    if (lines.count >= count) return true;
    char what[160];
    snprintf(what, sizeof what, "has only %d line%s; a %s needs at least %d", lines.count,
             lines.count == 1 ? "" : "s", format_name, count);
    set_error(error, error_size, path, what);
    return false;
  }
  // A numeric field; a missing trailing line gives `fallback`.
  bool number(int n, const char* label, int64_t fallback, int64_t* v) {
    if (n > lines.count) {
      *v = fallback;
      return true;
    }
    if (parse_number(field(lines, n), v)) return true;
    char what[200];
    snprintf(what, sizeof what, "has \"%.40s\" on line %d where the %s should be a number",
             field(lines, n), n, label);
    set_error(error, error_size, path, what);
    return false;
  }
  // `nameless_ok`: a BBS that leaves both names empty still describes a
  // caller (the game then picks a name); other formats without a name are
  // not a caller's file at all.
  bool names(const char* real, const char* alias, DropInfo* out, bool nameless_ok = false) {
    copy_name(out->real_name, real[0] ? real : alias);
    copy_name(out->alias, alias[0] ? alias : real);
    if (out->real_name[0] || nameless_ok) return true;
    set_error(error, error_size, path, "names no caller");
    return false;
  }
};

int64_t clamp_seconds(int64_t seconds) {
  if (seconds <= 0 || seconds > MAX_SECONDS) return -1;
  return seconds;
}

bool parse_door32(Ctx& c, DropInfo* out) {
  if (!c.need(7, "door32.sys")) return false;
  int64_t kind, handle, baud, user, minutes, emu, node;
  if (!c.number(1, "comm type", 0, &kind) || !c.number(2, "comm handle", -1, &handle) ||
      !c.number(3, "line speed", 0, &baud) || !c.number(5, "user number", 0, &user) ||
      !c.number(9, "time left", -1, &minutes) || !c.number(10, "emulation", 1, &emu) ||
      !c.number(11, "node number", 0, &node))
    return false;
  if (kind < 0 || kind > 2) {
    set_error(c.error, c.error_size, c.path, "has a comm type on line 1 other than 0, 1 or 2");
    return false;
  }
  if (!c.names(field(c.lines, 6), field(c.lines, 7), out, true)) return false;
  out->comm_type = (int)kind;
  out->handle = (int)handle;
  out->line_speed = kind == 0 || baud < 0 ? 0 : (uint32_t)baud;
  out->user_number = user > 0 && user <= 65535 ? (uint16_t)user : 0;
  // WWIV writes seconds into the minutes line; others write huge values for
  // "unlimited". A multiple of 60 above a day's minutes is WWIV's seconds.
  bool wwiv = strcasestr(field(c.lines, 4), "wwiv") != nullptr;
  int64_t seconds = -1;
  if (minutes > 0) {
    if (wwiv || (minutes > 1440 && minutes % 60 == 0 && minutes / 60 <= 1440))
      seconds = minutes;
    else if (minutes <= 1440)
      seconds = minutes * 60;
  }
  out->seconds_left = clamp_seconds(seconds);
  out->ansi = emu >= 1 ? 1 : 0;  // Avatar, RIP and Max Graphics callers all speak ANSI
  out->avatar = emu == 2;
  out->rip = emu == 3;
  out->node = node > 0 && node < 100000 ? (int)node : 0;
  return true;
}

bool parse_doorsys(Ctx& c, DropInfo* out) {
  if (!c.need(20, "DOOR.SYS")) return false;
  const char* port = field(c.lines, 1);
  int64_t com = -1;
  if (strncasecmp(port, "COM", 3) == 0) {
    char digits[16];
    snprintf(digits, sizeof digits, "%s", port + 3);
    size_t n = strlen(digits);
    if (n && digits[n - 1] == ':') digits[n - 1] = '\0';
    if (!parse_number(digits, &com)) com = -1;
  }
  if (com < 0) {
    set_error(c.error, c.error_size, c.path, "does not name a COM port on line 1 (COM0: to COM9:)");
    return false;
  }
  int64_t baud, node, secs, mins, user;
  if (!c.number(2, "line speed", 0, &baud) || !c.number(4, "node number", 0, &node) ||
      !c.number(18, "seconds left", 0, &secs) || !c.number(19, "minutes left", 0, &mins) ||
      !c.number(26, "user number", 0, &user))
    return false;
  const char* alias = c.lines.count >= 36 ? field(c.lines, 36) : "";
  if (!c.names(field(c.lines, 10), alias, out)) return false;
  out->line_speed = com == 0 || baud < 0 ? 0 : (uint32_t)baud;
  out->node = node > 0 && node < 100000 ? (int)node : 0;
  out->seconds_left = clamp_seconds(secs > 0 ? secs : mins * 60);
  const char* gfx = field(c.lines, 20);
  out->rip = strcasestr(gfx, "RIP") != nullptr;
  out->ansi = strncasecmp(gfx, "GR", 2) == 0 || out->rip;
  out->user_number = user > 0 && user <= 65535 ? (uint16_t)user : 0;
  return true;
}

bool parse_dorinfo(Ctx& c, const char* base, DropInfo* out) {
  if (!c.need(10, "DORINFO file")) return false;
  int64_t gfx, minutes;
  if (!c.number(10, "graphics mode", 0, &gfx) || !c.number(12, "minutes left", -1, &minutes))
    return false;
  const char* port = field(c.lines, 4);
  bool local = strcasecmp(port, "COM0") == 0 || strcasecmp(port, "COM0:") == 0 ||
               strcmp(port, "0") == 0 || strcasecmp(port, "LOCAL") == 0;
  char real[64];
  snprintf(real, sizeof real, "%s%s%s", field(c.lines, 7), field(c.lines, 8)[0] ? " " : "",
           field(c.lines, 8));
  if (!c.names(real, real, out)) return false;
  // "38400 BAUD,N,8,1": the leading number is the speed.
  long baud = strtol(field(c.lines, 5), nullptr, 10);
  out->line_speed = local ? 0 : (uint32_t)(baud > 0 ? baud : 38400);
  out->ansi = gfx >= 1 ? 1 : 0;  // RBBS wrote 2 for ANSI, QuickBBS and successors 1
  out->seconds_left = clamp_seconds(minutes * 60);
  // DORINFOn.DEF: 1-9 as digits, 0 for node 10, letters from A for 10 on.
  char n = base[7];
  if (n >= '1' && n <= '9')
    out->node = n - '0';
  else if (n == '0')
    out->node = 10;
  else if (isalpha((unsigned char)n))
    out->node = 10 + (toupper((unsigned char)n) - 'A');
  return true;
}

bool parse_chain(Ctx& c, DropInfo* out) {
  if (!c.need(14, "CHAIN.TXT")) return false;
  int64_t user, ansi, remote, secs;
  if (!c.number(1, "user number", 0, &user) || !c.number(14, "ANSI flag", 0, &ansi) ||
      !c.number(15, "remote flag", 1, &remote) || !c.number(16, "seconds left", -1, &secs))
    return false;
  if (!c.names(field(c.lines, 3), field(c.lines, 2), out)) return false;
  long baud = strtol(field(c.lines, 20), nullptr, 10);
  out->line_speed = remote ? (uint32_t)(baud > 0 ? baud : 38400) : 0;
  out->ansi = ansi != 0;
  out->seconds_left = clamp_seconds(secs);
  out->user_number = user > 0 && user <= 65535 ? (uint16_t)user : 0;
  return true;
}

// SFDOORS.DAT (Spitfire): user number, name, password, first name, speed (0
// when local), COM port, minutes left, the clock, the BBS path, TRUE/FALSE for
// ANSI, ... node on line 24.
bool parse_sfdoors(Ctx& c, DropInfo* out) {
  if (!c.need(10, "SFDOORS.DAT")) return false;
  int64_t user, baud, minutes, node;
  if (!c.number(1, "user number", 0, &user) || !c.number(5, "line speed", 0, &baud) ||
      !c.number(7, "minutes left", -1, &minutes) || !c.number(24, "node number", 0, &node))
    return false;
  if (!c.names(field(c.lines, 2), field(c.lines, 2), out)) return false;
  out->line_speed = baud > 0 ? (uint32_t)baud : 0;
  out->seconds_left = clamp_seconds(minutes * 60);
  out->ansi = strcasecmp(field(c.lines, 10), "TRUE") == 0;
  out->user_number = user > 0 && user <= 65535 ? (uint16_t)user : 0;
  out->node = node > 0 && node < 100000 ? (int)node : 0;
  return true;
}

// CALLINFO.BBS (RBBS, early Wildcat): name, a speed code (5 when local),
// location, security, minutes left, COLOR or MONO, password, user number, ...
// LOCAL or REMOTE on line 28, the port speed on line 31, the node on line 35.
bool parse_callinfo(Ctx& c, DropInfo* out) {
  if (!c.need(6, "CALLINFO.BBS")) return false;
  int64_t code, minutes, user, speed, node;
  if (!c.number(2, "speed code", 5, &code) || !c.number(5, "minutes left", -1, &minutes) ||
      !c.number(8, "user number", 0, &user) || !c.number(31, "port speed", 0, &speed) ||
      !c.number(35, "node number", 0, &node))
    return false;
  const char* colour = field(c.lines, 6);
  if (strcasecmp(colour, "COLOR") != 0 && strcasecmp(colour, "MONO") != 0) {
    set_error(c.error, c.error_size, c.path, "has neither COLOR nor MONO on line 6");
    return false;
  }
  if (!c.names(field(c.lines, 1), field(c.lines, 1), out)) return false;
  static const uint32_t CODE_SPEED[] = {2400, 300, 1200, 9600, 19200};
  bool local = code == 5 || strcasecmp(field(c.lines, 28), "LOCAL") == 0;
  if (local)
    out->line_speed = 0;
  else if (speed > 0)
    out->line_speed = (uint32_t)speed;
  else
    out->line_speed = code >= 0 && code <= 4 ? CODE_SPEED[code] : 38400;
  out->ansi = strcasecmp(colour, "COLOR") == 0;
  out->seconds_left = clamp_seconds(minutes * 60);
  out->user_number = user > 0 && user <= 65535 ? (uint16_t)user : 0;
  out->node = node > 0 && node < 100000 ? (int)node : 0;
  return true;
}

// EXITINFO.BBS of RemoteAccess 2 (ProBoard and EleBBS write the same): a
// packed Turbo Pascal record, little-endian, strings as a length byte and
// their characters. Offsets of the fields read:
constexpr long EXI_BAUD = 0;             // Word: 0 when local
constexpr long EXI_USER_NAME = 241;      // String[35]
constexpr long EXI_USER_HANDLE = 507;    // String[35]
constexpr long EXI_USER_ATTR = 675;      // Byte: bit 3 ANSI
constexpr long EXI_USER_ATTR2 = 676;     // Byte: bit 1 AVATAR/0
constexpr long EXI_USER_ELAPSED = 721;   // Integer: minutes used today
constexpr long EXI_TIME_LIMIT = 1293;    // Word: minutes allowed today
constexpr long EXI_USER_RECORD = 1299;   // Integer: record in USERS.BBS, from 0
constexpr long EXI_RIP_MODE = 2276;      // Boolean
constexpr long EXI_MIN_SIZE = EXI_USER_RECORD + 2;
constexpr long EXI_FULL_SIZE = 2363;

unsigned exi_word(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

void exi_string(const unsigned char* data, long at, int capacity, char* out, size_t size) {
  int n = data[at] <= capacity ? data[at] : capacity;
  const unsigned char* p = data + at + 1;
  size_t k = 0;
  for (int i = 0; i < n && k + 1 < size; i++)
    if (p[i] != 0) out[k++] = (char)p[i];  // a NUL inside a name is padding, not text
  out[k] = '\0';
  while (k > 0 && (out[k - 1] == ' ' || out[k - 1] == '\t')) out[--k] = '\0';
  size_t lead = strspn(out, " \t");
  if (lead) memmove(out, out + lead, strlen(out + lead) + 1);
}

bool parse_exitinfo(const char* path, const unsigned char* data, long length, DropInfo* out,
                    char* error, int error_size) {
  if (length < EXI_MIN_SIZE) {
    char what[160];
    snprintf(what, sizeof what,
             "has only %ld bytes; a RemoteAccess 2 EXITINFO.BBS has %ld (at least %ld are read)",
             length, EXI_FULL_SIZE, EXI_MIN_SIZE);
    set_error(error, error_size, path, what);
    return false;
  }
  char name[64], handle[64];
  exi_string(data, EXI_USER_NAME, 35, name, sizeof name);
  exi_string(data, EXI_USER_HANDLE, 35, handle, sizeof handle);
  static const Lines none{};
  Ctx c{none, path, error, error_size};
  if (!c.names(name, handle, out)) return false;
  out->line_speed = exi_word(data + EXI_BAUD);
  unsigned attr = data[EXI_USER_ATTR], attr2 = data[EXI_USER_ATTR2];
  out->rip = length > EXI_RIP_MODE && data[EXI_RIP_MODE] != 0;
  out->avatar = (attr2 & 0x02) != 0;
  out->ansi = (attr & 0x08) != 0 || out->avatar || out->rip;
  int64_t limit = exi_word(data + EXI_TIME_LIMIT);
  int64_t elapsed = (int16_t)exi_word(data + EXI_USER_ELAPSED);
  out->seconds_left = clamp_seconds((limit - (elapsed > 0 ? elapsed : 0)) * 60);
  int record = (int16_t)exi_word(data + EXI_USER_RECORD);
  out->user_number = record >= 0 && record < 65535 ? (uint16_t)(record + 1) : 0;
  return true;
}

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool ends_with_nocase(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcasecmp(s + n - m, tail) == 0;
}

DropKind kind_of(const char* base) {
  if (ends_with_nocase(base, "door32.sys")) return DROP_DOOR32;
  if (strcasecmp(base, "door.sys") == 0) return DROP_DOORSYS;
  if (strlen(base) == 12 && strncasecmp(base, "dorinfo", 7) == 0 && ends_with_nocase(base, ".def"))
    return DROP_DORINFO;
  if (strcasecmp(base, "chain.txt") == 0) return DROP_CHAIN;
  if (strcasecmp(base, "exitinfo.bbs") == 0) return DROP_EXITINFO;
  if (strcasecmp(base, "sfdoors.dat") == 0) return DROP_SFDOORS;
  if (strcasecmp(base, "callinfo.bbs") == 0) return DROP_CALLINFO;
  return DROP_NONE;
}

// Finds `name` in `dir` without regard to case.
bool find_nocase(const char* dir, const char* name, char* out, size_t out_size) {
  DIR* d = opendir(dir);
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0) {
      snprintf(out, out_size, "%s/%s", dir, e->d_name);
      struct stat st;
      if (stat(out, &st) == 0 && S_ISREG(st.st_mode)) {
        found = true;
        break;
      }
    }
  }
  closedir(d);
  return found;
}

// A directory: door32.sys first (it carries the socket), then the others.
bool find_in_dir(const char* dir, int node, char* out, size_t out_size) {
  char dorinfo[16];
  char node_char = node >= 1 && node <= 9 ? (char)('0' + node) : node == 10 ? '0' : '1';
  snprintf(dorinfo, sizeof dorinfo, "dorinfo%c.def", node_char);
  const char* order[] = {"door32.sys", "door.sys",    dorinfo,       "dorinfo1.def",
                         "chain.txt",  "exitinfo.bbs", "sfdoors.dat", "callinfo.bbs"};
  for (const char* name : order)
    if (find_nocase(dir, name, out, out_size)) return true;
  return false;
}

}  // namespace

bool drop_file_parse(const char* name, const char* text, long length, DropInfo* out, char* error,
                     int error_size) {
  *out = DropInfo{};
  snprintf(out->path, sizeof out->path, "%s", name);
  const char* base = base_name(name);
  DropKind kind = kind_of(base);
  if (kind == DROP_NONE) {
    set_error(error, error_size, name,
              "is not a kind this door reads (door32.sys, door.sys, dorinfoN.def, chain.txt, "
              "exitinfo.bbs, sfdoors.dat, callinfo.bbs)");
    return false;
  }
  static Lines lines;  // 16 KB: kept off the stack
  char why[160];
  if (length == 0) {
    set_error(error, error_size, name, "is empty");
    return false;
  }
  if (kind == DROP_EXITINFO) {
    out->kind = kind;
    return parse_exitinfo(name, reinterpret_cast<const unsigned char*>(text), length, out, error,
                          error_size);
  }
  if (!split_lines(text, length, &lines, why, sizeof why)) {
    set_error(error, error_size, name, why);
    return false;
  }
  Ctx c{lines, name, error, error_size};
  out->kind = kind;
  switch (kind) {
    case DROP_DOOR32: return parse_door32(c, out);
    case DROP_DOORSYS: return parse_doorsys(c, out);
    case DROP_DORINFO: return parse_dorinfo(c, base, out);
    case DROP_CHAIN: return parse_chain(c, out);
    case DROP_SFDOORS: return parse_sfdoors(c, out);
    case DROP_CALLINFO: return parse_callinfo(c, out);
    default: return false;
  }
}

bool drop_file_read(const char* arg, int node_hint, DropInfo* out, char* error, int error_size) {
  char path[1024];
  struct stat st;
  if (!arg || !arg[0]) {
    snprintf(error, (size_t)error_size, "No drop file given (use -D <file or directory>, or -L)");
    return false;
  }
  if (strlen(arg) >= sizeof path - 32) {
    snprintf(error, (size_t)error_size, "Drop file path is too long");
    return false;
  }
  snprintf(path, sizeof path, "%s", arg);
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    char found[1024];
    if (!find_in_dir(path, node_hint, found, sizeof found)) {
      set_error(error, error_size, path,
                "is a directory with no drop file in it (door32.sys, door.sys, dorinfoN.def, "
                "chain.txt, exitinfo.bbs, sfdoors.dat, callinfo.bbs)");
      return false;
    }
    snprintf(path, sizeof path, "%s", found);
  } else if (stat(path, &st) != 0) {
    // The BBS may have written DOOR32.SYS where the command line says door32.sys.
    char dir[1024];
    snprintf(dir, sizeof dir, "%s", path);
    char* slash = strrchr(dir, '/');
    const char* base = slash ? slash + 1 : path;
    if (slash == dir)
      dir[1] = '\0';
    else if (slash)
      *slash = '\0';
    else
      snprintf(dir, sizeof dir, ".");
    char found[1024];
    char base_copy[256];
    snprintf(base_copy, sizeof base_copy, "%s", base);
    if (!find_nocase(dir, base_copy, found, sizeof found)) {
      set_error(error, error_size, arg, "does not exist");
      return false;
    }
    snprintf(path, sizeof path, "%s", found);
  }
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    set_error(error, error_size, path, "is not a regular file");
    return false;
  }
  if (st.st_size > MAX_FILE) {
    set_error(error, error_size, path, "is too large to be a drop file");
    return false;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    char what[128];
    snprintf(what, sizeof what, "cannot be read (%s)", strerror(errno));
    set_error(error, error_size, path, what);
    return false;
  }
  static char buffer[MAX_FILE + 1];
  long length = (long)fread(buffer, 1, MAX_FILE, f);
  bool read_error = ferror(f) != 0;
  fclose(f);
  if (read_error) {
    set_error(error, error_size, path, "cannot be read");
    return false;
  }
  return drop_file_parse(path, buffer, length, out, error, error_size);
}
