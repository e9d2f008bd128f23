// Player record files: naming, format, loading with its repairs, saving,
// renaming, and saves killed half-way.
#include <csignal>
#include <algorithm>
#include <cstring>

#include "store_fixture.h"

namespace {

using Record = StoreTest;

// The path is data/players/, a slug, a dash, eight hex digits and the extension. Letters are
// lowered before both slug and digest are made, which is why "Bob Smith!" and "BOB SMITH!" share
// f3a94f7f. The slug is for people to read; the digest keeps apart names whose slugs agree.
TEST(RecordPath, SlugDigestAndExtension) {
  struct Case {
    const char* name;
    const char* ext;
    const char* path;
  };
  const Case cases[] = {
      {"Bob Smith!", "ply", "data/players/bob_smith_-f3a94f7f.ply"},
      {"BOB SMITH!", "ply", "data/players/bob_smith_-f3a94f7f.ply"},  // case shares a file
      {"bob smith!", "lock", "data/players/bob_smith_-f3a94f7f.lock"},
      {"!!!", "ply", "data/players/p-e84c538e.ply"},  // nothing usable: slug p
      // 70 letters: slug stops at 16, digest of the name cut to 63 bytes.
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "ply",
       "data/players/aaaaaaaaaaaaaaaa-7d3e74a0.ply"},
      {"Zo\xeb", "ply", "data/players/zo_-8ba6c843.ply"},  // a byte above 127 is not a letter
  };
  for (const Case& c : cases) {
    char p[STORE_PATH_SIZE];
    ASSERT_TRUE(record_path(c.name, c.ext, p, sizeof p)) << c.name;
    EXPECT_STREQ(p, c.path) << c.name;
  }
  // The path for "Bob" needs 13 characters for data/players/, 3 for the slug, 1 for the dash, 8
  // for the digest and 4 for .ply. That makes 29 plus the terminator, so 20 bytes cannot hold it
  // and the call must fail instead of cutting the path short.
  char small[20];
  EXPECT_FALSE(record_path("Bob", "ply", small, sizeof small)) << "a path that does not fit fails";
}

// A run of unusable characters becomes one underscore, and a run at the start becomes nothing. The
// trailing "--" therefore still leaves an underscore before the dash of the digest. The 23
// characters compared are 13 for data/players/, 9 for mary_ann_ and 1 for that dash.
TEST(RecordPath, SeparatorsCollapseAndLeadingOnesVanish) {
  char p[STORE_PATH_SIZE];
  ASSERT_TRUE(record_path("  --Mary  Ann--", "ply", p, sizeof p));
  EXPECT_EQ(std::string(p).substr(0, 23), "data/players/mary_ann_-");
}

TEST_F(Record, SavedFileHasTheExactFormatAndLoadsBack) {
  PlayerRecord r;
  record_defaults(&r, "Bob Smith!");
  int32_t v = 1;
  // Values run 1, 2, 3, 0 and repeat, so neighbouring fields differ and a load that puts a value
  // into the next field is caught by the memcmp below. The order is that of the file's lines.
  // pref_mouse gets 2 and pref_sound 3, so preferences must come back as stored, not reduced to 0
  // or 1.
  for (int32_t* f : {&r.stage, &r.tier, &r.career, &r.shards, &r.up_vitality, &r.up_edge,
                     &r.up_ward, &r.up_well, &r.wins, &r.losses, &r.battles, &r.gauntlet_best,
                     &r.gauntlet_wave, &r.daily_date, &r.daily_score, &r.daily_best,
                     &r.daily_done, &r.pref_mouse, &r.pref_sound, &r.pref_music, &r.pref_ticker}) {
    *f = v++ % 4;  // small values stay inside every clamp
  }
  r.career = -2000000000;
  r.daily_date = 20261216;
  r.first_seen = 1700000000;
  // A stamp far in the past, which the save has to replace in the file. The caller's record keeps
  // the 5, so it is brought into line before the comparison at the end.
  r.last_seen = 5;
  ASSERT_EQ(record_save(r), 1);

  std::string text = slurp(path_of("bob smith!"));
  std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(text.back(), '\n');
  const char* keys[] = {"name", "stage", "tier", "career", "shards", "up_vitality", "up_edge",
                        "up_ward", "up_well", "wins", "losses", "battles", "gauntlet_best",
                        "gauntlet_wave", "daily_date", "daily_score", "daily_best", "daily_done",
                        "pref_mouse", "pref_sound", "pref_music", "pref_ticker", "first_seen",
                        "last_seen"};
  // The comparison takes one character more than the key, so the equals sign must follow at once
  // and a longer key with the same beginning fails. The index also fixes the order of the lines.
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(lines[i].substr(0, strlen(keys[i]) + 1), std::string(keys[i]) + "=");
  EXPECT_EQ(lines[0], "name=Bob Smith!");
  EXPECT_EQ(lines[3], "career=-2000000000");
  EXPECT_EQ(lines[22], "first_seen=1700000000");

  PlayerRecord back;
  ASSERT_EQ(record_load(&back, "BOB SMITH!"), 1);
  r.last_seen = back.last_seen;  // stamped by the save
  // memcmp looks at the whole struct, including the bytes behind the end of the name. Loading must
  // therefore leave those bytes as record_defaults does, or equal records would compare as
  // different.
  EXPECT_EQ(memcmp(&r, &back, sizeof r), 0);
}

TEST_F(Record, SaveStampsLastSeenAndKeepsFirstSeen) {
  ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
  write_text(path_of("Ann"), "name=Ann\nfirst_seen=1000\nlast_seen=2000\n");
  PlayerRecord r;
  ASSERT_EQ(record_load(&r, "Ann"), 1);
  EXPECT_EQ(r.first_seen, 1000);
  EXPECT_EQ(r.last_seen, 2000);
  // The clock is read before the save and again after the load, and the stamp must lie between the
  // two, ends included. A second that ticks over in the middle does no harm.
  const int64_t before = sys_now();
  ASSERT_EQ(record_save(r), 1);
  PlayerRecord back;
  ASSERT_EQ(record_load(&back, "Ann"), 1);
  EXPECT_EQ(back.first_seen, 1000);
  EXPECT_GE(back.last_seen, static_cast<int32_t>(before));
  EXPECT_LE(back.last_seen, static_cast<int32_t>(sys_now()));
}

// A return of 0 means no file was loaded, yet the record is filled and ready to play: defaults,
// the given name, and the present time in both stamps. Loading does not create the file, so the
// player exists on disk from the first save on.
TEST_F(Record, AMissingFileIsANewPlayerWithDefaults) {
  PlayerRecord r;
  const int64_t before = sys_now();
  EXPECT_EQ(record_load(&r, "Newcomer"), 0);
  EXPECT_STREQ(r.name, "Newcomer");
  EXPECT_EQ(r.stage, 0);
  EXPECT_EQ(r.career, 0);
  EXPECT_EQ(r.pref_mouse + r.pref_sound + r.pref_music + r.pref_ticker, 4);
  EXPECT_GE(r.first_seen, static_cast<int32_t>(before));
  EXPECT_EQ(r.first_seen, r.last_seen);
  EXPECT_FALSE(record_exists("Newcomer"));
}

// Numbers are read as far as they make sense: blanks are skipped, a sign is taken, and reading
// stops at the first other character, so "  -17xyz" gives -17 and "abc" gives 0. Limits come
// afterwards and depend on the field: stage 42 becomes 11 and shards -5 becomes 0, while career -5
// stays.
TEST_F(Record, LoadingReadsLikeAtolAndClampsOnlyWhatTheGameCannotUse) {
  struct Case {
    const char* label;
    std::string file;
    // A pointer to member lets one loop check a different field for each case, through r.*c.field.
    int32_t PlayerRecord::*field;
    int32_t expected;
  };
  const Case cases[] = {
      {"stage above 11", "stage=42\n", &PlayerRecord::stage, 11},
      {"stage below 0", "stage=-1\n", &PlayerRecord::stage, 0},
      {"stage 11 accepted", "stage=11\n", &PlayerRecord::stage, 11},
      {"negative upgrade", "up_edge=-3\n", &PlayerRecord::up_edge, 0},
      {"vitality above 8", "up_vitality=9\n", &PlayerRecord::up_vitality, 8},
      {"ward above 5", "up_ward=6\n", &PlayerRecord::up_ward, 5},
      {"well above 4", "up_well=77\n", &PlayerRecord::up_well, 4},
      {"negative shards", "shards=-5\n", &PlayerRecord::shards, 0},
      {"negative tier", "tier=-2\n", &PlayerRecord::tier, 0},
      {"letters read as 0", "tier=abc\n", &PlayerRecord::tier, 0},
      {"blanks, sign, trailing junk", "career=  -17xyz\n", &PlayerRecord::career, -17},
      {"negative career kept", "career=-5\n", &PlayerRecord::career, -5},
      {"plus sign", "wins=+12\n", &PlayerRecord::wins, 12},
      {"beyond 32 bits saturates", "battles=99999999999\n", &PlayerRecord::battles, INT32_MAX},
      {"carriage return ends value", "losses=7\r\n", &PlayerRecord::losses, 7},
      {"later key wins", "wins=1\nwins=2\n", &PlayerRecord::wins, 2},
      {"keys are case-sensitive", "Wins=9\n", &PlayerRecord::wins, 0},
      {"line without =", "wins 9\nwins=3\n", &PlayerRecord::wins, 3},
      {"unknown key ignored", "colour=red\ngauntlet_best=40\n", &PlayerRecord::gauntlet_best, 40},
      {"preference off", "pref_music=0\n", &PlayerRecord::pref_music, 0},
      {"no final line feed", "daily_best=31", &PlayerRecord::daily_best, 31},
      // A line longer than a read: its tail is not a line of its own.
      {"overlong line tail", "colour=" + std::string(250, 'x') + "wins=66\n", &PlayerRecord::wins, 0},
  };
  ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
  for (const Case& c : cases) {
    write_text(path_of("Case"), "name=Case\n" + c.file);
    // The record is not set up before the call, so a field the file does not mention has to get
    // its default from the load. The 0 expected for "Wins=9" depends on that.
    PlayerRecord r;
    ASSERT_EQ(record_load(&r, "Case"), 1) << c.label;
    EXPECT_EQ(r.*c.field, c.expected) << c.label;
  }
}

// The given name finds the file, and the name line then replaces it in the record, so a player who
// types "bob" is shown as "Bob". Without a usable name line the given name stays. A damaged name
// does not fail the load: it still returns 1.
TEST_F(Record, TheNameLineDecidesTheName) {
  ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
  struct Case {
    const char* label;
    std::string file;
    const char* loaded_name;
  };
  const Case cases[] = {
      {"no name line keeps the given name", "stage=1\n", "bob"},
      {"stored spelling wins", "name=Bob\n", "Bob"},
      {"an empty name line is damage", "name=\n", "bob"},
      {"long name cut to 40", "name=" + std::string(55, 'N') + "\n", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
  };
  for (const Case& c : cases) {
    write_text(path_of("bob"), c.file);
    PlayerRecord r;
    ASSERT_EQ(record_load(&r, "bob"), 1) << c.label;
    EXPECT_STREQ(r.name, c.loaded_name) << c.label;
  }
}

// Loading does not compare the stored name with the one asked for, and saving builds the path from
// the name in the record. Alice's file therefore loads as Mallory, and the save writes career 9 to
// Mallory's path.
TEST_F(Record, ARecordNamingSomeoneElseIsSavedUnderTheirPath) {
  ASSERT_TRUE(sys_make_dir("data") && sys_make_dir("data/players"));
  write_text(path_of("Alice"), "name=Mallory\ncareer=9\n");
  PlayerRecord r;
  ASSERT_EQ(record_load(&r, "Alice"), 1);
  ASSERT_EQ(record_save(r), 1);
  PlayerRecord m;
  ASSERT_EQ(record_load(&m, "Mallory"), 1);
  EXPECT_EQ(m.career, 9);
}

// The saved record has the first 40 characters of the long name. If loading cut the 41 characters
// to fit, it would find that file and return a stranger's career of 5; instead it reports no
// record and a career of 0.
TEST_F(Record, AGivenNameLongerThanARecordHoldsIsNotLoaded) {
  std::string long_name(41, 'x');
  PlayerRecord saved = player(std::string(40, 'x').c_str(), 5);
  ASSERT_EQ(record_save(saved), 1);
  PlayerRecord r;
  EXPECT_EQ(record_load(&r, long_name.c_str()), 0);
  EXPECT_EQ(r.career, 0);
}

TEST_F(Record, AFailedMoveLeavesNoTemporaryAndSkipsTheTable) {
  PlayerRecord r = player("Dora", 10);
  ASSERT_EQ(record_save(r), 1);
  std::string before_table = slurp("data/scores.tsv");
  std::string p = path_of("Dora");
  // The final move fails: the target has become a directory.
  ASSERT_EQ(unlink(p.c_str()), 0);
  // A file cannot be renamed onto a directory, so the temporary is written in full and the save
  // fails at its last step on the record. The score table comes after that step, which is why it
  // must still read as before.
  ASSERT_TRUE(sys_make_dir(p.c_str()));
  r.career = 99;
  EXPECT_EQ(record_save(r), 0);
  EXPECT_FALSE(sys_file_exists((p + ".tmp").c_str()));
  EXPECT_EQ(slurp("data/scores.tsv"), before_table) << "a failed save touched the table";
}

// Here the save fails one step earlier than with a failed move: a directory sits at the
// temporary's path. The record itself is replaced by the move alone, so it must still hold career
// 10, byte for byte.
TEST_F(Record, AFailedWriteKeepsTheOldFile) {
  PlayerRecord r = player("Eli", 10);
  ASSERT_EQ(record_save(r), 1);
  std::string p = path_of("Eli");
  std::string before = slurp(p);
  ASSERT_TRUE(sys_make_dir((p + ".tmp").c_str()));  // the temporary cannot be opened
  r.career = 99;
  EXPECT_EQ(record_save(r), 0);
  EXPECT_EQ(slurp(p), before);
}

TEST_F(Record, RenameMovesTheFileAndTheTableLine) {
  ASSERT_EQ(record_save(player("bob smith", 50)), 1);
  ASSERT_EQ(record_save(player("Carol", 20)), 1);
  ASSERT_EQ(record_rename("Bob Smith", "Robert"), 1);  // any case finds the file
  EXPECT_FALSE(record_exists("bob smith"));
  PlayerRecord r;
  ASSERT_EQ(record_load(&r, "Robert"), 1);
  EXPECT_STREQ(r.name, "Robert");
  EXPECT_EQ(r.career, 50);
  // The rename drops the old name's line and adds the new one at the end. The table held bob
  // smith, then Carol; now it holds Carol, then Robert.
  std::vector<std::string> lines = lines_of(slurp("data/scores.tsv"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 6), "Carol\t");
  EXPECT_EQ(lines[1].substr(0, 7), "Robert\t");

  EXPECT_EQ(record_rename("Nobody", "Somebody"), 0);
  EXPECT_FALSE(record_exists("Somebody"));
}

// "zed" and "Zed" give the same path. A rename that saved under the new name and then deleted the
// old path would delete the file it had just written. The table must end with one line in the new
// spelling, not one for each.
TEST_F(Record, RenameToTheSameNameInOtherLettersKeepsTheFile) {
  ASSERT_EQ(record_save(player("zed", 3)), 1);
  ASSERT_EQ(record_rename("zed", "Zed"), 1);
  EXPECT_TRUE(record_exists("ZED"));
  std::vector<std::string> lines = lines_of(slurp("data/scores.tsv"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 4), "Zed\t");
}

// A door killed at any point of a save leaves a whole record and a whole
// table: only the old or the new file.
TEST_F(Record, SavesKilledHalfWayNeverLeaveATornFile) {
  ASSERT_EQ(record_save(player("Kim", 0)), 1);
  int rounds_with_new_saves = 0;
  int32_t last_career = 0;
  for (int round = 0; round < 25; ++round) {
    // The writer says when its first save is done, so a busy machine that
    // is slow to run it still has it killed in the middle of later saves.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    // The child saves without end and leaves this block only by being killed, so it does not run
    // on into the checks below.
    if (pid == 0) {
      close(ready[0]);
      PlayerRecord r = player("Kim", 0);
      for (int32_t i = 1;; ++i) {
        r.career = (round + 1) * 100000 + i;  // each round's saves are its own
        // Stage is tied to career so that a reader can tell whether both come from one save:
        // career 100001 goes with stage 0, 100002 with stage 1. The remainder is 0 to 10, inside
        // the range loading accepts, so no clamp disturbs the pair.
        r.stage = r.career % 11;
        record_save(r);
        if (i == 1) {
          (void)!write(ready[1], "s", 1);
          close(ready[1]);
        }
      }
    }
    // With the parent's copy of the write end closed, a child that dies before its first save
    // makes the read below return 0 and fail the test. Left open, that read would wait for good.
    close(ready[1]);
    char saved_once;
    ASSERT_EQ(read(ready[0], &saved_once, 1), 1);
    close(ready[0]);
    // The delay moves with the round so that kills land at different points of a save: 2000
    // microseconds in round 0, 4377 in round 1, and 40032 at the longest, in round 16.
    usleep(2000 + (round * 2377) % 40000);
    kill(pid, SIGKILL);
    // Waiting makes sure the writer is gone before its files are read; kill alone returns without
    // that promise.
    waitpid(pid, nullptr, 0);

    std::string text = slurp(path_of("Kim"));
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 24u) << "round " << round << ":\n" << text;
    EXPECT_EQ(lines[0], "name=Kim");
    EXPECT_EQ(lines[23].substr(0, 10), "last_seen=");
    PlayerRecord r;
    ASSERT_EQ(record_load(&r, "Kim"), 1);
    EXPECT_EQ(r.stage, r.career % 11) << "round " << round;
    // The comparison adds 1 when this round left a career the last one did not. This guards the
    // test itself: files that were not being rewritten would look whole however bad the save was.
    rounds_with_new_saves += r.career != last_career;
    last_career = r.career;

    std::string table = slurp("data/scores.tsv");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), '\n');
    // Six tabs make the seven fields of a table line, so a line cut off or run into another shows
    // up in the count.
    for (const std::string& line : lines_of(table)) {
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    }
    // A writer killed while it held the table's lock leaves the lock behind;
    // the next writer breaks it once it is a minute old. Make it so.
    FileStatus lock;
    if (sys_stat("data/scores.lock", &lock)) age("data/scores.lock", 61);
  }
  EXPECT_GT(rounds_with_new_saves, 5) << "the writer was killed before it saved anything";
}

}  // namespace

namespace {

TEST_F(Record, ListVisitsEveryReadableRecordInFileOrderAndStopsWhenAsked) {
  for (const char* name : {"Zed", "Amy", "Bob Smith!"}) {
    PlayerRecord r;
    record_defaults(&r, name);
    r.career = static_cast<int32_t>(strlen(name));
    ASSERT_EQ(record_save(r), 1);
  }
  write_text("data/players/notes.txt", "name=Not A Record\n");  // not a .ply
  // The digest in this file name is made up and there is no name line. Listing goes by the .ply
  // ending, not by whether path and name agree, so the record is visited with an empty name.
  write_text("data/players/nameless-00000000.ply", "career=7\n");

  struct Seen {
    std::vector<std::string> names, paths;
    int32_t career_sum = 0;
    int stop_after = 100;
  } seen;
  // The lambda captures nothing, and its state travels through ctx. Returning true asks for the
  // next record: with stop_after at 2, the first visit gives 1 < 2 and goes on, the second gives 2
  // < 2 and stops.
  auto visit = [](const PlayerRecord& r, const char* path, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->names.push_back(r.name);
    s->paths.push_back(path);
    s->career_sum += r.career;
    return static_cast<int>(s->names.size()) < s->stop_after;
  };
  EXPECT_EQ(record_list(visit, &seen), 4);
  // The order is that of the file names amy, bob_smith_, nameless and zed, not the order of
  // saving, which began with Zed.
  EXPECT_EQ(seen.names, (std::vector<std::string>{"Amy", "Bob Smith!", "", "Zed"}));
  EXPECT_EQ(seen.paths[1], path_of("bob smith!"));
  EXPECT_EQ(seen.career_sum, 3 + 10 + 7 + 3);

  Seen first_two;
  first_two.stop_after = 2;
  // The visit that asks to stop is counted too, hence 2 and not 1.
  EXPECT_EQ(record_list(visit, &first_two), 2);
}

}  // namespace
