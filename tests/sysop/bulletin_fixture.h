// The score bulletins' tests: each runs in a fresh data folder of its own,
// with helpers to write a score table, build the expected lines and read an
// ANSI page back into cells the way a terminal would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bulletin_local.h"
#include "screen.h"
#include "store.h"
#include "sys.h"
#include "test_files.h"

class BulletinTest : public ::testing::Test {
 public:
  // Tue Dec 16 2025, noon UTC: the stamp every page of these tests shows.
  static constexpr int64_t NOON = 1765886400;
  static constexpr const char* STAMP = "   Updated Tue Dec 16 2025 (UTC)";

  void SetUp() override {
    char dir[] = "/tmp/bulletin-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(sys_make_dir("data"));
  }
  void TearDown() override {
    score_table_set_notice(nullptr, nullptr);
    if (chdir(old_cwd_) != 0) perror("chdir");
    system(("rm -rf '" + dir_ + "'").c_str());
  }

  static std::string score_line(const std::string& name, int career, int daily, int gauntlet,
                                int stage, int tier, int32_t date) {
    return name + "\t" + std::to_string(career) + "\t" + std::to_string(daily) + "\t" +
           std::to_string(gauntlet) + "\t" + std::to_string(stage) + "\t" + std::to_string(tier) +
           "\t" + std::to_string(date) + "\n";
  }
  static std::string padded(const std::string& s, size_t n) {
    return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
  }
  // One line of text with pieces at 1-based columns, trailing blanks gone.
  static std::string at(std::vector<std::pair<int, std::string>> pieces) {
    std::string line(80, ' ');
    for (auto& [col, text] : pieces) line.replace(static_cast<size_t>(col - 1), text.size(), text);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  static std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  }
  static std::string file(const std::string& name) { return slurp("data/bulletins/" + name); }

  // An ANSI page as a terminal shows it: rows of cells (character and PC
  // attribute). Anything but SGR codes, printable bytes and CR LF line ends
  // is a failure, and so is a line that would reach the 80th column.
  struct Decoded {
    std::vector<std::vector<Cell>> rows;
    std::string problem;  // empty when the page is clean
  };
  static Decoded decode_ansi(const std::string& bytes) {
    static const int SGR_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    Decoded d;
    std::vector<Cell> row;
    int fg = 7, bg = 0;
    bool bright = false;
    for (size_t i = 0; i < bytes.size() && d.problem.empty(); ++i) {
      const uint8_t c = static_cast<uint8_t>(bytes[i]);
      if (c == 0x1b) {
        size_t end = i + 1;
        if (end >= bytes.size() || bytes[end] != '[') {
          d.problem = "an ESC that starts no CSI at byte " + std::to_string(i);
          break;
        }
        ++end;
        while (end < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
          ++end;
        if (end >= bytes.size() || bytes[end] != 'm') {
          d.problem = "a control sequence other than SGR at byte " + std::to_string(i);
          break;
        }
        std::string params = bytes.substr(i + 2, end - i - 2);
        size_t at = 0;
        do {
          size_t semi = params.find(';', at);
          std::string p = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
          int v = p.empty() ? 0 : atoi(p.c_str());
          if (v == 0) fg = 7, bg = 0, bright = false;
          else if (v == 1) bright = true;
          else if (v >= 30 && v <= 37) fg = SGR_TO_PC[v - 30];
          else if (v >= 40 && v <= 47) bg = SGR_TO_PC[v - 40];
          else d.problem = "SGR parameter " + p;
          at = semi == std::string::npos ? std::string::npos : semi + 1;
        } while (at != std::string::npos);
        i = end;
      } else if (c == '\r') {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') d.problem = "a CR without LF";
        d.rows.push_back(row);
        row.clear();
        ++i;
      } else if (c < 0x20 || c == 0x7f || c == 0xff) {
        d.problem = "control byte " + std::to_string(c) + " at byte " + std::to_string(i);
      } else {
        row.push_back(Cell{c, static_cast<uint8_t>(fg | (bright ? 8 : 0) | (bg << 4))});
        if (row.size() > 79) d.problem = "a line reaching column 80";
      }
    }
    if (d.problem.empty() && !row.empty()) d.problem = "a last line without CR LF";
    return d;
  }
  static std::string text_of(const std::vector<Cell>& row) {
    std::string s;
    for (const Cell& c : row) s += static_cast<char>(c.ch);
    return s;
  }

  std::string dir_;
  char old_cwd_[1024];
};
