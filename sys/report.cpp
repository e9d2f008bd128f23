// Lines for the sysop from the platform layer, through the program's reporter.
#include <cstdarg>
#include <cstdio>

#include "sys.h"

namespace {
void (*g_reporter)(const char* line) = nullptr;
void (*g_file_reporter)(const char* line) = nullptr;
}

void sys_set_reporter(void (*reporter)(const char* line)) { g_reporter = reporter; }
void sys_set_file_reporter(void (*reporter)(const char* line)) { g_file_reporter = reporter; }

void sys_report_file(const char* line) {
  if (g_file_reporter) {
    g_file_reporter(line);
  } else {
    // Passed as an argument, not as the format, so a '%' in a file's name is printed as it stands.
    sys_report("%s", line);
  }
}

void sys_report(const char* format, ...) {
  if (!g_reporter) return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The text lives in this call's stack buffer, so a reporter that keeps the line must copy it
  // before returning.
  g_reporter(line);
}
