#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void fuzz_enter_scratch_dir() {
  const char* base = getenv("TMPDIR");
  char dir[512];
  snprintf(dir, sizeof dir, "%s/kerlu-fuzz-XXXXXX", base && *base ? base : "/tmp");
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("data", 0700) != 0 ||
      mkdir("data/players", 0700) != 0) {
    perror("fuzz scratch directory");
    abort();
  }
}

void fuzz_write_file(const char* path, const uint8_t* data, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    perror(path);
    abort();
  }
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}
