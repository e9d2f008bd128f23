// Drop files as real BBS packages write them, and the broken ones a sysop
// must be told about.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dropfile.h"

namespace {

struct ParseCase {
  const char* label;
  const char* name;
  const char* text;
  const char* real_name;
  const char* alias;
  int64_t seconds_left;
  uint32_t line_speed;
  int ansi;
  int node;
};

// door32.sys lines: comm, handle, speed, BBS, user#, real, alias, sec, minutes, emulation, node
const ParseCase GOOD[] = {
    {"Synchronet socket door, LF only", "door32.sys",
     "2\n7\n38400\nSynchronet BBS 3.20\n12\nJane Doe\nJaney\n50\n45\n1\n3\n", "Jane Doe", "Janey",
     45 * 60, 38400, 1, 3},
    {"ENiGMA comm type 2 with handle -1, CRLF", "door32.sys",
     "2\r\n-1\r\n115200\r\nENiGMA-BBS\r\n1\r\nBob\r\nbob\r\n255\r\n546\r\n1\r\n2\r\n", "Bob",
     "bob", 546 * 60, 115200, 1, 2},
    {"WWIV writes seconds in the minutes line", "door32.sys",
     "0\n5\n38400\nWWIV 5.7\n1\nAl\nAl\n100\n600\n1\n1\n", "Al", "Al", 600, 0, 1, 1},
    {"seconds heuristic for a large multiple of 60", "door32.sys",
     "2\n4\n38400\nSomeBBS\n1\nAl\nAl\n100\n3600\n1\n1\n", "Al", "Al", 3600, 38400, 1, 1},
    {"EleBBS unlimited minutes", "DOOR32.SYS",
     "2\n1556\n115200\nEleBBS/W32\n1\nReal\nAlias\n500\n32719\n1\n2\n", "Real", "Alias", -1,
     115200, 1, 2},
    {"missing trailing lines", "door32.sys", "2\n4\n19200\nBBS\n1\nKim\nKimmy\n", "Kim", "Kimmy",
     -1, 19200, 1, 0},
    {"ASCII caller", "door32.sys", "2\n4\n19200\nBBS\n1\nKim\n\n10\n20\n0\n1\n", "Kim", "Kim",
     20 * 60, 19200, 0, 1},
    {"Synchronet DOOR.SYS, 52 lines with alias",
     "DOOR.SYS",
     "COM1:\n38400\n8\n4\n38400\nY\nN\nN\nN\nJOHN SMITH\nTown\n555\n555\npw\n50\n3\n01/01/26\n"
     "1800\n30\nGR\n24\nN\n1\n1\n12/31/99\n42\nZ\n0\n0\n0\n9999\n01/01/90\n/s\n/g\nSysop\n"
     "Johnny\n00:00\nY\nN\nY\n7\n0\n01/01/26\n12:00\n12:00\n9999\n0\n0\n0\nNone\n0\n0\n",
     "JOHN SMITH", "Johnny", 1800, 38400, 1, 4},
    {"DOOR.SYS 31 lines, local, no graphics", "door.sys",
     "COM0:\n0\n8\n1\n38400\nY\nN\nN\nN\nAnn Lee\nTown\n555\n555\npw\n50\n3\n01/01/26\n0\n15\n"
     "NG\n24\nN\n1\n1\n12/31/99\n9\nZ\n0\n0\n0\n9999\n",
     "Ann Lee", "Ann Lee", 15 * 60, 0, 0, 1},
    {"Synchronet 12-line DORINFO, upper case", "DORINFO3.DEF",
     "MY BBS\nSYS\nOP\nCOM1\n38400 BAUD,N,8,1\n0\nJANE\nDOE\nTOWN\n1\n50\n40\n", "JANE DOE",
     "JANE DOE", 40 * 60, 38400, 1, 3},
    {"Mystic 13-line DORINFO, RBBS ANSI value 2", "dorinfo1.def",
     "BBS\nA\nB\nCOM0\n0 BAUD,N,8,1\n0\nSam\n\nTown\n2\n10\n25\n-1\n", "Sam", "Sam", 25 * 60, 0, 1,
     1},
    {"WWIV CHAIN.TXT", "chain.txt",
     "7\nAlias\nReal Name\n\n30\nM\n0.00\n01/01/26\n80\n25\n50\n0\n0\n1\n1\n1234.00\n/g\n/d\n"
     "log\n38400\n1\nBBS\nSysop\n0\n0\n0\n0\n0\n0\n8N1\n38400\n0\n",
     "Real Name", "Alias", 1234, 38400, 1, 0},
};

TEST(DropFileParse, ReadsWhatRealBbsPackagesWrite) {
  for (const ParseCase& c : GOOD) {
    SCOPED_TRACE(c.label);
    DropInfo d;
    char err[512] = "";
    ASSERT_TRUE(drop_file_parse(c.name, c.text, (long)strlen(c.text), &d, err, sizeof err)) << err;
    EXPECT_STREQ(d.real_name, c.real_name);
    EXPECT_STREQ(d.alias, c.alias);
    EXPECT_EQ(d.seconds_left, c.seconds_left);
    EXPECT_EQ(d.line_speed, c.line_speed);
    EXPECT_EQ(d.ansi, c.ansi);
    EXPECT_EQ(d.node, c.node);
  }
}

TEST(DropFileParse, Door32KeepsCommTypeAndHandle) {
  const char* text = "2\n-1\n115200\nENiGMA\n1\nBob\nbob\n255\n546\n1\n2\n";
  DropInfo d;
  char err[256];
  ASSERT_TRUE(drop_file_parse("door32.sys", text, (long)strlen(text), &d, err, sizeof err));
  EXPECT_EQ(d.comm_type, 2);
  EXPECT_EQ(d.handle, -1);
}

struct BadCase {
  const char* label;
  const char* name;
  std::string text;
  const char* must_say;
};

TEST(DropFileParse, RejectsHopelessFilesWithAReason) {
  const BadCase bad[] = {
      {"empty", "door32.sys", "", "is empty"},
      {"three lines", "door32.sys", "2\n5\n38400\n", "has only 3 lines"},
      {"garbage number", "door32.sys", "2\nfive\n38400\nBBS\n1\nA\nB\n1\n1\n1\n1\n",
       "line 2"},
      {"comm type out of range", "door32.sys", "7\n5\n38400\nBBS\n1\nA\nB\n1\n1\n1\n1\n",
       "comm type"},
      {"10 KB line", "door32.sys", "2\n5\n" + std::string(10240, 'x') + "\n", "longer than"},
      {"binary", "door32.sys", std::string("2\n5\0\n", 5), "NUL"},
      {"no caller name", "door32.sys", "2\n5\n38400\nBBS\n1\n\n\n1\n1\n1\n1\n", "names no caller"},
      {"DOOR.SYS without COM port", "door.sys", std::string(25, '\n') + "x", "COM port"},
      {"DOOR.SYS short", "door.sys", "COM1:\n38400\n", "has only 2 lines"},
      {"unknown kind", "notes.txt", "hello\n", "is not a kind"},
  };
  for (const BadCase& c : bad) {
    SCOPED_TRACE(c.label);
    DropInfo d;
    char err[512] = "";
    EXPECT_FALSE(drop_file_parse(c.name, c.text.data(), (long)c.text.size(), &d, err, sizeof err));
    EXPECT_NE(strstr(err, c.must_say), nullptr) << err;
    EXPECT_NE(strstr(err, c.name), nullptr) << "the message names the file: " << err;
  }
}

class DropFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kerlu-drop-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::filesystem::path dir;
};

TEST_F(DropFileDir, FindsTheFileInADirectoryWithoutRegardToCase) {
  write("DOOR32.SYS", "2\n4\n38400\nBBS\n1\nKim\nKimmy\n10\n20\n1\n1\n");
  DropInfo d;
  char err[512] = "";
  ASSERT_TRUE(drop_file_read(dir.c_str(), 1, &d, err, sizeof err)) << err;
  EXPECT_STREQ(d.alias, "Kimmy");
  // A path spelled in another case than the file on disk.
  std::string lower = (dir / "door32.sys").string();
  ASSERT_TRUE(drop_file_read(lower.c_str(), 1, &d, err, sizeof err)) << err;
  EXPECT_EQ(d.kind, DROP_DOOR32);
}

TEST_F(DropFileDir, PrefersDoor32AndFallsBackToTheNodesDorinfo) {
  write("DORINFO2.DEF", "B\nA\nB\nCOM1\n9600 BAUD\n0\nAnn\nLee\nT\n1\n10\n30\n");
  write("dorinfo1.def", "B\nA\nB\nCOM1\n9600 BAUD\n0\nBob\nRay\nT\n1\n10\n30\n");
  DropInfo d;
  char err[512] = "";
  ASSERT_TRUE(drop_file_read(dir.c_str(), 2, &d, err, sizeof err)) << err;
  EXPECT_STREQ(d.real_name, "Ann Lee");
  EXPECT_EQ(d.node, 2);
  write("door32.sys", "2\n4\n38400\nBBS\n1\nKim\nKimmy\n10\n20\n1\n1\n");
  ASSERT_TRUE(drop_file_read(dir.c_str(), 2, &d, err, sizeof err)) << err;
  EXPECT_EQ(d.kind, DROP_DOOR32);
}

TEST_F(DropFileDir, MissingFilesAndEmptyDirectoriesAreNamed) {
  DropInfo d;
  char err[512] = "";
  EXPECT_FALSE(drop_file_read(dir.c_str(), 1, &d, err, sizeof err));
  EXPECT_NE(strstr(err, "is a directory with no drop file"), nullptr) << err;
  std::string missing = (dir / "door32.sys").string();
  EXPECT_FALSE(drop_file_read(missing.c_str(), 1, &d, err, sizeof err));
  EXPECT_NE(strstr(err, "does not exist"), nullptr) << err;
}

}  // namespace
