// Line reading and number parsing shared by the store's text files.
#include <climits>
#include <cstring>

#include "store_local.h"
#include "sys.h"

bool read_line(FILE* f, char* buf, size_t size, bool* ended, size_t* length) {
  *ended = false;
  size_t n = 0;
  bool any = false;
  int c = EOF;
  // Byte by byte rather than fgets: fgets cannot tell where a line with a
  // zero byte in it ended, and the skip below would then eat the next line.
  while (n + 1 < size && (c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') {
      *ended = true;
      break;
    }
    buf[n++] = static_cast<char>(c);
  }
  if (size > 0) buf[n] = '\0';
  if (length) *length = n;
  if (!any) return false;
  if (!*ended && c != EOF) {
    // Overlong: skip to the end of this line so its tail is not read as a
    // line of its own.
    while ((c = getc_unlocked(f)) != EOF && c != '\n') {
    }
  }
  return true;
}

void cut_at_line_end(char* text) { text[strcspn(text, "\r\n")] = '\0'; }

int32_t parse_number(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturate, keep reading
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

bool ascii_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

// "data" may be a link the sysop made (to another disk); the players' folder
// inside it is always a real directory, so no lock or record path leads out.
bool store_make_dirs() { return sys_make_dir("data") && sys_make_real_dir("data/players"); }

bool parse_number_saturated(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > int64_t{INT32_MAX} + 1) return true;
  }
  return negative ? -value < INT32_MIN : value > INT32_MAX;
}

bool store_is_number(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0';
}
