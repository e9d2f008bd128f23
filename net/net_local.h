// Helpers shared by the hub link's own files; not part of its public face.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Copies src into dst when it fits with its terminator; otherwise leaves dst
// empty and returns false. Capacities are behaviour: values are never cut
// unless the caller asks for that with text_cut.
inline bool text_copy(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return false;
  size_t n = strlen(src);
  if (n + 1 > capacity) {
    dst[0] = '\0';
    return false;
  }
  memcpy(dst, src, n + 1);
  return true;
}

// Copies at most capacity - 1 bytes of src; for the few texts that are cut.
inline void text_cut(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return;
  size_t n = strnlen(src, capacity - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// snprintf that reports whether the whole text fit.
__attribute__((format(printf, 3, 4))) inline bool text_format(char* dst, size_t capacity,
                                                               const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(dst, capacity, format, ap);
  va_end(ap);
  return n >= 0 && static_cast<size_t>(n) < capacity;
}
