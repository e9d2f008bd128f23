// --new-season: the archive holds the season as it was, players start afresh
// keeping their names and options, nothing changes without --yes, while
// anyone plays, or when the archive cannot be written whole.
#include <signal.h>
#include <sys/resource.h>

#include "check_fixture.h"

namespace {

class NewSeason : public CheckFolder {
 protected:
  static std::string today_folder(const char* suffix = "") {
    int32_t d = sys_utc_today();
    char name[64];
    snprintf(name, sizeof name, "data/seasons/%04d-%02d-%02d%s", d / 10000, d / 100 % 100,
             d % 100, suffix);
    return name;
  }
  static CommandRun season(bool yes = true) {
    return run(sysop_new_season, yes ? std::vector<std::string>{"--new-season", "--yes"}
                                     : std::vector<std::string>{"--new-season"});
  }
  // Only the files that were there before, as they were.
  static std::map<std::string, std::string> live_part(std::map<std::string, std::string> all) {
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind("data/seasons", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
  }
};

TEST_F(NewSeason, ArchivesTheStandingAndStartsEveryPlayerAfresh) {
  make_played_folder();
  PlayerRecord played;
  ASSERT_EQ(record_load(&played, "Alice"), 1);
  played.daily_date = sys_utc_today();
  played.daily_done = 1;
  played.daily_score = 321;
  ASSERT_EQ(record_save(played), 1);
  auto before = snapshot();

  CommandRun r = season();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("into " + today_folder() + "/"), std::string::npos) << r.out;

  // The archive: every record, the table and the names, byte for byte.
  std::string archive = today_folder();
  for (const char* name : {"Alice", "Bob Smith"}) {
    std::string live = path_of(name);
    std::string copy = archive + "/players/" + live.substr(strlen("data/players/"));
    EXPECT_EQ(slurp(copy), before[live].substr(before[live].find(' ') + 1)) << name;
  }
  EXPECT_EQ("33188 " + slurp(archive + "/scores.tsv"), before[SCORE_TABLE_PATH]);
  EXPECT_EQ("33188 " + slurp(archive + "/names.dat"), before[NAME_FILE_PATH]);

  // Live: no score table, the names as they were, fresh records that keep
  // the name, the options, the first visit and today's daily run.
  EXPECT_FALSE(sys_file_exists(SCORE_TABLE_PATH));
  EXPECT_EQ(snapshot()[NAME_FILE_PATH], before[NAME_FILE_PATH]);
  PlayerRecord fresh;
  ASSERT_EQ(record_load(&fresh, "Alice"), 1);
  EXPECT_STREQ(fresh.name, "Alice");
  EXPECT_EQ(fresh.stage, 0);
  EXPECT_EQ(fresh.career, 0);
  EXPECT_EQ(fresh.shards, 0);
  EXPECT_EQ(fresh.up_edge, 0);
  EXPECT_EQ(fresh.gauntlet_best, 0);
  EXPECT_EQ(fresh.daily_score, 0);
  EXPECT_EQ(fresh.pref_sound, 0);
  EXPECT_EQ(fresh.pref_music, 1);
  EXPECT_EQ(fresh.first_seen, 1700000000);
  EXPECT_EQ(fresh.daily_date, sys_utc_today());
  EXPECT_EQ(fresh.daily_done, 1);
  PlayerRecord bob;
  ASSERT_EQ(record_load(&bob, "Bob Smith"), 1);
  EXPECT_EQ(bob.career, 0);
  EXPECT_EQ(bob.daily_done, 0);
  ScoreEntry rows[4];
  EXPECT_EQ(score_table_read(rows, 4, SCORE_CAREER), 0);
  // Every lock was released, and the result checks clean.
  EXPECT_EQ(check().code, 0);
  EXPECT_FALSE(sys_file_exists(path_of("Alice", "lock").c_str()));
  struct stat st;
  EXPECT_NE(lstat(path_of("Alice", "lock").c_str(), &st), 0);
  EXPECT_NE(lstat(SCORE_TABLE_LOCK, &st), 0);
  EXPECT_NE(lstat(NAME_FILE_LOCK, &st), 0);
}

TEST_F(NewSeason, ASecondSeasonOnTheSameDayGetsASuffix) {
  make_played_folder();
  ASSERT_EQ(season().code, 0);
  auto first = snapshot(today_folder());
  PlayerRecord r;
  ASSERT_EQ(record_load(&r, "Bob Smith"), 1);
  r.career = 77;
  ASSERT_EQ(record_save(r), 1);
  CommandRun second = season();
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(snapshot(today_folder()), first) << "the first archive is untouched";
  EXPECT_NE(slurp(today_folder("-2") + "/scores.tsv").find("Bob Smith\t77\t"), std::string::npos);
}

TEST_F(NewSeason, WithoutYesItOnlySaysWhatItWouldDo) {
  make_played_folder();
  auto before = snapshot();
  CommandRun r = season(false);
  EXPECT_EQ(r.code, 3) << "a dry run's own code, not a usage error's";
  EXPECT_NE(r.out.find("would archive 2 player record(s), data/scores.tsv and data/names.dat into " +
                       today_folder() + "/\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(snapshot(), before);
  // With the day's first season archived, it names the next free folder.
  ASSERT_EQ(season().code, 0);
  EXPECT_NE(season(false).out.find("into " + today_folder("-2") + "/\n"), std::string::npos);
}

TEST_F(NewSeason, RefusedWhilePlayersPlayOrTheTableIsLockedAndNothingChanges) {
  make_played_folder();
  LiveProcess node;
  ASSERT_TRUE(node.ready());
  struct Holder {
    const char* what;
    std::string lock;      // a folder with the node's pid inside (or none)
    bool owner_file;
    const char* says;
    bool as_file = false;  // a plain file in the lock's place
  };
  const Holder holders[] = {
      {"Bob playing on another node", path_of("Bob Smith", "lock"), true, "\"Bob Smith\" is playing"},
      {"a new player starting", path_of("Dora", "lock"), true, "data/players/dora-"},
      {"a score table write", SCORE_TABLE_LOCK, false, "the score table is being written"},
      {"a name choice", NAME_FILE_LOCK, false, "a name is being chosen"},
      {"a file in the names lock's place", NAME_FILE_LOCK, false, "is not a lock folder", true},
      {"a file in a player lock's place", path_of("Alice", "lock"), false,
       ".lock is not a lock folder", true},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.what);
    if (h.as_file) {
      write_text(h.lock, "");
    } else {
      ASSERT_EQ(mkdir(h.lock.c_str(), 0755), 0);
    }
    if (h.owner_file) write_text(h.lock + "/pid", std::to_string(node.pid()) + "\n");
    auto before = snapshot();
    CommandRun r = season();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("Refused: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(h.says), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before) << "nothing archived, every lock it took released";
    system(("rm -rf '" + h.lock + "'").c_str());
  }
}

TEST_F(NewSeason, AnArchiveThatCannotBeWrittenWholeLeavesEverythingAsItWas) {
  make_played_folder();
  auto before = snapshot();
  // A full disk, as the copy sees it: no file may grow past 250 bytes (a record has more).
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {250, 250};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (!freopen("/dev/null", "w", stdout)) _exit(9);
    if (!freopen("season.err", "w", stderr)) _exit(9);
    setvbuf(stderr, nullptr, _IONBF, 0);
    char a0[] = "kerluglint", a1[] = "--new-season", a2[] = "--yes";
    char* argv[] = {a0, a1, a2, nullptr};
    _exit(sysop_new_season(3, argv));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string err = slurp("season.err");
  EXPECT_EQ(err.rfind("Could not copy data/players/", 0), 0u) << err;
  EXPECT_NE(err.find("nothing was changed"), std::string::npos) << err;
  unlink("season.err");
  auto after = snapshot();
  after.erase("data/seasons");  // the empty folder of archives may stay
  EXPECT_EQ(after, before);
}

}  // namespace
