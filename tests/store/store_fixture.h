// Every store test runs in a fresh directory of its own (the store works on
// data/ under the current directory) and gets small file helpers.
#pragma once

#include "test_files.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "store.h"
#include "sys.h"

class StoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    char dir[] = "/tmp/store-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(old_cwd_) != 0) perror("chdir");
    system(("rm -rf '" + dir_ + "'").c_str());
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  static std::string path_of(const char* name, const char* ext = "ply") {
    char p[STORE_PATH_SIZE];
    EXPECT_TRUE(record_path(name, ext, p, sizeof p));
    return p;
  }
  static void age(const std::string& p, int seconds) {
    // On the clock the lock code reads (sys_now, whole seconds of time()),
    // which can lag gettimeofday by a tick across a second boundary: an age
    // set from gettimeofday could read a second younger than asked.
    struct timeval tv[2];
    tv[0].tv_sec = static_cast<time_t>(sys_now() - seconds);
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    ASSERT_EQ(utimes(p.c_str(), tv), 0) << p;
  }
  static PlayerRecord player(const char* name, int32_t career) {
    PlayerRecord r;
    record_defaults(&r, name);
    r.career = career;
    return r;
  }

  std::string dir_;
  char old_cwd_[1024];
};
