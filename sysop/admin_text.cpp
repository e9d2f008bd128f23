// Names and numbers as the sysop's player commands print them.
#include <cstdlib>
#include <cstring>

#include "admin_local.h"
#include "sys.h"
#include "transport.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code page 437 byte (128-255) whose UTF-8 form starts `text`, with the
// length of that form; 0 when there is none.
int cp437_byte_of(const char* text, size_t* length) {
  for (int b = 128; b < 256; ++b) {
    char utf8[4];
    int n = cp437_to_utf8(static_cast<unsigned char>(b), utf8);
    if (n > 1 && strncmp(text, utf8, static_cast<size_t>(n)) == 0) {
      *length = static_cast<size_t>(n);
      return b;
    }
  }
  return 0;
}

}  // namespace

bool admin_typed_name(const char* typed, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = typed; *p;) {
    char c = *p;
    size_t used = 1;
    if (p[0] == '\\' && p[1] == '\\') {
      used = 2;
    } else if (p[0] == '\\' && p[1] == 'x' && hex_value(p[2]) >= 0 && hex_value(p[3]) >= 0) {
      c = static_cast<char>(hex_value(p[2]) * 16 + hex_value(p[3]));
      used = 4;
    } else if (static_cast<unsigned char>(c) >= 0xC2) {
      size_t length = 0;
      int b = cp437_byte_of(p, &length);
      if (b) {
        c = static_cast<char>(b);
        used = length;
      }
    }
    if (c == '\0' || n + 1 >= size) return false;
    out[n++] = c;
    p += used;
  }
  if (size == 0) return false;
  out[n] = '\0';
  return true;
}

void admin_shown_name(const char* name, char* out, size_t size) {
  text_printable(out, size, name ? name : "");
}

void admin_number(long long value, int width, char* out, size_t size) {
  // Thousands separators first; then whole units, never a unit the value
  // does not reach (100 is never "0k").
  char text[32];
  char best[32] = "";
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  char digits[24];
  snprintf(digits, sizeof digits, "%llu", magnitude);
  size_t n = strlen(digits);
  size_t at = 0;
  if (value < 0) text[at++] = '-';
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) text[at++] = ',';
    text[at++] = digits[i];
  }
  text[at] = '\0';
  text_copy(best, sizeof best, text);
  // A width of 0 or less: always whole. Else the digits without separators
  // when only those fit, and a unit only when not even they do.
  const size_t room = static_cast<size_t>(width > 0 ? width : 0);
  if (width <= 0 || strlen(best) <= room) {
    snprintf(out, size, "%*s", width > 0 ? width : 0, best);
    return;
  }
  snprintf(text, sizeof text, "%s%s", value < 0 ? "-" : "", digits);
  text_copy(best, sizeof best, text);
  static const struct {
    unsigned long long unit;
    char suffix;
  } UNITS[] = {{1000ULL, 'k'}, {1000000ULL, 'M'}, {1000000000ULL, 'G'}};
  for (const auto& u : UNITS) {
    if (strlen(best) <= room || magnitude < u.unit) break;
    snprintf(text, sizeof text, "%s%llu%c", value < 0 ? "-" : "", magnitude / u.unit, u.suffix);
    if (strlen(text) < strlen(best)) text_copy(best, sizeof best, text);
  }
  snprintf(out, size, "%*s", width > 0 ? width : 0, best);
}
