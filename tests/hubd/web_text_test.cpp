// The league page's text rules: HTML and JSON escaping of hostile names, query
// values, thousands, the counts line, the lobby line's colours and the public
// rule, and entity-tag matching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "json.h"
#include "web.h"

namespace {

using namespace std::string_literals;

std::string html(std::string_view s) {
  std::string out;
  web_text_html(out, s);
  return out;
}

std::string json(std::string_view s) {
  std::string out;
  web_json_string(out, s);
  return out;
}

struct EscapeCase {
  std::string in;
  const char* html;
  const char* json;
};

const EscapeCase ESCAPE_CASES[] = {
    {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
     "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
    {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;",
     "\"\\\"\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\""},
    {"\x1b[31mRed\x1b[0m", "?[31mRed?[0m", "\"?[31mRed?[0m\""},
    {"it's & \\", "it&#39;s &amp; \\", "\"it's \\u0026 \\\\\""},
    {"caf\xc3\xa9\x7f\t", "caf????", "\"caf????\""},
    {"nul\0byte"s, "nul?byte", "\"nul?byte\""},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
     "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\""},
    {"", "", "\"\""},
};

TEST(WebText, HostileTextLeavesAsInertHtmlAndJson) {
  for (const EscapeCase& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html(c.in), c.html);
    EXPECT_EQ(json(c.in), c.json);
  }
}

TEST(WebText, TheDoorsOwnReaderGetsTheNameBack) {
  // What the door's JSON reader makes of our strings: the same printable
  // bytes, every other byte as '?', whatever the name holds.
  for (const EscapeCase& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.in);
    const std::string body = "{\"player\":" + json(c.in) + "}";
    char back[128];
    ASSERT_TRUE(json_get_string(body.c_str(), "player", back, sizeof back));
    std::string expected;
    for (unsigned char ch : c.in) expected += ch >= 0x20 && ch <= 0x7E ? (char)ch : '?';
    EXPECT_EQ(back, expected);
  }
}

TEST(WebText, QueryValues) {
  struct Case {
    const char* query;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"mode=daily&bbs=Dark%20Realm", "bbs", "Dark Realm"},
      {"mode=daily&bbs=Dark+Realm", "bbs", "Dark Realm"},
      {"bbs=%3Cscript%3E", "bbs", "<script>"},
      {"bbsx=1&bbs=2", "bbs", "2"},       // a longer key is another key
      {"mode=story", "bbs", ""},           // absent
      {"bbs", "bbs", ""},                  // no value
      {"bbs=%zz", "bbs", ""},              // not decodable
      {"bbs=abc%4", "bbs", ""},            // cut escape
      {"a=1&&bbs=x&", "bbs", "x"},
      {"after=123", "after", "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(web_query_value(c.query, c.key), c.value);
  }
  std::string enc;
  web_url_encode(enc, "Dark Realm/<&>\"~._-");
  EXPECT_EQ(enc, "Dark%20Realm%2F%3C%26%3E%22~._-");
  EXPECT_EQ(web_query_value("bbs=" + enc, "bbs"), "Dark Realm/<&>\"~._-");
}

TEST(WebText, ThousandsAndTheCountsLine) {
  const std::pair<int64_t, const char*> numbers[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000000, "100,000,000"},
      {-1234567, "-1,234,567"}, {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, text] : numbers) EXPECT_EQ(web_thousands(n), text) << n;
  EXPECT_EQ(web_counts_text({3, 2, 1}), "3 online \xc2\xb7 2 BBSes \xc2\xb7 1 chatting");
  EXPECT_EQ(web_counts_text({1, 1, 0}), "1 online \xc2\xb7 1 BBS \xc2\xb7 0 chatting");
  EXPECT_EQ(web_counts_text({0, 0, 0}), "0 online \xc2\xb7 0 BBSes \xc2\xb7 0 chatting");
}

TEST(WebText, LobbyLinesAreColouredAsTheDoorColoursThem) {
  struct Case {
    const char* line;
    std::vector<WebPiece> pieces;
  };
  const Case cases[] = {
      {"Ann @ Dark Realm [kerluglint]: hi there",
       {{11, "Ann"}, {8, " @ Dark Realm"}, {13, " [kerluglint]"}, {15, ": hi there"}}},
      {"Bob @ Elsewhere [othergame]: yo", {{11, "Bob"}, {8, " @ Elsewhere"}, {5, " [othergame]"}, {15, ": yo"}}},
      {"[Lobby] Ann joined from Dark Realm", {{14, "[Lobby] Ann joined from Dark Realm"}}},
      {"[Mail] from Ann", {{13, "[Mail] from Ann"}}},
      {"[DM Ann] psst", {{13, "[DM Ann] psst"}}},
      {" Ann @ Dark Realm [kerluglint]: indented", {{15, " Ann @ Dark Realm [kerluglint]: indented"}}},
      {"no separators here", {{15, "no separators here"}}},
      {"A @ B [x] no colon", {{15, "A @ B [x] no colon"}}},
      // The first of each separator counts; the rest belongs to the text.
      {"A @ B @ C [t]: x ]: y", {{11, "A"}, {8, " @ B @ C"}, {5, " [t]"}, {15, ": x ]: y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<WebPiece> got = web_line_pieces(c.line);
    ASSERT_EQ(got.size(), c.pieces.size());
    std::string joined;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].colour, c.pieces[i].colour) << i;
      EXPECT_EQ(got[i].text, c.pieces[i].text) << i;
      joined += got[i].text;
    }
    EXPECT_EQ(joined, c.line);
  }
}

TEST(WebText, OnlyPublicLinesAreShown) {
  const std::pair<const char*, bool> cases[] = {
      {"Ann @ Dark Realm [kerluglint]: hi", true},
      {"[Lobby] Ann joined", true},
      {"[Mail] You have 2 letters", false},
      {"[Mail from Ann] hello", false},
      {"[DM from Bob] secret", false},
      {"  continued from the line before", true},  // a long line's second half
      {"", false},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(web_line_is_public(line), shown) << line;
}

TEST(WebText, EntityTagsMatchAsIfNoneMatchAsks) {
  const std::string tag = web_etag("body");
  EXPECT_EQ(tag.size(), 34u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_NE(tag, web_etag("body2"));
  EXPECT_EQ(tag, web_etag("body"));
  const std::pair<std::string, bool> cases[] = {
      {tag, true},
      {"W/" + tag, true},
      {"\"other\", " + tag, true},
      {"\"other\" ,\t" + tag + " ", true},
      {"*", true},
      {"\"other\"", false},
      {tag.substr(1, 32), false},  // unquoted is another tag
      {"", false},
      {",", false},
  };
  for (const auto& [header, match] : cases) EXPECT_EQ(web_etag_matches(header, tag), match) << header;
}

}  // namespace
