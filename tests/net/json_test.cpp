// The hub link's JSON readers: the decoding table, capacities that fail instead
// of cutting, and the two array scanners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"

namespace {

struct StringCase {
  const char* name;
  const char* text;
  const char* key;
  size_t capacity;
  bool ok;
  const char* expected;
};

// Every row of the decoding table, plus how members are found.
const StringCase kStringCases[] = {
    {"plain", R"({"a":"hello"})", "a", 16, true, "hello"},
    {"white space around the colon", "{\"a\" \t:\n \"x y\"}", "a", 16, true, "x y"},
    {"name first seen as a value", R"({"k":"a","z":"a"  ,"a":"v"})", "a", 16, true, "v"},
    {"name as value before a brace", R"({"k":{"q":"a"},"a":"v"})", "a", 16, true, "v"},
    {"nested member is found", R"({"o":{"a":"deep"}})", "a", 16, true, "deep"},
    {"empty string", R"({"a":""})", "a", 1, true, ""},
    {"n r t escapes become spaces", R"({"a":"1\n2\r3\t4"})", "a", 16, true, "1 2 3 4"},
    {"u escape of a letter", R"({"a":"\u0041\u006a"})", "a", 16, true, "Aj"},
    {"u escape upper-case hex", R"({"a":"\u004A"})", "a", 16, true, "J"},
    {"u escape above 0x7E", R"({"a":"caf\u00e9"})", "a", 16, true, "caf?"},
    {"u escape of a control", R"({"a":"\u0007x"})", "a", 16, true, "?x"},
    {"u escape with three digits", R"({"a":"\u004"})", "a", 16, false, ""},
    {"u escape with a non-digit", R"({"a":"\u00G1"})", "a", 16, false, ""},
    {"other escapes are the character", R"({"a":"\"\\\/\b\f"})", "a", 16, true, "\"\\/bf"},
    {"backslash at the end", "{\"a\":\"x\\", "a", 16, false, ""},
    {"raw high byte", "{\"a\":\"\xC3\xA9t\xFF\"}", "a", 16, true, "??t?"},
    {"raw control byte", "{\"a\":\"a\x01\x1f" "b\"}", "a", 16, true, "a  b"},
    {"escaped raw byte stays printable", "{\"a\":\"\\\xE9\\\x01\"}", "a", 16, true, "? "},
    // Found by fuzzing: DEL is neither a control byte below 0x20 nor above
    // 0x7F, so it passes as itself (tool messages and the logs show "?").
    {"raw DEL byte", "{\"a\":\"b\x7f\"}", "a", 16, true, "b\x7f"},
    {"no closing quote", R"({"a":"open)", "a", 16, false, ""},
    {"not a string", R"({"a":12})", "a", 16, false, ""},
    {"missing member", R"({"b":"x"})", "a", 16, false, ""},
    {"name never followed by a colon", R"({"x":"a"})", "a", 16, false, ""},
    {"exactly capacity - 1", R"({"a":"12345"})", "a", 6, true, "12345"},
    {"one more than fits", R"({"a":"123456"})", "a", 6, false, ""},
    {"an escape counts once", R"({"a":"\u0041BCDE"})", "a", 6, true, "ABCDE"},
    {"zero capacity", R"({"a":""})", "a", 0, false, ""},
};

TEST(JsonGetString, FollowsTheDecodingTable) {
  for (const StringCase& c : kStringCases) {
    char out[32];
    strcpy(out, "untouched");
    bool ok = json_get_string(c.text, c.key, out, c.capacity);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(out, c.expected) << c.name;
    } else {
      EXPECT_STREQ(out, "untouched") << c.name << ": a failed read must not change out";
    }
  }
}

TEST(JsonGetString, NeverWritesBeyondTheCapacity) {
  char out[8];
  memset(out, 'Z', sizeof out);
  EXPECT_FALSE(json_get_string(R"({"a":"abcd"})", "a", out, 4));
  for (char ch : out) EXPECT_EQ(ch, 'Z');
  EXPECT_TRUE(json_get_string(R"({"a":"abc"})", "a", out, 4));
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'Z');
}

struct IntCase {
  const char* name;
  const char* text;
  bool ok;
  int64_t expected;
};

const IntCase kIntCases[] = {
    {"true", R"({"ok":true})", true, 1},
    {"false", R"({"ok":false})", false, 0},
    {"null", R"({"ok":null})", false, 0},
    {"t but not true", R"({"ok":tru})", false, 0},
    {"one", R"({"ok":1})", true, 1},
    {"negative", R"({"ok":-42})", true, -42},
    {"plus sign", R"({"ok":+7})", true, 7},
    {"fraction", R"({"ok":12.9})", true, 12},
    {"string", R"({"ok":"1"})", false, 0},
    {"object", R"({"ok":{"n":1}})", false, 0},
    {"lone minus", R"({"ok":-})", false, 0},
    {"saturates high", R"({"ok":99999999999999999999})", true, INT64_MAX},
    {"saturates low", R"({"ok":-99999999999999999999})", true, INT64_MIN},
    {"space around the colon", "{\"ok\" : 5}", true, 5},
    {"missing", R"({"no":1})", false, 0},
};

TEST(JsonGetInt, ReadsNumbersAndTrueOnly) {
  for (const IntCase& c : kIntCases) {
    int64_t v = -777;
    EXPECT_EQ(json_get_int(c.text, "ok", &v), c.ok) << c.name;
    EXPECT_EQ(v, c.ok ? c.expected : -777) << c.name;
  }
}

struct EscapeCase {
  const char* name;
  const char* text;
  size_t capacity;
  bool ok;
  const char* expected;
};

const EscapeCase kEscapeCases[] = {
    {"plain", "Kerlu BBS", 16, true, "Kerlu BBS"},
    {"quote", "say \"hi\"", 16, true, "say \\\"hi\\\""},
    {"backslash", "a\\b", 16, true, "a\\\\b"},
    {"high byte copied", "caf\xE9", 16, true, "caf\xE9"},
    {"tab fails", "a\tb", 16, false, ""},
    {"delete fails", "a\x7f", 16, false, ""},
    {"exactly fits", "abc", 4, true, "abc"},
    {"terminator does not fit", "abcd", 4, false, ""},
    {"escape pair does not fit", "ab\"", 4, false, ""},
    {"empty", "", 1, true, ""},
};

TEST(JsonEscape, EscapesQuotesAndRefusesControls) {
  for (const EscapeCase& c : kEscapeCases) {
    char out[32] = "";
    EXPECT_EQ(json_escape(c.text, out, c.capacity), c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(out, c.expected) << c.name;
    }
  }
}

TEST(JsonEscape, RoundTripsThroughTheReader) {
  const char* original = "Bob \"the\" \\ Smith";
  char escaped[64];
  ASSERT_TRUE(json_escape(original, escaped, sizeof escaped));
  std::string doc = std::string("{\"p\":\"") + escaped + "\"}";
  char back[64];
  ASSERT_TRUE(json_get_string(doc.c_str(), "p", back, sizeof back));
  EXPECT_STREQ(back, original);
}

std::vector<std::string> scan_strings(const char* text) {
  std::vector<std::string> got;
  json_scan_strings(
      text, "lines",
      [](void* ctx, const char* s) { static_cast<std::vector<std::string>*>(ctx)->push_back(s); },
      &got);
  return got;
}

TEST(JsonScanStrings, VisitsElementsUntilOneIsNotAString) {
  using V = std::vector<std::string>;
  EXPECT_EQ(scan_strings(R"({"lines":["a", "b",	"c"]})"), (V{"a", "b", "c"}));
  EXPECT_EQ(scan_strings(R"({"lines":["a",7,"b"]})"), (V{"a"}));
  EXPECT_EQ(scan_strings(R"({"lines":[]})"), V{});
  EXPECT_EQ(scan_strings(R"({"other":["a"]})"), V{});
  EXPECT_EQ(scan_strings(R"({"lines":"no array"})"), V{});
  // Escapes: n r t give spaces, \u gives the letter or '?', others themselves;
  // raw bytes are left for the visitor to clean.
  EXPECT_EQ(scan_strings("{\"lines\":[\"x\\ny\\u0041\\u00e9\\\"\xE9\"]}"),
            (V{"x yA?\"\xE9"}));
  // A broken \u escape gives one '?' and the quote after it still closes.
  EXPECT_EQ(scan_strings(R"({"lines":["a\u1","b"]})"), (V{"a?1", "b"}));
  // Cut off inside an element: that element is not visited.
  EXPECT_EQ(scan_strings(R"({"lines":["a","b)"), (V{"a"}));
  EXPECT_EQ(scan_strings(R"({"lines":["a","b\u00)"), (V{"a"}));
}

TEST(JsonScanStrings, KeepsThe399FirstCharacters) {
  std::string long_line(450, 'q');
  std::string doc = "{\"lines\":[\"" + long_line + "\",\"next\"]}";
  auto got = scan_strings(doc.c_str());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(399, 'q'));
  EXPECT_EQ(got[1], "next");
}

struct ObjectScan {
  std::vector<std::string> seen;
  size_t stop_after = 1000;
};

bool scan_objects(const char* text, ObjectScan& scan) {
  return json_scan_objects(
      text, "scores",
      [](void* ctx, const char* obj) {
        auto* s = static_cast<ObjectScan*>(ctx);
        s->seen.push_back(obj);
        return s->seen.size() < s->stop_after;
      },
      &scan);
}

// An object of exactly `length` characters, braces included.
std::string object_of_length(size_t length) {
  std::string head = "{\"p\":\"";
  std::string tail = "\"}";
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

TEST(JsonScanObjects, HandsOverEachObjectWithItsBraces) {
  ObjectScan s;
  EXPECT_TRUE(scan_objects(R"({"scores":[{"a":1},{"b":{"c":2}}, {"d":"}{\"}"}]})", s));
  EXPECT_EQ(s.seen, (std::vector<std::string>{R"({"a":1})", R"({"b":{"c":2}})",
                                               R"({"d":"}{\"}"})"}));
}

TEST(JsonScanObjects, NameAndBracketRules) {
  ObjectScan none;
  EXPECT_FALSE(scan_objects(R"({"board":[]})", none)) << "no name: the scan fails";
  ObjectScan no_bracket;
  EXPECT_TRUE(scan_objects(R"({"scores":null})", no_bracket));
  EXPECT_TRUE(no_bracket.seen.empty());
  ObjectScan empty;
  EXPECT_TRUE(scan_objects(R"({"scores":[]})", empty));
  EXPECT_TRUE(empty.seen.empty());
}

TEST(JsonScanObjects, SixHundredCharactersIsTheLongestElement) {
  std::string ok600 = object_of_length(600);
  std::string bad601 = object_of_length(601);
  ASSERT_EQ(ok600.size(), 600u);
  std::string doc = "{\"scores\":[{\"a\":1}," + ok600 + "," + bad601 + ",{\"z\":1}]}";
  ObjectScan s;
  EXPECT_TRUE(scan_objects(doc.c_str(), s));
  ASSERT_EQ(s.seen.size(), 2u) << "the 601-character object ends the scan";
  EXPECT_EQ(s.seen[1], ok600);
}

TEST(JsonScanObjects, VisitorStopsAndCutTextEndsTheScan) {
  ObjectScan s;
  s.stop_after = 1;
  EXPECT_TRUE(scan_objects(R"({"scores":[{"a":1},{"b":2}]})", s));
  EXPECT_EQ(s.seen.size(), 1u);
  ObjectScan cut;
  EXPECT_TRUE(scan_objects(R"({"scores":[{"a":1},{"b":"2)", cut));
  EXPECT_EQ(cut.seen, std::vector<std::string>{R"({"a":1})"});
}

}  // namespace
