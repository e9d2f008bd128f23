// The entry's chores before the kit: the local door32.sys rewrite and the
// move to the program's directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "startup.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old = fs::current_path();
    dir = fs::temp_directory_path() /
          ("kerlu-start-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }
  fs::path old, dir;
};

struct Argv {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return (int)words.size(); }
  char** argv() { return ptrs.data(); }
};

const char* const TAIL = "BBS 1.0\n1\nReal\nAlias\n100\n30\n1\n2\n";

TEST_F(InTempDir, Door32RewriteFollowsTheConnectionItDescribes) {
  struct Case {
    const char* label;
    std::string head;      // lines 1-3
    bool rewritten;
    std::string new_head;  // lines 1-3 of the copy
  } cases[] = {
      {"live socket is left alone", "2\n1234\n38400\n", false, ""},
      {"local session: only the speed becomes 0", "0\n1234\n38400\n", true, "0\n1234\n0\n"},
      {"negative handle: lines 1 to 3 become 0", "2\n-1\n115200\n", true, "0\n0\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream("door32.sys") << c.head << TAIL;
    Argv a({"kerluglint", "-d", "door32.sys"});
    char written[64] = "x";
    prepare_door32_drop_file(a.argc(), a.argv(), written);
    if (!c.rewritten) {
      EXPECT_STREQ(written, "");
      EXPECT_STREQ(a.argv()[2], "door32.sys");
      continue;
    }
    std::string expected_name = "od" + std::to_string(getpid()) + "door32.sys";
    EXPECT_EQ(std::string(written), expected_name);
    EXPECT_EQ(std::string(a.argv()[2]), expected_name);
    EXPECT_EQ(slurp(expected_name), c.new_head + TAIL);
    fs::remove(expected_name);
  }
}

TEST_F(InTempDir, ALinkPlantedUnderTheCopysNameIsNotWrittenThrough) {
  std::ofstream("victim") << "untouched\n";
  std::string copy = "od" + std::to_string(getpid()) + "door32.sys";
  fs::create_symlink("victim", copy);
  std::ofstream("door32.sys") << "0\n1234\n38400\n" << TAIL;
  Argv a({"kerluglint", "-d", "door32.sys"});
  char written[64] = "x";
  prepare_door32_drop_file(a.argc(), a.argv(), written);
  EXPECT_EQ(slurp("victim"), "untouched\n");
  EXPECT_EQ(std::string(written), copy);
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(slurp(copy), std::string("0\n1234\n0\n") + TAIL);
}

TEST_F(InTempDir, OtherArgumentsAreLeftAlone) {
  fs::create_directory("nodedir");
  std::ofstream("door.sys") << "COM0:\n";
  const char* args[] = {"nodedir", "door.sys", "missing32door32.sys"};
  for (const char* arg : args) {
    SCOPED_TRACE(arg);
    Argv a({"kerluglint", "-DROPFILE", arg});
    char written[64] = "x";
    prepare_door32_drop_file(a.argc(), a.argv(), written);
    EXPECT_STREQ(written, "");
    EXPECT_STREQ(a.argv()[2], arg);
  }
  Argv no_value({"kerluglint", "-D"});
  char written[64] = "x";
  prepare_door32_drop_file(no_value.argc(), no_value.argv(), written);
  EXPECT_STREQ(written, "");
}

TEST_F(InTempDir, MovingToTheProgramDirKeepsARelativeDropFilePath) {
  std::ofstream("door32.sys") << "2\n5\n38400\n" << TAIL;
  fs::path here = fs::current_path();
  Argv a({"door_tests", "-D", "door32.sys"});
  move_to_program_dir(a.argc(), a.argv());
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(fs::current_path(), exe.parent_path());
  EXPECT_EQ(fs::path(a.argv()[2]), here / "door32.sys");
  EXPECT_TRUE(fs::exists(a.argv()[2]));
}

TEST_F(InTempDir, StaysWhenTheBoardsHubFileIsHere) {
  fs::create_directory("hub");
  std::ofstream("hub/sync.json") << "{}";
  fs::path here = fs::current_path();
  Argv a({"door_tests", "-D", "door32.sys"});
  move_to_program_dir(a.argc(), a.argv());
  EXPECT_EQ(fs::current_path(), here);
  EXPECT_STREQ(a.argv()[2], "door32.sys");
}

}  // namespace
