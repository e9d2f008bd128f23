// Whole-file helpers for tests: read a file as it is on disk, write one in a
// single step. A missing file reads as "<missing>" so a comparison with the
// expected text fails with a clear message.
#pragma once

#include <cstdio>
#include <string>

inline std::string slurp(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// False when the file could not be written whole.
inline bool put_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// put_file inside a test: a file that cannot be written fails the test.
#include <gtest/gtest.h>
inline void write_text(const std::string& path, const std::string& text) {
  if (!put_file(path, text)) ADD_FAILURE() << "could not write " << path;
}
