// Leaderboard fetch into the per-mode cache, and the cache reader of the Hall
// of Fame (see leaderboard.h).
#include "leaderboard.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "https_client.h"
#include "json.h"
#include "sys.h"

namespace {

constexpr size_t URL_SIZE = 400;
constexpr size_t NAME_SIZE = 33;   // bbs and player in a reply object
constexpr size_t REPLY_ID_SIZE = 64;

bool cache_path(const char* mode, char (&path)[64]) {
  return text_format(path, sizeof path, "data/interbbs-%s.tsv", mode);
}

void tabs_to_spaces(char* s) {
  for (; *s; ++s)
    if (*s == '\t') *s = ' ';
}

struct CacheText {
  char text[LEADERBOARD_CACHE_SIZE] = "";
  size_t used = 0;
};

// One object of the reply's scores: a row when bbs, player and score read.
bool add_row(void* context, const char* object) {
  auto* cache = static_cast<CacheText*>(context);
  char bbs[NAME_SIZE], player[NAME_SIZE];
  int64_t score = 0;
  if (!json_get_string(object, "bbs", bbs, sizeof bbs) ||
      !json_get_string(object, "player", player, sizeof player) ||
      !json_get_int(object, "score", &score))
    return true;  // skipped; the scan goes on
  tabs_to_spaces(bbs);
  tabs_to_spaces(player);
  char line[NAME_SIZE * 2 + 32];
  snprintf(line, sizeof line, "%s\t%s\t%lld\n", bbs, player, static_cast<long long>(score));
  size_t n = strlen(line);
  if (cache->used + n + 1 > sizeof cache->text) return false;  // full: keep what we have
  memcpy(cache->text + cache->used, line, n + 1);
  cache->used += n;
  return true;
}

// The display form of a cached name: at most 32 printable ASCII characters.
void clean_cached_name(const char* token, char (&out)[33]) {
  size_t n = 0;
  for (; token[n] && n < sizeof out - 1; ++n) {
    unsigned char c = static_cast<unsigned char>(token[n]);
    out[n] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
}

}  // namespace

bool leaderboard_fetch(const HubConfig& config, const char* mode) {
  char path[64];
  char url[URL_SIZE];
  if (!mode || !cache_path(mode, path) ||
      !text_format(url, sizeof url, "%s/v1/leaderboard?game=%s&mode=%s", config.url, config.game,
                   mode))
    return false;
  uint32_t status = 0;
  auto reply = https_request(url, nullptr, nullptr, &status);
  if (!reply) return false;
  if (status == 404) return file_replace(path, "");
  if (status != 200) return false;
  const char* text = reply->c_str();
  char game[REPLY_ID_SIZE], reply_mode[REPLY_ID_SIZE];
  if (!json_get_string(text, "game", game, sizeof game) || strcmp(game, config.game) != 0)
    return false;
  if (!json_get_string(text, "mode", reply_mode, sizeof reply_mode) ||
      strcmp(reply_mode, mode) != 0)
    return false;
  CacheText cache;
  if (!json_scan_objects(text, "scores", add_row, &cache)) return false;
  return file_replace(path, cache.text, cache.used);
}

int leaderboard_cache_read(const char* mode, LeaderboardRow* rows, int maximum, int64_t* age) {
  if (age) *age = -1;
  char path[64];
  if (!mode || !cache_path(mode, path)) return 0;
  FILE* f = sys_fopen_plain(path);
  if (!f) return 0;
  FileStatus st;
  if (age && sys_stat(path, &st)) *age = sys_now() - st.mtime;
  int count = 0;
  char line[LEADERBOARD_CACHE_LINE_SIZE];
  while (count < maximum && fgets(line, sizeof line, f)) {
    if (leaderboard_cache_line(line, &rows[count])) ++count;
  }
  fclose(f);
  return count;
}

bool leaderboard_cache_line(char* line, LeaderboardRow* row) {
  char* save = nullptr;
  char* bbs = strtok_r(line, "\t", &save);
  char* player = bbs ? strtok_r(nullptr, "\t", &save) : nullptr;
  char* score = player ? strtok_r(nullptr, "\r\n", &save) : nullptr;
  if (!score) return false;
  clean_cached_name(bbs, row->bbs);
  clean_cached_name(player, row->player);
  long long v = strtoll(score, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  row->score = static_cast<int32_t>(v);
  return true;
}
