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

// SFDOORS.DAT as Spitfire writes it (CRLF): user 12, "Jane Doe", 38400 bps,
// 45 minutes left, ANSI, node 3.
const char SFDOORS[] =
    "12\r\nJane Doe\r\nSECRET\r\nJane\r\n38400\r\n1\r\n45\r\n49347\r\nC:\\SFBBS\\\r\n"
    "TRUE\r\n50\r\n0\r\n2\r\n60\r\n49328\r\n0\r\nFALSE\r\nFALSE\r\nTRUE\r\n38400\r\n"
    "FALSE\r\n1\r\n1\r\n3\r\n20\r\n0\r\n1000000\r\n0\r\n0\r\n0\r\n412-343-1243\r\n"
    "Pittsburgh, PA\r\n60\r\nFALSE\r\nFALSE\r\n32767\r\n4\r\n1000\r\n00-00-80\r\n";

// CALLINFO.BBS as RBBS and Synchronet write it (CRLF, 36 lines).
std::string callinfo(const char* code, const char* minutes, const char* colour,
                     const char* where, const char* speed) {
  return std::string("JIM HARRER\r\n") + code + "\r\nBakersfield, CA\r\n1000\r\n" + minutes +
         "\r\n" + colour +
         "\r\nWCATIS#1\r\n7\r\n0\r\n12:44\r\n12:44 05/08/89\r\nABCDEFGHIJKLMNOYZ\r\n0\r\n"
         "100\r\n0\r\n10\r\n555-555-5555\r\n05/08/89 12:44\r\nNOVICE\r\nAll\r\n04/24/89\r\n190\r\n"
         "23\r\n808\r\n0\r\n2\r\n8  { Databits }\r\n" +
         where + "\r\nCOM1\r\n06/26/58\r\n" + speed +
         "\r\nFALSE\r\nNormal Connection\r\n05/08/89 13:44\r\n4\r\n0\r\n";
}

TEST(DropFileParse, ReadsSpitfireAndRbbsFiles) {
  const ParseCase cases[] = {
      {"Spitfire SFDOORS.DAT", "SFDOORS.DAT", SFDOORS, "Jane Doe", "Jane Doe", 45 * 60, 38400, 1, 3},
      {"RBBS CALLINFO.BBS, remote, colour", "CALLINFO.BBS",
       nullptr, "JIM HARRER", "JIM HARRER", 120 * 60, 38400, 1, 4},
      {"CALLINFO.BBS, local, mono", "callinfo.bbs", nullptr, "JIM HARRER", "JIM HARRER",
       30 * 60, 0, 0, 4},
      {"CALLINFO.BBS speed from the code when line 31 is 0", "CALLINFO.BBS", nullptr,
       "JIM HARRER", "JIM HARRER", 120 * 60, 9600, 1, 4},
  };
  const std::string texts[] = {
      SFDOORS,
      callinfo("4", "120", "COLOR", "REMOTE", "38400"),
      callinfo("5", "30", "MONO", "LOCAL", "38400"),
      callinfo("3", "120", "COLOR", "REMOTE", "0"),
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const ParseCase& c = cases[i];
    SCOPED_TRACE(c.label);
    DropInfo d;
    char err[512] = "";
    ASSERT_TRUE(drop_file_parse(c.name, texts[i].data(), (long)texts[i].size(), &d, err,
                                sizeof err))
        << err;
    EXPECT_STREQ(d.real_name, c.real_name);
    EXPECT_STREQ(d.alias, c.alias);
    EXPECT_EQ(d.seconds_left, c.seconds_left);
    EXPECT_EQ(d.line_speed, c.line_speed);
    EXPECT_EQ(d.ansi, c.ansi);
    EXPECT_EQ(d.node, c.node);
    EXPECT_EQ(d.user_number, i == 0 ? 12 : 7);
  }
}

// EXITINFO.BBS as RemoteAccess 2 writes it: the record's fields in their
// declared order, little-endian, strings as Turbo Pascal String[n] (a length
// byte, then n bytes).
struct PascalRecord {
  std::string bytes;
  void word(unsigned v) { bytes += char(v & 255), bytes += char(v >> 8 & 255); }
  void dword(uint32_t v) { word(v & 0xFFFF), word(v >> 16); }
  void byte(unsigned v) { bytes += char(v); }
  void str(const std::string& s, size_t n) {
    bytes += char(s.size());
    bytes += s;
    bytes += std::string(n - s.size(), '\0');
  }
  void zeros(size_t n) { bytes += std::string(n, '\0'); }
};

struct ExitInfo {
  unsigned baud = 38400;
  std::string name = "Jane Doe", handle = "Janey";
  unsigned attribute = 0x08 | 0x04;  // ANSI, more prompt
  unsigned attribute2 = 0;
  int elapsed = 15;
  unsigned time_limit = 60;
  int user_record = 11;
  bool rip = false;
};

std::string exitinfo_bbs(const ExitInfo& e) {
  PascalRecord r;
  r.word(e.baud);
  r.dword(1234);                  // SysInfo: total calls
  r.str("Last Caller", 35);       //   last caller
  r.str("Last Handle", 35);       //   last handle
  r.zeros(92);                    //   extra space
  r.str("12-16-26", 8);           // TimeLog: start date
  r.zeros(24 * 2 + 7 * 2);        //   busy per hour, per day
  r.str(e.name, 35);              // UserInfo: name
  r.str("Bakersfield, CA", 25);   //   location
  for (int i = 0; i < 4; i++) r.str("", 50);  // organisation, address 1-3
  r.str(e.handle, 35);            //   handle
  r.str("", 80);                  //   comment
  r.dword(0xDEADBEEF);            //   password CRC
  r.str("555-1234", 15);          //   data phone
  r.str("555-1234", 15);          //   voice phone
  r.str("12:40", 5);              //   last time
  r.str("12-15-26", 8);           //   last date
  r.byte(e.attribute);
  r.byte(e.attribute2);
  r.zeros(4);                     //   flags
  r.dword(0), r.dword(0);         //   credit, pending
  r.word(3), r.word(50);          //   messages posted, security
  for (int i = 0; i < 7; i++) r.dword(i);  // last read ... today K
  r.word(uint16_t(e.elapsed));    //   elapsed
  r.word(24);                     //   screen length
  r.byte(0);                      //   last password change
  r.word(1);                      //   group
  r.zeros(400);                   //   combined areas
  for (int i = 0; i < 3; i++) r.str("01-01-90", 8);  // first, birth, subscription date
  r.byte(80), r.byte(0), r.byte(2);  // width, language, date format
  r.str("", 35);                  //   forward to
  r.word(1), r.word(1);           //   message area, file area
  r.byte('Z');                    //   protocol
  r.word(1);                      //   file group
  r.byte(0), r.byte(0);           //   last birthday check, sex
  r.dword(0);                     //   XI record
  r.word(1);                      //   message group
  r.byte(0);                      //   attribute 3
  r.str("SECRET", 15);            //   password
  for (int i = 0; i < 4; i++) r.str("20", 2);  // century prefixes
  r.zeros(19);                    //   free space
  r.byte(1), r.str("03:00", 5), r.byte(10), r.byte(127), r.byte(0), r.str("12-15-26", 8);  // event
  r.byte(0), r.byte(0);           // net mail, echo mail entered
  r.str("12:44", 5);              // login time
  r.str("12-16-26", 8);           // login date
  r.word(e.time_limit);
  r.dword(45000);                 // login seconds
  r.word(uint16_t(e.user_record));
  r.word(0), r.word(0), r.word(0);  // read through, pages, download limit
  r.str("12:45", 5);              // time of creation
  r.dword(0xDEADBEEF);            // logon password CRC
  r.byte(0);                      // wants chat
  r.word(0);                      // deducted time
  for (int i = 0; i < 50; i++) r.str("", 8);  // menu stack
  r.byte(0);                      // menu stack pointer
  r.zeros(200);                   // extended user information
  r.byte(1), r.byte(0);           // error-free connection, sysop next
  r.byte(0);                      // EMSI session
  for (int i = 0; i < 5; i++) r.str("", 40);
  r.byte(0), r.byte(0), r.byte(0);  // hold attributes
  r.str("", 80);                  // page reason
  r.byte(0);                      // status line
  r.str("", 8);                   // last cost menu
  r.word(0);                      // menu cost per minute
  r.byte(e.attribute2 & 2 ? 1 : 0);  // does AVATAR
  r.byte(e.rip), r.byte(0);       // RIP mode, RIP version
  r.str("20", 2), r.str("20", 2); // century prefixes
  r.zeros(79);                    // extra space
  return r.bytes;
}

TEST(DropFileParse, ReadsRemoteAccessExitInfo) {
  std::string file = exitinfo_bbs(ExitInfo{});
  ASSERT_EQ(file.size(), 2363u) << "the fixture is a whole RemoteAccess 2 record";
  DropInfo d;
  char err[512] = "";
  ASSERT_TRUE(drop_file_parse("EXITINFO.BBS", file.data(), (long)file.size(), &d, err, sizeof err))
      << err;
  EXPECT_EQ(d.kind, DROP_EXITINFO);
  EXPECT_STREQ(d.real_name, "Jane Doe");
  EXPECT_STREQ(d.alias, "Janey");
  EXPECT_EQ(d.line_speed, 38400u);
  EXPECT_EQ(d.ansi, 1);
  EXPECT_EQ(d.avatar, 0);
  EXPECT_EQ(d.seconds_left, 45 * 60);
  EXPECT_EQ(d.user_number, 12);

  ExitInfo local;
  local.baud = 0;
  local.handle = "";
  local.attribute = 0;
  local.attribute2 = 0x02;  // AVATAR/0 speaks ANSI too
  local.elapsed = 0;
  local.time_limit = 32767;  // "unlimited"
  local.rip = true;
  file = exitinfo_bbs(local);
  ASSERT_TRUE(drop_file_parse("exitinfo.bbs", file.data(), (long)file.size(), &d, err, sizeof err))
      << err;
  EXPECT_STREQ(d.alias, "Jane Doe") << "no handle: the name serves as alias";
  EXPECT_EQ(d.line_speed, 0u);
  EXPECT_EQ(d.ansi, 1);
  EXPECT_EQ(d.avatar, 1);
  EXPECT_EQ(d.rip, 1);
  EXPECT_EQ(d.seconds_left, -1);
}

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

// The game names such a caller itself; the file still describes the line.
TEST(DropFileParse, ADoor32WithoutAnyNameStillDescribesTheCaller) {
  const char* text = "2\n5\n38400\nBBS\n1\n\n\n1\n30\n1\n3\n";
  DropInfo d;
  char err[256] = "";
  ASSERT_TRUE(drop_file_parse("door32.sys", text, (long)strlen(text), &d, err, sizeof err)) << err;
  EXPECT_STREQ(d.real_name, "");
  EXPECT_STREQ(d.alias, "");
  EXPECT_EQ(d.handle, 5);
  EXPECT_EQ(d.node, 3);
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
      {"DOOR.SYS without COM port", "door.sys", std::string(25, '\n') + "x", "COM port"},
      {"DOOR.SYS short", "door.sys", "COM1:\n38400\n", "has only 2 lines"},
      {"unknown kind", "notes.txt", "hello\n", "is not a kind"},
      {"SFDOORS.DAT short", "SFDOORS.DAT", "1\r\nJane\r\nPW\r\n", "has only 3 lines"},
      {"SFDOORS.DAT bad minutes", "sfdoors.dat",
       "1\nJane\nPW\nJane\n0\n1\nlots\n0\nC:\\\nTRUE\n", "line 7"},
      {"SFDOORS.DAT without a name", "SFDOORS.DAT", "1\n\nPW\n\n0\n1\n5\n0\nC:\\\nTRUE\n",
       "names no caller"},
      {"CALLINFO.BBS neither colour nor mono", "CALLINFO.BBS",
       "Jim\r\n5\r\nTown\r\n10\r\n30\r\nRIP\r\n", "COLOR nor MONO"},
      {"CALLINFO.BBS short", "callinfo.bbs", "Jim\r\n5\r\n", "has only 2 lines"},
      {"EXITINFO.BBS cut short", "EXITINFO.BBS", std::string(1000, '\0'), "has only 1000 bytes"},
      {"EXITINFO.BBS without a name", "EXITINFO.BBS", std::string(2363, '\0'), "names no caller"},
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

TEST_F(DropFileDir, FindsTheOlderFormatsInADirectory) {
  write("SFDOORS.DAT", SFDOORS);
  DropInfo d;
  char err[512] = "";
  ASSERT_TRUE(drop_file_read(dir.c_str(), 1, &d, err, sizeof err)) << err;
  EXPECT_EQ(d.kind, DROP_SFDOORS);
  write("Exitinfo.Bbs", exitinfo_bbs(ExitInfo{}));
  ASSERT_TRUE(drop_file_read(dir.c_str(), 1, &d, err, sizeof err)) << err;
  EXPECT_EQ(d.kind, DROP_EXITINFO);
  std::string named = (dir / "EXITINFO.BBS").string();
  ASSERT_TRUE(drop_file_read(named.c_str(), 1, &d, err, sizeof err)) << err;
  EXPECT_STREQ(d.alias, "Janey");
  write("callinfo.bbs", callinfo("4", "120", "COLOR", "REMOTE", "38400"));
  named = (dir / "CALLINFO.BBS").string();
  ASSERT_TRUE(drop_file_read(named.c_str(), 1, &d, err, sizeof err)) << err;
  EXPECT_EQ(d.kind, DROP_CALLINFO);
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
