// `kerluglint --players [--sort story|daily|gauntlet]`: every player of this
// board in one table that fits an 80-column terminal, ranked like the Hall of
// Fame (the story by career points, or the best daily or gauntlet score;
// equal numbers by name in byte order). `--tsv` and `--json` print the same
// rows for scripts (every number whole, times in seconds since 1970),
// `--name TEXT` keeps the names that contain the text (any letter case), and
// `--season YYYY-MM-DD` reads an archived season instead of the live one.
//
// Records are read without a lock: each is replaced whole, so a player saving
// while the table is built shows either the old or the new numbers. A file
// that is not a player's record as the game would find it (a link, a record
// without a name, one filed under another name's path) is not listed but
// reported, one line each, and the command then exits 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "admin_local.h"
#include "sys.h"
#include "sysop_local.h"

namespace {

const char USAGE[] =
    "Usage: kerluglint --players [--sort story|daily|gauntlet] [--tsv|--json] [--name TEXT]\n"
    "                            [--season YYYY-MM-DD[-N]]\n";

// How the table is printed: for the sysop's eyes, or for scripts.
enum Format : int { FORMAT_TABLE = 0, FORMAT_TSV, FORMAT_JSON };

// The columns of --tsv and --json, in order; the keys are the record's own.
struct Column {
  const char* key;
  int32_t PlayerRecord::*member;
};
constexpr Column COLUMNS[] = {
    {"stage", &PlayerRecord::stage},
    {"tier", &PlayerRecord::tier},
    {"career", &PlayerRecord::career},
    {"shards", &PlayerRecord::shards},
    {"wins", &PlayerRecord::wins},
    {"losses", &PlayerRecord::losses},
    {"battles", &PlayerRecord::battles},
    {"daily_best", &PlayerRecord::daily_best},
    {"gauntlet_best", &PlayerRecord::gauntlet_best},
    {"gauntlet_wave", &PlayerRecord::gauntlet_wave},
    {"first_seen", &PlayerRecord::first_seen},
    {"last_seen", &PlayerRecord::last_seen},
};

struct SortDef {
  const char* word;  // after --sort
  int32_t PlayerRecord::*key;
};
constexpr SortDef SORTS[] = {
    {"story", &PlayerRecord::career},            // ADMIN_SORT_STORY
    {"daily", &PlayerRecord::daily_best},        // ADMIN_SORT_DAILY
    {"gauntlet", &PlayerRecord::gauntlet_best},  // ADMIN_SORT_GAUNTLET
};

// Column widths; with the single spaces between them a row is 79 columns, so
// no terminal wraps it.
constexpr int NAME_WIDTH = 19;
constexpr int STORY_WIDTH = 10;
constexpr int CAREER_WIDTH = 8;
constexpr int COUNT_WIDTH = 5;
constexpr int DAILY_WIDTH = 7;
constexpr int GAUNTLET_WIDTH = 8;
constexpr int SCREEN_WIDTH = 79;

struct Listing {
  std::vector<PlayerRecord> players;
  std::vector<std::string> problems;  // one line each, for stderr
  std::set<std::string> visited;      // the record files read
};

// A record the walk could not read is not a player to leave out in silence.
// (Anything but a plain file was named already, as the store met it.)
void report_unread(Listing* listing) {
  DIR* dir = opendir("data/players");
  if (!dir) return;
  std::vector<std::string> unread;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".ply") != 0) continue;
    std::string path = "data/players/" + name;
    if (listing->visited.count(path)) continue;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int fd = sys_open_plain(path.c_str(), O_RDONLY, true);
    if (fd >= 0) {
      close(fd);
      continue;  // there now: saved meanwhile
    }
    char shown[STORE_PATH_SIZE * 4];
    text_printable(shown, sizeof shown, path.c_str());
    unread.push_back(std::string(shown) + ": " + strerror(errno) + "; not listed");
  }
  closedir(dir);
  std::sort(unread.begin(), unread.end());
  for (std::string& line : unread) listing->problems.push_back(std::move(line));
}

bool collect(const PlayerRecord& record, const char* path, void* ctx) {
  auto* listing = static_cast<Listing*>(ctx);
  listing->visited.insert(path);
  char shown_path[STORE_PATH_SIZE * 4];
  text_printable(shown_path, sizeof shown_path, path);
  FileStatus st;
  char own[STORE_PATH_SIZE];
  std::string problem;
  if (!sys_lstat(path, &st) || st.is_link) {
    problem = std::string(shown_path) + " is a symbolic link, not a player's record; not listed";
  } else if (!record.name[0]) {
    problem = std::string(shown_path) + " has no player name in it; not listed";
  } else if (!record_path(record.name, "ply", own, sizeof own) || strcmp(own, path) != 0) {
    char shown[ADMIN_SHOWN_SIZE];
    admin_shown_name(record.name, shown, sizeof shown);
    problem = std::string(shown_path) + " holds \"" + shown +
              "\", whose record the game keeps under another file name; not listed";
  }
  if (problem.empty()) {
    listing->players.push_back(record);
  } else {
    listing->problems.push_back(problem);
  }
  return true;
}

// "2/11" for the next story battle, "done" once the story is finished, and
// "+N" for the Glint+ tier.
void story_text(const PlayerRecord& r, char* out, size_t size) {
  char stage[8];
  if (r.stage >= STAGE_MAX) {
    text_copy(stage, sizeof stage, "done");
  } else {
    text_format(stage, sizeof stage, "%d/%d", static_cast<int>(r.stage) + 1, STAGE_MAX);
  }
  if (r.tier <= 0) {
    text_copy(out, size, stage);
    return;
  }
  char tier[16];
  admin_number(r.tier, STORY_WIDTH - static_cast<int>(strlen(stage)) - 2, tier, sizeof tier);
  text_format(out, size, "%s +%s", stage, tier + strspn(tier, " "));
}

// The UTC day of a record's stamp (low 32 bits of seconds since 1970).
void day_text(int32_t stamp, char* out, size_t size) {
  if (stamp == 0) {
    text_copy(out, size, "-");
    return;
  }
  int32_t day = sys_utc_date(static_cast<int64_t>(static_cast<uint32_t>(stamp)));
  text_format(out, size, "%04d-%02d-%02d", static_cast<int>(day / 10000),
              static_cast<int>(day / 100 % 100), static_cast<int>(day % 100));
}

void print_row(const PlayerRecord& r, FILE* out) {
  char shown[ADMIN_SHOWN_SIZE];
  admin_shown_name(r.name, shown, sizeof shown);
  // A name wider than its column gets lines of its own, whole, so the
  // sysop can always read (and type) it; the numbers follow below.
  const char* name = shown;
  if (strlen(shown) > static_cast<size_t>(NAME_WIDTH)) {
    for (size_t at = 0; at < strlen(shown); at += SCREEN_WIDTH)
      fprintf(out, "%.*s\n", SCREEN_WIDTH, shown + at);
    name = "";
  }
  char story[16], career[16], wins[16], losses[16], daily[16], gauntlet[16], seen[16];
  story_text(r, story, sizeof story);
  admin_number(r.career, CAREER_WIDTH, career, sizeof career);
  admin_number(r.wins, COUNT_WIDTH, wins, sizeof wins);
  admin_number(r.losses, COUNT_WIDTH, losses, sizeof losses);
  admin_number(r.daily_best, DAILY_WIDTH, daily, sizeof daily);
  admin_number(r.gauntlet_best, GAUNTLET_WIDTH, gauntlet, sizeof gauntlet);
  day_text(r.last_seen, seen, sizeof seen);
  fprintf(out, "%-*s %-*s %*s %*s %*s %*s %*s %s\n", NAME_WIDTH, name, STORY_WIDTH, story,
          CAREER_WIDTH, career, COUNT_WIDTH, wins, COUNT_WIDTH, losses, DAILY_WIDTH, daily,
          GAUNTLET_WIDTH, gauntlet, seen);
}

// The records of an archived season: the same files, in another folder.
void collect_archive(const std::string& dir, Listing* listing) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> files;
  while (const dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n > 4 && strcmp(e->d_name + n - 4, ".ply") == 0) files.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::string path = dir + "/" + file;
    char shown_path[STORE_PATH_SIZE * 4];
    text_printable(shown_path, sizeof shown_path, path.c_str());
    FileStatus st;
    PlayerRecord r;
    record_defaults(&r, "");
    char own[STORE_PATH_SIZE];
    if (!sys_lstat(path.c_str(), &st) || st.is_link || st.is_dir) {
      listing->problems.push_back(std::string(shown_path) + " is not a plain file; not listed");
    } else if (!record_load_file(&r, path.c_str()) || !r.name[0]) {
      listing->problems.push_back(std::string(shown_path) + " has no player name in it; not listed");
    } else if (!record_path(r.name, "ply", own, sizeof own) ||
               strcmp(own + strlen("data/players/"), file.c_str()) != 0) {
      listing->problems.push_back(std::string(shown_path) +
                                  " holds a name the game files elsewhere; not listed");
    } else {
      listing->players.push_back(r);
    }
  }
}

// "YYYY-MM-DD" or "YYYY-MM-DD-N", as --new-season names its archives.
bool season_name_ok(const char* name) {
  size_t n = strlen(name);
  if (n < 10 || n > 13) return false;
  for (size_t i = 0; i < n; ++i) {
    bool dash = i == 4 || i == 7 || i == 10;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return n != 11;
}

// Contains `part`, ASCII letter case ignored.
bool name_has(const char* name, const char* part) {
  std::string a(name), b(part);
  for (char& c : a) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (char& c : b) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return a.find(b) != std::string::npos;
}

void print_tsv(const std::vector<PlayerRecord>& players, FILE* out) {
  fputs("name", out);
  for (const Column& c : COLUMNS) fprintf(out, "\t%s", c.key);
  fputc('\n', out);
  for (const PlayerRecord& r : players) {
    char shown[ADMIN_SHOWN_SIZE];
    admin_shown_name(r.name, shown, sizeof shown);
    fputs(shown, out);
    for (const Column& c : COLUMNS) fprintf(out, "\t%ld", static_cast<long>(r.*c.member));
    fputc('\n', out);
  }
}

// Names in their shown form (printable ASCII, "\xNN" for other bytes), so
// the output is valid JSON whatever bytes a name holds.
void print_json(const std::vector<PlayerRecord>& players, FILE* out) {
  fputs("[", out);
  for (size_t i = 0; i < players.size(); ++i) {
    const PlayerRecord& r = players[i];
    char shown[ADMIN_SHOWN_SIZE];
    admin_shown_name(r.name, shown, sizeof shown);
    std::string name;
    for (const char* p = shown; *p; ++p) {
      if (*p == '"' || *p == '\\') name += '\\';
      name += *p;
    }
    fprintf(out, "%s\n  {\"name\": \"%s\"", i ? "," : "", name.c_str());
    for (const Column& c : COLUMNS)
      fprintf(out, ", \"%s\": %ld", c.key, static_cast<long>(r.*c.member));
    fputs("}", out);
  }
  fputs(players.empty() ? "]\n" : "\n]\n", out);
}

}  // namespace

int admin_players(int argc, char** argv, FILE* out, FILE* err) {
  int sort = ADMIN_SORT_STORY;
  int format = FORMAT_TABLE;
  const char* filter = nullptr;
  const char* season = nullptr;
  bool sorted = false;
  bool bad = false;
  for (int i = 2; i < argc && !bad; ++i) {
    const char* a = argv[i];
    bool has_value = i + 1 < argc;
    if (strcmp(a, "--sort") == 0 && has_value && !sorted) {
      sort = -1;
      for (int k = 0; k < static_cast<int>(sizeof SORTS / sizeof SORTS[0]); ++k)
        if (strcmp(argv[i + 1], SORTS[k].word) == 0) sort = k;
      bad = sort < 0;
      sorted = true;
      ++i;
    } else if ((strcmp(a, "--tsv") == 0 || strcmp(a, "--json") == 0) && format == FORMAT_TABLE) {
      format = a[2] == 't' ? FORMAT_TSV : FORMAT_JSON;
    } else if (strcmp(a, "--name") == 0 && has_value && !filter) {
      filter = argv[++i];
    } else if (strcmp(a, "--season") == 0 && has_value && !season) {
      season = argv[++i];
      bad = !season_name_ok(season);
    } else {
      bad = true;
    }
  }
  if (bad) {
    fputs(USAGE, err);
    return 2;
  }

  Listing listing;
  if (season) {
    std::string dir = std::string("data/seasons/") + season + "/players";
    FileStatus st;
    if (!sys_lstat((std::string("data/seasons/") + season).c_str(), &st) || st.is_link ||
        !st.is_dir) {
      fprintf(err, "No archived season data/seasons/%s (see the folders in data/seasons).\n",
              season);
      return 1;
    }
    collect_archive(dir, &listing);
  } else {
    FileStatus st;
    if (sys_lstat("data/players", &st) && (st.is_link || !st.is_dir)) {
      fputs("data/players is not a directory of its own (a link or a file); not read\n", err);
      return 1;
    }
    record_list(collect, &listing);
    report_unread(&listing);
  }
  if (filter) {
    auto gone = std::remove_if(listing.players.begin(), listing.players.end(),
                               [filter](const PlayerRecord& r) { return !name_has(r.name, filter); });
    listing.players.erase(gone, listing.players.end());
  }
  int32_t PlayerRecord::*key = SORTS[sort].key;
  std::sort(listing.players.begin(), listing.players.end(),
            [key](const PlayerRecord& a, const PlayerRecord& b) {
              if (a.*key != b.*key) return a.*key > b.*key;
              return strcmp(a.name, b.name) < 0;
            });

  if (format == FORMAT_TSV) {
    print_tsv(listing.players, out);
  } else if (format == FORMAT_JSON) {
    print_json(listing.players, out);
  } else if (listing.players.empty()) {
    fputs(filter ? "No player's name contains that text.\n" : "No players yet.\n", out);
  } else {
    fprintf(out, "%-*s %-*s %*s %*s %*s %*s %*s %s\n", NAME_WIDTH, "Player", STORY_WIDTH, "Story",
            CAREER_WIDTH, "Career", COUNT_WIDTH, "Won", COUNT_WIDTH, "Lost", DAILY_WIDTH,
            "Daily", GAUNTLET_WIDTH, "Gauntlet", "Last seen");
    for (const PlayerRecord& r : listing.players) print_row(r, out);
    fprintf(out, "%zu player%s, by %s.\n", listing.players.size(),
            listing.players.size() == 1 ? "" : "s",
            sort == ADMIN_SORT_STORY   ? "career points"
            : sort == ADMIN_SORT_DAILY ? "best daily score"
                                       : "best gauntlet score");
  }
  for (const std::string& problem : listing.problems) fprintf(err, "%s\n", problem.c_str());
  fflush(out);
  return listing.problems.empty() ? 0 : 1;
}

int sysop_players(int argc, char** argv) { return admin_players(argc, argv, stdout, stderr); }
