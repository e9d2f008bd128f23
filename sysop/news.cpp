// The daily news for BBS menus: data/bulletins/news.ans and news.asc for
// today (UTC), news-yesterday.ans and .asc for the day before, kept when
// the day turns over at midnight. Each says who joined, how many story
// battles were won and by whom most, which story regions were restored, the
// Daily Glint's twist and leader, and the Gauntlet's best run.
//
// DESIGN
// Everything comes from the door's own files: new players from the records'
// first visits, the rest from the "News: <event>: <player>" lines the nodes
// write to the sysop log (data/door.log, and door.log.1 after a rotation). Both days are built afresh from
// them at every write, so a page is never out of step with the log and the
// turn of the day needs no state of its own. The log is streamed line by
// line, so its size does not matter. The .asc page is plain ASCII, the .ans
// page colour codes only (ESC[0m first and at every line's end), CR LF,
// at most 79 columns, as BBS display routines want them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bulletin_local.h"
#include "daily.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

// The log and, after a rotation, its previous file (left uncompressed for a
// day by the shipped logrotate file), which holds the day's first hours.
constexpr const char* NEWS_LOG = "data/door.log";
constexpr const char* NEWS_LOG_BEFORE = "data/door.log.1";
constexpr size_t PAGE_WIDTH = 79;
constexpr size_t LOG_LINE_MAX = 1024;

struct DayNews {
  int32_t day = 0;
  std::vector<std::string> new_players;
  int battles = 0;
  std::map<std::string, int> wins;  // battles won per player
  std::vector<std::pair<std::string, std::string>> restored;  // player, region
  long daily_best = -1;
  std::string daily_leader;
  long gauntlet_best = -1;
  int gauntlet_wave = 0;
  std::string gauntlet_player;
};

std::string date_text(int32_t day) {
  char text[16];
  text_format(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return text;
}

// One "News:" line of the log into the day it belongs to.
void take_line(const char* line, std::vector<DayNews>* days) {
  for (DayNews& d : *days) {
    std::string date = date_text(d.day);
    if (strncmp(line, date.c_str(), date.size()) != 0) continue;
    const char* at = strstr(line, ": News: ");
    if (!at) return;
    std::string rest = at + 8;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    size_t split = rest.find(": ");
    if (split == std::string::npos) return;
    std::string event = rest.substr(0, split), player = rest.substr(split + 2);
    long number = 0;
    int wave = 0;
    if (event == "battle won") {
      ++d.battles;
      ++d.wins[player];
    } else if (event.rfind("region restored ", 0) == 0) {
      d.restored.emplace_back(player, event.substr(16));
    } else if (sscanf(event.c_str(), "daily %ld", &number) == 1) {
      if (number > d.daily_best) {
        d.daily_best = number;
        d.daily_leader = player;
      }
    } else if (sscanf(event.c_str(), "gauntlet %ld wave %d", &number, &wave) == 2) {
      if (number > d.gauntlet_best) {
        d.gauntlet_best = number;
        d.gauntlet_wave = wave;
        d.gauntlet_player = player;
      }
    }
    return;
  }
}

bool read_log(const char* path, std::vector<DayNews>* days) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;  // no log yet: a quiet day
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    return false;
  }
  char line[LOG_LINE_MAX];
  while (fgets(line, sizeof line, f)) {
    if (strstr(line, ": News: ")) take_line(line, days);
  }
  fclose(f);
  return true;
}

bool note_new(const PlayerRecord& r, const char*, void* ctx) {
  auto* days = static_cast<std::vector<DayNews>*>(ctx);
  int32_t day = sys_utc_date(static_cast<int64_t>(static_cast<uint32_t>(r.first_seen)));
  char shown[PLAYER_NAME_SIZE * 4];
  text_printable(shown, sizeof shown, r.name);
  for (DayNews& d : *days)
    if (d.day == day && r.name[0]) d.new_players.push_back(shown);
  return true;
}

std::string thousands(long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// "a, b and 3 more" within `room` columns.
std::string listing(const std::vector<std::string>& names, size_t room) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string next = out.empty() ? names[i] : out + ", " + names[i];
    if (next.size() + (i + 1 < names.size() ? 14 : 0) > room) {
      return out.empty() ? std::to_string(names.size()) + " players"
                         : out + " and " + std::to_string(names.size() - i) + " more";
    }
    out = next;
  }
  return out;
}

struct Line {
  std::string label;  // "" for the title
  std::string value;
};

std::vector<Line> page_lines(const DayNews& d) {
  std::vector<Line> lines;
  lines.push_back({"", "KerluGLINT - the day's news, " + date_text(d.day) + " (UTC)"});
  constexpr size_t LABEL = 16;
  size_t room = PAGE_WIDTH - 2 - LABEL;
  lines.push_back({"New players", d.new_players.empty()
                                      ? "none yet"
                                      : std::to_string(d.new_players.size()) + ": " +
                                            listing(d.new_players, room - 6)});
  std::string battles = d.battles == 0 ? "none yet" : thousands(d.battles);
  if (d.battles > 0) {
    std::string best;
    int most = 0;
    for (const auto& w : d.wins)
      if (w.second > most) {
        most = w.second;
        best = w.first;
      }
    std::string by = " (most: " + best + ", " + std::to_string(most) + ")";
    if (battles.size() + by.size() <= room) battles += by;
  }
  lines.push_back({"Battles won", battles});
  if (d.restored.empty()) {
    lines.push_back({"Regions freed", "none today"});
  } else {
    for (size_t i = 0; i < d.restored.size() && i < 4; ++i) {
      std::string text = d.restored[i].first + " restored " + d.restored[i].second;
      if (text.size() > room) text = text.substr(0, room - 3) + "...";
      lines.push_back({i == 0 ? "Regions freed" : "", text});
    }
    if (d.restored.size() > 4)
      lines.push_back({"", "and " + std::to_string(d.restored.size() - 4) + " more"});
  }
  const TwistDef& twist = daily_twists[daily_twist(d.day)];
  std::string glint = std::string(twist.name) + ": " + twist.description;
  if (glint.size() > room) glint = glint.substr(0, room - 3) + "...";
  lines.push_back({"Daily Glint", glint});
  lines.push_back({"Daily leader", d.daily_best < 0 ? "nobody has played it yet"
                                                    : d.daily_leader + ", " +
                                                          thousands(d.daily_best) + " points"});
  lines.push_back({"Gauntlet best", d.gauntlet_best < 0
                                        ? "no run yet"
                                        : d.gauntlet_player + ", " + thousands(d.gauntlet_best) +
                                              " points (wave " +
                                              std::to_string(d.gauntlet_wave) + ")"});
  for (Line& l : lines) {
    size_t limit = l.label.empty() && &l == &lines[0] ? PAGE_WIDTH - 2 : room;
    if (l.value.size() > limit) l.value = l.value.substr(0, limit - 3) + "...";
  }
  return lines;
}

std::string page_asc(const std::vector<Line>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    char row[128];
    if (i == 0) {
      text_format(row, sizeof row, "  %s\r\n\r\n", l.value.c_str());
    } else {
      text_format(row, sizeof row, "  %-15s %s\r\n", l.label.empty() ? "" : (l.label + ":").c_str(),
                  l.value.c_str());
    }
    out += row;
  }
  return out;
}

std::string page_ans(const std::vector<Line>& lines) {
  std::string out = "\x1b[0m";
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    char row[192];
    if (i == 0) {
      text_format(row, sizeof row, "  \x1b[1;33m%s\x1b[0m\r\n\x1b[0m\r\n", l.value.c_str());
    } else {
      text_format(row, sizeof row, "  \x1b[0;36m%-15s \x1b[1;37m%s\x1b[0m\r\n",
                  l.label.empty() ? "" : (l.label + ":").c_str(), l.value.c_str());
    }
    out += row;
  }
  return out;
}

// Replaced only when the text changed, so a BBS reading it sees no churn.
bool put_page(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    std::string old;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && old.size() <= text.size())
      old.append(buf, static_cast<size_t>(n));
    close(fd);
    if (old == text) return true;
  }
  return file_replace(path.c_str(), text.c_str(), text.size());
}

}  // namespace

bool news_write(int64_t now, std::string* problem) {
  int32_t today = sys_utc_date(now);
  int32_t yesterday = sys_utc_date(now - 86400);
  std::vector<DayNews> days(2);
  days[0].day = today;
  days[1].day = yesterday;
  if (!read_log(NEWS_LOG_BEFORE, &days) || !read_log(NEWS_LOG, &days)) {
    *problem = std::string(NEWS_LOG) + " (or its .1) is not a plain file; the news was not written";
    return false;
  }
  record_list(note_new, &days);
  if (!sys_make_real_dir(BULLETIN_DIR)) {
    *problem = std::string("cannot make ") + BULLETIN_DIR;
    return false;
  }
  const char* const names[2] = {"news", "news-yesterday"};
  for (int i = 0; i < 2; ++i) {
    std::vector<Line> lines = page_lines(days[static_cast<size_t>(i)]);
    std::string base = std::string(BULLETIN_DIR) + "/" + names[i];
    if (!put_page(base + ".ans", page_ans(lines)) || !put_page(base + ".asc", page_asc(lines))) {
      *problem = "cannot write " + base + ".ans/.asc";
      return false;
    }
  }
  return true;
}
