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
