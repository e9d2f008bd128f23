// The JSON member readers and array scanners on hostile hub replies. The
// first byte picks the capacity of the string read; the rest is the reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "json.h"

namespace {

// Decoded text never holds a control byte or a byte above 127 (DEL passes as
// itself, as the hub link decodes it; on a CP437 screen it is a glyph).
void check_printable(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p > 0x7F) abort();
}

void visit_string(void*, const char* element) {
  if (strlen(element) > JSON_STRING_ELEMENT_MAX) abort();
}

bool visit_object(void* ctx, const char* object_text) {
  size_t n = strlen(object_text);
  if (n > JSON_OBJECT_MAX || n < 2 || object_text[0] != '{' || object_text[n - 1] != '}') abort();
  char player[33];
  int64_t score;
  if (json_get_string(object_text, "player", player, sizeof player)) check_printable(player);
  json_get_int(object_text, "score", &score);
  return ++*static_cast<int*>(ctx) < 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  size_t capacity = 1 + data[0] % 200;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // NUL-terminated copy
  const char* t = text.c_str();

  char out[201];
  memset(out, 'x', sizeof out);
  if (json_get_string(t, "error", out, capacity)) {
    if (strlen(out) >= capacity) abort();
    check_printable(out);
  }
  if (out[capacity] != 'x' && capacity < sizeof out) abort();  // wrote past the capacity
  int64_t value;
  json_get_int(t, "ok", &value);
  json_get_int(t, "score", &value);

  char escaped[201];
  if (json_escape(t, escaped, capacity) && strlen(escaped) >= capacity) abort();

  json_scan_strings(t, "lines", visit_string, nullptr);
  int objects = 0;
  json_scan_objects(t, "scores", visit_object, &objects);
  return 0;
}
