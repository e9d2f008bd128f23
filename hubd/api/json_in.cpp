// Recursive-descent JSON reader (see json_in.h).
#include "json_in.h"

namespace {

// Deep nesting only costs stack: no door request nests at all.
constexpr int DEPTH_MAX = 16;

// A cursor over the text: each parsing method starts at p and moves it past what it accepted. A
// mismatch in eat or literal leaves p in place, so those two can be used to try alternatives.
// Failure in the larger methods is final: neither p nor the output is restored, and callers pass
// the false straight up. The view does not own the text, which must outlive the reader.
struct Reader {
  std::string_view s;
  size_t p = 0;

  void ws() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
  }
  bool eat(char c) {
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    // Near the end substr gives a shorter piece, which compares unequal instead of reading past
    // the text.
    if (s.substr(p, n) != word) return false;
    p += n;
    return true;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(uint32_t* v) {
    if (p + 4 > s.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(s[p + i]);
      if (h < 0) return false;
      *v = *v * 16 + h;
    }
    p += 4;
    return true;
  }
  // Encodes one code point in one to four bytes: 0x20AC takes the three-byte branch and gives E2
  // 82 AC. The caller has already ruled out surrogates, which have no valid UTF-8 form.
  static void utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  bool string(std::string* out) {
    if (!eat('"')) return false;
    out->clear();
    while (p < s.size()) {
      // Unsigned, so that bytes of multi-byte characters are not negative and taken for control
      // bytes below.
      unsigned char c = static_cast<unsigned char>(s[p++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (p >= s.size()) return false;
      char e = s[p++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            // A high surrogate means nothing alone: the very next characters must be an escape
            // holding its low half.
            if (!eat('\\') || !eat('u') || !hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low half that comes first has no partner.
            return false;
          }
          utf8(cp, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool number(JsonMember* m) {
    size_t start = p;
    eat('-');
    if (p >= s.size()) return false;
    if (s[p] == '0') {
      // Nothing more is read after a leading zero, so "012" leaves "12" behind, and the caller
      // refuses it for want of a comma or a closing bracket.
      ++p;
    } else if (s[p] >= '1' && s[p] <= '9') {
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    } else {
      return false;
    }
    bool integral = true;
    if (eat('.')) {
      integral = false;
      size_t d = p;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
      if (p == d) return false;
    }
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
      integral = false;
      ++p;
      // Takes one sign at most: the minus is tried only if there was no plus.
      if (!eat('+')) eat('-');
      size_t d = p;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
      if (p == d) return false;
    }
    if (!integral) {
      // The syntax has been checked but the value is not kept. Even 1.0 counts as a Number, so
      // integer() returns null for it.
      m->kind = JsonMember::Kind::Number;
      return true;
    }
    // Exact 64-bit conversion; out of range is an error, not saturation.
    bool neg = s[start] == '-';
    uint64_t v = 0;
    // The negative side reaches one further than the positive.
    const uint64_t limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    for (size_t i = start + (neg ? 1 : 0); i < p; ++i) {
      uint64_t d = static_cast<uint64_t>(s[i] - '0');
      // Tests before multiplying, so v cannot wrap. With v = 922337203685477580 and the positive
      // limit, a next digit of 7 passes, while 8 lowers the quotient to 922337203685477579 and
      // fails.
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
    }
    m->kind = JsonMember::Kind::Int;
    // Negation is done unsigned because the magnitude of the lowest value, 2^63, does not fit in a
    // signed 64-bit integer.
    m->i = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
  }
  bool value(JsonMember* m, int depth) {
    // The top object has depth 1 and each nested object adds one, so a seventeenth level of
    // objects is refused.
    if (depth > DEPTH_MAX) return false;
    ws();
    if (p >= s.size()) return false;
    char c = s[p];
    if (c == '"') {
      m->kind = JsonMember::Kind::String;
      return string(&m->text);
    }
    if (c == '{') {
      m->kind = JsonMember::Kind::Object;
      // With no output object the members are still parsed in full, then dropped.
      return object(nullptr, depth + 1);
    }
    if (c == '[') {
      m->kind = JsonMember::Kind::Array;
      ++p;
      ws();
      if (eat(']')) return true;
      for (;;) {
        JsonMember inner;
        // A trailing comma fails here, since "]" cannot start a value.
        if (!value(&inner, depth + 1)) return false;
        ws();
        if (eat(']')) return true;
        if (!eat(',')) return false;
      }
    }
    if (literal("true")) {
      m->kind = JsonMember::Kind::Bool;
      m->i = 1;
      return true;
    }
    if (literal("false")) {
      m->kind = JsonMember::Kind::Bool;
      m->i = 0;
      return true;
    }
    if (literal("null")) {
      m->kind = JsonMember::Kind::Null;
      return true;
    }
    // Whatever is left must be a number; number() refuses other first characters, so unknown words
    // end here too.
    return number(m);
  }
  // Reads an object; keeps its members when `out` is given (the top level).
  bool object(JsonObject* out, int depth) {
    if (depth > DEPTH_MAX) return false;
    if (!eat('{')) return false;
    ws();
    if (eat('}')) return true;
    for (;;) {
      ws();
      std::string key;
      if (!string(&key)) return false;
      ws();
      if (!eat(':')) return false;
      JsonMember m;
      // Depth is passed on unchanged, as value() adds the level when it meets a nested object or
      // array.
      if (!value(&m, depth)) return false;
      if (out && !out->members.emplace(std::move(key), std::move(m)).second) return false;
      ws();
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }
};

}  // namespace

// The pointer leads into the map, so it is good only while the object lives and the member stays
// in it.
const std::string* JsonObject::str(const std::string& key) const {
  auto it = members.find(key);
  return it != members.end() && it->second.kind == JsonMember::Kind::String ? &it->second.text
                                                                            : nullptr;
}

const int64_t* JsonObject::integer(const std::string& key) const {
  auto it = members.find(key);
  return it != members.end() && it->second.kind == JsonMember::Kind::Int ? &it->second.i
                                                                         : nullptr;
}

bool json_parse_object(std::string_view text, JsonObject* out) {
  out->members.clear();
  Reader r{text};
  r.ws();
  // On failure the members read so far remain in the output, so use it only after true.
  if (!r.object(out, 1)) return false;
  r.ws();
  // Anything but white space after the closing brace, such as a second object, is refused.
  return r.p == text.size();
}
