// Names and numbers as the sysop's player commands print them.
#include <cstdlib>
#include <cstring>

#include "admin_local.h"
#include "sys.h"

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
  static const struct {
    unsigned long long unit;
    char suffix;
  } UNITS[] = {{1000ULL, 'k'}, {1000000ULL, 'M'}, {1000000000ULL, 'G'}};
  for (const auto& u : UNITS) {
    if (strlen(best) <= static_cast<size_t>(width > 0 ? width : 0) || magnitude < u.unit) break;
    snprintf(text, sizeof text, "%s%llu%c", value < 0 ? "-" : "", magnitude / u.unit, u.suffix);
    if (strlen(text) < strlen(best)) text_copy(best, sizeof best, text);
  }
  snprintf(out, size, "%*s", width > 0 ? width : 0, best);
}
