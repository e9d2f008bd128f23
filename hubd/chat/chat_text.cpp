// The lobby's text tools (see chat.h): wrapping to the door's line, the word
// list and its filter, and the times shown in lines.
#include <cctype>
#include <ctime>

#include "chat.h"

namespace {

// ASCII only and one byte for one byte, so a folded copy keeps the same length and the same
// indexes as the text it came from; chat_censor depends on that.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::vector<std::string> chat_wrap(const std::string& text) {
  std::string rest;
  rest.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    rest += (u >= 0x20 && u <= 0x7e) ? c : '?';
  }
  std::vector<std::string> out;
  while (!rest.empty()) {
    // A continuation line is a space and at most 78 characters.
    const std::string lead = out.empty() ? "" : " ";
    const size_t room = CHAT_LINE_MAX - lead.size();
    if (rest.size() <= room) {
      out.push_back(lead + rest);
      break;
    }
    // Break at the last space that leaves at least half the line used (the
    // space itself is dropped); a longer word is cut hard.
    size_t cut = room, skip = 0;
    // Starts at rest[room], which exists because rest is longer than room here. A space exactly
    // there lets the line be filled to the end: with room 78 the scan runs from index 78 down to
    // 39.
    for (size_t i = room; i >= room / 2; --i)
      if (rest[i] == ' ') {
        cut = i;
        skip = 1;
        break;
      }
    out.push_back(lead + rest.substr(0, cut));
    rest.erase(0, cut + skip);
  }
  return out;
}

// Stars out whole words only: with "cat" listed, "Cat, concat" becomes "***, concat". The entries
// must already be lower case, as chat_parse_words leaves them, since only the text is folded here.
std::string chat_censor(const std::string& text, const std::vector<std::string>& words) {
  std::string out = text;
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) folded += lower(c);
  for (const std::string& w : words) {
    if (w.empty()) continue;
    // The search reads folded, which is not changed, while the stars go to out. Stepping on by one
    // character rather than by the word's length lets overlapping matches be found too.
    for (size_t at = folded.find(w); at != std::string::npos; at = folded.find(w, at + 1)) {
      const size_t end = at + w.size();
      if (at > 0 && word_char(folded[at - 1])) continue;
      if (end < folded.size() && word_char(folded[end])) continue;
      for (size_t i = at; i < end; ++i) out[i] = '*';
    }
  }
  return out;
}

bool chat_parse_words(const std::string& file_text, std::vector<std::string>* words,
                      std::string* bad) {
  words->clear();
  size_t at = 0;
  int line_no = 0;
  // The test is <= because at ends up one past the size after the last line; an empty file thus
  // makes one pass and yields no words.
  while (at <= file_text.size()) {
    size_t end = file_text.find('\n', at);
    if (end == std::string::npos) end = file_text.size();
    std::string line = file_text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos || line[a] == '#') continue;
    line = line.substr(a, line.find_last_not_of(" \t") - a + 1);
    bool ok = line.size() <= 40;
    for (char& c : line) {
      if (c < 0x20 || c > 0x7e) ok = false;
      c = lower(c);
    }
    if (!ok) {
      // The entries read before the bad line are still in *words, so a caller must go by the
      // return value. The line number counts blank and '#' lines too.
      if (bad) *bad = "line " + std::to_string(line_no);
      return false;
    }
    words->push_back(line);
  }
  return true;
}

// Only the first character is swapped, so "[Bob]" becomes "(Bob]". A name of nothing but spaces
// becomes "?", which keeps the result from being empty.
std::string chat_display_name(const std::string& name) {
  const size_t a = name.find_first_not_of(' ');
  if (a == std::string::npos) return "?";
  std::string out = name.substr(a, name.find_last_not_of(' ') - a + 1);
  if (out[0] == '[') out[0] = '(';
  if (out[0] == '*') out[0] = '+';
  return out;
}

std::string chat_time_text(int64_t ms) {
  const time_t t = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

// The day is a decimal YYYYMMDD: 0 ms gives 1970 * 10000 + 100 + 1 = 19700101. Such values compare
// in date order, but their difference is not a count of days.
int64_t chat_utc_day(int64_t ms) {
  const time_t t = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&t, &tm);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}
