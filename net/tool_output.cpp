// What the hub tools say: printed for the sysop unless quiet, and collected
// for the sync log that the background run leaves behind.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "hub_tools.h"
#include "sys.h"

namespace {

// Room for one formatted message; the longest ones name a hub address.
constexpr size_t MESSAGE_SIZE = 1024;
// The log file: a time line, then the collected text.
constexpr size_t LOG_FILE_SIZE = 2200;

bool g_quiet = false;
char g_log[TOOL_LOG_SIZE] = "";
size_t g_log_used = 0;

}  // namespace

void hub_tools_set_quiet(bool quiet) { g_quiet = quiet; }
bool hub_tools_quiet() { return g_quiet; }

void tool_message(const char* format, ...) {
  char text[MESSAGE_SIZE];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return;
  // Plain text only: what the hub or a file put into a message cannot reach
  // the sysop's terminal or the sync log as a control byte. (Bytes above 127
  // come only from the sysop's own board name and stay as typed.)
  for (char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && c != '\n') || c == 0x7F) *p = '?';
  }
  if (g_log_used < TOOL_LOG_SIZE - 1) {
    size_t room = TOOL_LOG_SIZE - 1 - g_log_used;
    size_t len = strnlen(text, room);
    memcpy(g_log + g_log_used, text, len);
    g_log_used += len;
    g_log[g_log_used] = '\0';
  }
  if (!g_quiet) {
    fputs(text, stdout);
    fflush(stdout);
  }
}

const char* tool_log_text() { return g_log; }

void tool_log_clear() {
  g_log[0] = '\0';
  g_log_used = 0;
}

void sync_log_write(int exit_code) {
  time_t now = static_cast<time_t>(sys_now());
  struct tm utc {};
  bool converted = gmtime_r(&now, &utc) != nullptr;
  if (!converted) utc = tm{};  // every field of the time line reads 0
  int year = converted ? utc.tm_year + 1900 : 0;
  int month = converted ? utc.tm_mon + 1 : 0;
  char text[LOG_FILE_SIZE];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC  %s\n%s", year, month,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, exit_code == 0 ? "ok" : "FAILED",
           g_log);
  file_replace(SYNC_LOG_PATH, text);
}
