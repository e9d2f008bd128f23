// A strict reader for the small JSON objects the doors send: the whole body
// must be one valid JSON object; its top-level members are kept with their
// types, nested values are checked and skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct JsonMember {
  enum class Kind { String, Int, Number, Bool, Null, Object, Array } kind = Kind::Null;
  std::string text;  // String: the decoded bytes (UTF-8)
  int64_t i = 0;     // Int: the value; Bool: 0 or 1
};

struct JsonObject {
  std::map<std::string, JsonMember> members;
  // The member if it is a string / an integer; null otherwise.
  const std::string* str(const std::string& key) const;
  const int64_t* integer(const std::string& key) const;
  bool has(const std::string& key) const { return members.count(key) != 0; }
};

// False on anything but one object (white space around it allowed): bad
// syntax, a raw control byte in a string, invalid UTF-8 escapes, a duplicate
// member, nesting deeper than 16, an integer out of the signed 64-bit range.
bool json_parse_object(std::string_view text, JsonObject* out);
