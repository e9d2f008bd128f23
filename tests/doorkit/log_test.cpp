// The sysop log: plain text whatever a caller's name holds, and never written
// through a link planted in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit.h"
#include "test_files.h"

namespace {

class SysopLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kit-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    use_log(dir_ + "/door.log");
  }
  void TearDown() override {
    use_log("data/door.log");
    system(("rm -rf '" + dir_ + "'").c_str());
  }
  static void use_log(std::string path) {
    std::string sw = "-LOG";
    std::string prog = "door";
    char* argv[] = {prog.data(), sw.data(), path.data(), nullptr};
    od_parse_cmd_line_cons(3, argv);
  }
  std::string dir_;
};

TEST_F(SysopLog, NamesFromOutsideCannotPutAControlByteIntoTheLog) {
  const char* hostile[] = {
      "\x1b[2J\x1b]0;owned\x07",  // clear the screen, retitle the window
      "Real\rFake line",           // hide the real text behind a carriage return
      "Bell\x07 Del\x7f Csi\x9b" "31m",
      "Line\nbreak",
  };
  for (const char* name : hostile) kit_log("Session start: caller \"%s\"", name);
  std::string log = slurp(dir_ + "/door.log");
  ASSERT_NE(log, "<missing>");
  int lines = 0;
  for (unsigned char c : log) {
    if (c == '\n') {
      ++lines;
      continue;
    }
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in the log";
  }
  EXPECT_EQ(lines, 4) << "one line per entry";
  EXPECT_NE(log.find("caller \"\\x1B[2J\\x1B]0;owned\\x07\""), std::string::npos) << log;
  EXPECT_NE(log.find("caller \"Real\\x0DFake line\""), std::string::npos) << log;
  EXPECT_NE(log.find("Bell\\x07 Del\\x7F Csi\\x9B31m"), std::string::npos) << log;
}

TEST_F(SysopLog, ALinkPlantedInTheLogsPlaceIsNotFollowed) {
  write_text(dir_ + "/elsewhere", "untouched\n");
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/door.log").c_str()), 0);
  kit_log("Session start: caller \"%s\"", "Kim");
  EXPECT_EQ(slurp(dir_ + "/elsewhere"), "untouched\n");
}

}  // namespace
