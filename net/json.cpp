// JSON member readers, array scanners and the string escaper (see json.h).
#include "json.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Longest member name we ever look for, plus its quotes and terminator.
constexpr size_t KEY_PATTERN_SIZE = 128;

bool quoted_key(const char* key, char (&pattern)[KEY_PATTERN_SIZE]) {
  size_t n = strlen(key);
  if (n + 3 > sizeof pattern) return false;
  pattern[0] = '"';
  memcpy(pattern + 1, key, n);
  pattern[n + 1] = '"';
  pattern[n + 2] = '\0';
  return true;
}

const char* skip_space(const char* p) {
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Finds the value of member `key`: the first occurrence of the quoted name that
// is followed by a colon. A name that occurs first as a string value is passed
// over. Returns the first character of the value, or null.
const char* find_member_value(const char* text, const char* key) {
  char pattern[KEY_PATTERN_SIZE];
  if (!text || !key || !quoted_key(key, pattern)) return nullptr;
  size_t plen = strlen(pattern);
  const char* pos = text;
  for (;;) {
    const char* hit = strstr(pos, pattern);
    if (!hit) return nullptr;
    const char* after = skip_space(hit + plen);
    if (*after == ':') return skip_space(after + 1);
    pos = hit + plen;
  }
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four hex digits at p; -1 when any of them is not one.
int hex4(const char* p) {
  int code = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(static_cast<unsigned char>(p[i]));
    if (v < 0) return -1;
    code = code * 16 + v;
  }
  return code;
}

// A raw byte as the screen and the tab-separated files may hold it.
char printable(unsigned char c) {
  if (c >= 0x80) return '?';
  if (c < 0x20) return ' ';
  return static_cast<char>(c);
}

// Decodes the string that starts at the opening quote `value`. With out null it
// only measures. Returns the decoded length, or -1 when the string is broken
// (no closing quote, a dangling backslash, a short \u escape).
long decode_string(const char* value, char* out) {
  const char* p = value + 1;
  long n = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return -1;
    if (c == '"') return n;
    char decoded;
    if (c == '\\') {
      unsigned char e = static_cast<unsigned char>(p[1]);
      if (e == 0) return -1;
      if (e == 'n' || e == 'r' || e == 't') {
        decoded = ' ';
        p += 2;
      } else if (e == 'u') {
        int code = hex4(p + 2);  // stops at the terminator, which is no digit
        if (code < 0) return -1;
        decoded = (code >= 0x20 && code <= 0x7E) ? static_cast<char>(code) : '?';
        p += 6;
      } else {
        // An escaped raw byte follows the raw rules, so that nothing outside
        // printable ASCII gets through an escape either.
        decoded = printable(e);
        p += 2;
      }
    } else {
      decoded = printable(c);
      ++p;
    }
    if (out) out[n] = decoded;
    ++n;
  }
}

}  // namespace

bool json_get_string(const char* text, const char* key, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  const char* value = find_member_value(text, key);
  if (!value || *value != '"') return false;
  // Measure first so that a failed read leaves the caller's buffer untouched.
  long n = decode_string(value, nullptr);
  if (n < 0 || static_cast<size_t>(n) > capacity - 1) return false;
  decode_string(value, out);
  out[n] = '\0';
  return true;
}

bool json_get_int(const char* text, const char* key, int64_t* value) {
  const char* v = find_member_value(text, key);
  if (!v || !value) return false;
  if (*v == 't') {
    if (strncmp(v, "true", 4) != 0) return false;
    *value = 1;
    return true;
  }
  char* end = nullptr;
  long long n = strtoll(v, &end, 10);  // saturates on overflow
  if (end == v) return false;
  *value = n;
  return true;
}

bool json_escape(const char* text, char* out, size_t capacity) {
  if (!text || !out) return false;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c < 0x20 || c == 0x7F) return false;
    size_t need = (c == '"' || c == '\\') ? 2 : 1;
    if (n + need + 1 > capacity) return false;
    if (need == 2) out[n++] = '\\';
    out[n++] = static_cast<char>(c);
  }
  if (n + 1 > capacity) return false;
  out[n] = '\0';
  return true;
}

void json_scan_strings(const char* text, const char* array_key, JsonStringVisit visit,
                       void* context) {
  char pattern[KEY_PATTERN_SIZE];
  if (!text || !array_key || !visit || !quoted_key(array_key, pattern)) return;
  const char* name = strstr(text, pattern);
  if (!name) return;
  const char* p = strchr(name + strlen(pattern), '[');
  if (!p) return;
  ++p;
  char element[JSON_STRING_ELEMENT_MAX + 1];
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',') ++p;
    if (*p != '"') return;
    ++p;
    size_t n = 0;
    for (;;) {
      char c = *p;
      if (c == '\0') return;  // cut off inside the element: not visited
      if (c == '"') break;
      char decoded = c;
      if (c == '\\') {
        char e = p[1];
        if (e == '\0') return;
        if (e == 'n' || e == 'r' || e == 't') {
          decoded = ' ';
          p += 2;
        } else if (e == 'u') {
          if (!p[2] || !p[3] || !p[4] || !p[5]) return;
          int code = hex4(p + 2);
          if (code < 0) {
            // A broken escape becomes one '?' and the characters after the
            // 'u' are read as they are, so a closing quote still closes.
            decoded = '?';
            p += 2;
          } else {
            decoded = (code >= 0x20 && code <= 0x7E) ? static_cast<char>(code) : '?';
            p += 6;
          }
        } else {
          decoded = e;  // the visitor cleans raw bytes for display
          p += 2;
        }
      } else {
        ++p;
      }
      if (n < JSON_STRING_ELEMENT_MAX) element[n++] = decoded;
    }
    element[n] = '\0';
    visit(context, element);
    ++p;  // past the closing quote
  }
}

bool json_scan_objects(const char* text, const char* array_key, JsonObjectVisit visit,
                       void* context) {
  char pattern[KEY_PATTERN_SIZE];
  if (!text || !array_key || !visit || !quoted_key(array_key, pattern)) return false;
  const char* name = strstr(text, pattern);
  if (!name) return false;
  const char* p = strchr(name + strlen(pattern), '[');
  if (!p) return true;
  ++p;
  char element[JSON_OBJECT_MAX + 1];
  for (;;) {
    if (*p == ']' || *p == '\0') return true;
    const char* start = strchr(p, '{');
    if (!start) return true;
    int depth = 0;
    bool in_string = false;
    const char* q = start;
    for (;; ++q) {
      char c = *q;
      if (c == '\0') return true;
      if (in_string) {
        if (c == '\\') {
          if (q[1] == '\0') return true;
          ++q;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) break;
      }
    }
    size_t len = static_cast<size_t>(q - start) + 1;
    if (len > JSON_OBJECT_MAX) return true;
    memcpy(element, start, len);
    element[len] = '\0';
    if (!visit(context, element)) return true;
    p = q + 1;
  }
}
