// Bounded copies and formatting: a value either fits whole or the operation
// fails, except where a caller asks for a cut by name.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sys.h"

bool text_copy(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return false;
  size_t n = src ? strlen(src) : 0;
  if (n >= size) {
    dst[0] = '\0';
    return false;
  }
  memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
  return true;
}

void text_cut(char* dst, size_t size, const char* src, size_t max_chars) {
  if (!dst || size == 0) return;
  size_t n = src ? strnlen(src, max_chars) : 0;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}

void text_printable(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : ""); *p; ++p) {
    char piece[5];
    size_t len;
    if (*p == '\\') {
      piece[0] = piece[1] = '\\';
      len = 2;
    } else if (*p >= 0x20 && *p <= 0x7E) {
      piece[0] = static_cast<char>(*p);
      len = 1;
    } else {
      static const char HEX[] = "0123456789ABCDEF";
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = HEX[*p >> 4];
      piece[3] = HEX[*p & 15];
      len = 4;
    }
    if (n + len > size - 1) break;
    memcpy(dst + n, piece, len);
    n += len;
  }
  dst[n] = '\0';
}

bool text_format(char* dst, size_t size, const char* format, ...) {
  if (!dst || size == 0) return false;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(dst, size, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    dst[0] = '\0';
    return false;
  }
  return true;
}
