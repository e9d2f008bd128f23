// `--players`: the table of every player, its orders, its width, what a name
// may not bring to the sysop's terminal, and the files it will not list.
#include <climits>
#include <cstring>
#include <unistd.h>

#include "admin_fixture.h"

namespace {

using Players = AdminTest;

// Starts from the plain test record and sets the two bests that the daily and gauntlet orders rank
// by. Nothing is saved here, so a caller can still change other fields before handing the record
// to make_player.
PlayerRecord scored(const char* name, int32_t career, int32_t daily_best, int32_t gauntlet_best) {
  PlayerRecord r = StoreTest::player(name, career);
  r.daily_best = daily_best;
  r.gauntlet_best = gauntlet_best;
  return r;
}

// The player names of the table's rows, in order (between the header and
// the closing count).
std::vector<std::string> row_names(const std::string& out) {
  // Suits only names that fit the name column: a longer one takes a line of its own and would come
  // back as two entries here.
  std::vector<std::string> lines = StoreTest::lines_of(out);
  std::vector<std::string> names;
  // Written as i + 1 < size() because size() - 1 would wrap round on empty output. A lone line
  // such as "No players yet." gives an empty list.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    // The header puts "Story" at offset 20, so a name has 19 characters and one blank after it.
    std::string name = lines[i].substr(0, 19);
    // On a blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the name comes out
    // empty instead of throwing.
    names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
  }
  return names;
}

TEST_F(Players, EachOrderRanksLikeTheBoardsWithEqualNumbersByName) {
  // Each order gets a tie to settle: Alice and bob at 500 career points, bob and Carl at 30 daily,
  // Alice and Dee at 900 gauntlet. Carl is expected before bob, as byte order has it ('C' is 0x43,
  // 'b' is 0x62); an order blind to letter case would turn them round.
  make_player(scored("Alice", 500, 10, 900));
  make_player(scored("bob", 500, 30, 100));
  make_player(scored("Carl", 900, 30, 0));
  make_player(scored("Dee", 0, 0, 900));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> order;
    const char* by;
  };
  // The first two cases expect the same result, which pins story as the order used when --sort is
  // absent.
  const Case cases[] = {
      {{"--players"}, {"Carl", "Alice", "bob", "Dee"}, "career points"},
      {{"--players", "--sort", "story"}, {"Carl", "Alice", "bob", "Dee"}, "career points"},
      {{"--players", "--sort", "daily"}, {"Carl", "bob", "Alice", "Dee"}, "best daily score"},
      {{"--players", "--sort", "gauntlet"}, {"Alice", "Dee", "bob", "Carl"}, "best gauntlet score"},
  };
  for (const Case& c : cases) {
    CommandRun r = run(admin_players, c.args);
    EXPECT_EQ(r.code, 0) << c.args.back();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(row_names(r.out), c.order) << c.args.back();
    EXPECT_EQ(lines_of(r.out).back(), std::string("4 players, by ") + c.by + ".");
  }
}

TEST_F(Players, ARowShowsStoryAndTierPointsRecordBestsAndTheLastVisitsUtcDay) {
  PlayerRecord r = scored("Bob Smith", 12345, 612, 880);
  // Stages count from 0 in the record and from 1 in the table, so 4 is shown as 5/11; tier 2
  // becomes the "+2" beside it.
  r.stage = 4;
  r.tier = 2;
  r.wins = 9;
  r.losses = 5;
  // At 22:13 UTC it is already the 15th in zones two or more hours ahead, so on a machine set to
  // one of them a date made from local time would fail here.
  make_player(r, 1700000000);  // 2023-11-14 22:13:20 UTC
  PlayerRecord done = scored("Finisher", 1000, 0, 0);
  // A stage of STAGE_MAX prints "done" instead of a fraction.
  done.stage = STAGE_MAX;
  // 365 days and one second before the other visit; no leap day lies between, so the date is the
  // same day of 2022.
  make_player(done, 1699999999 - 86400 * 365);
  CommandRun out = run(admin_players, {"--players"});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out,
            "Player              Story        Career   Won  Lost   Daily Gauntlet Last seen\n"
            "Bob Smith           5/11 +2      12,345     9     5     612      880 2023-11-14\n"
            "Finisher            done          1,000     0     0       0        0 2022-11-14\n"
            "2 players, by career points.\n");
}

TEST_F(Players, EveryLineFitsEightyColumnsAndNoControlByteOfANameReachesTheTerminal) {
  // ESC [2J clears a terminal's screen, 0x07 rings its bell and 0x9b is the one-byte form of ESC
  // [. The 13 raw bytes print as 22 characters, so it is the printed form that outgrows the name
  // column.
  PlayerRecord huge = scored("Esc\x1b[2JName\x07\x9b", INT32_MAX, INT32_MAX, INT32_MAX);
  huge.wins = INT32_MAX;
  huge.losses = INT32_MAX;
  huge.tier = INT32_MAX;
  huge.stage = 9;
  make_player(huge);
  // The negative extremes are a separate test of width, since the minus sign adds a character to
  // every number.
  PlayerRecord low = scored("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", INT32_MIN, INT32_MIN, INT32_MIN);
  low.wins = INT32_MIN;
  low.losses = INT32_MIN;
  // A visit time of -1 is one second before 1970, so the date column has to cope with a negative
  // time as well.
  make_player(low, -1);
  make_player(scored("Plain", 1, 2, 3));
  for (const char* sort : {"story", "daily", "gauntlet"}) {
    CommandRun r = run(admin_players, {"--players", "--sort", sort});
    ASSERT_EQ(r.code, 0) << r.err;
    // The limit is 79 and not 80 because a character in the last column makes some terminals wrap,
    // which would break the table.
    for (const std::string& line : lines_of(r.out)) EXPECT_LE(line.size(), 79u) << line;
    // Read as unsigned so that a byte such as 0x9b is reported as 155 and not as a negative
    // number.
    for (unsigned char c : r.out) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << static_cast<int>(c);
    }
    EXPECT_NE(r.out.find("Esc\\x1B[2JName\\x07\\x9B"), std::string::npos) << r.out;
    // The long name whole on a line of its own, its numbers on the next.
    EXPECT_NE(r.out.find("\nWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"), std::string::npos) << r.out;
  }
}

TEST(AdminNumber, SeparatorsWhileTheyFitThenPlainDigitsThenWholeUnitsTheValueReaches) {
  struct Case {
    long long value;
    int width;
    const char* text;
  };
  // Traced: 123456789 in 8 has 9 digits, so it drops to thousands, "123456k". INT32_MIN in 5 fails
  // as "-2147M", 6 wide, and falls to "-2G". Units are cut, not rounded: 999999 gives "999k",
  // where rounding would give "1000k".
  const Case cases[] = {
      {0, 5, "    0"},
      {1234, 8, "   1,234"},
      {-1234567, 10, "-1,234,567"},
      {1234567, 8, " 1234567"},      // "1,234,567" is 9 wide, the digits fit
      {12345678, 8, "12345678"},
      {123456789, 8, " 123456k"},    // not even the digits fit
      {-1234567, 0, "-1,234,567"},   // no width: always whole
      {INT32_MAX, 5, "2147M"},
      {INT32_MIN, 5, "  -2G"},
      {999999, 5, " 999k"},
      {100, 2, "100"},               // never "0k": too wide rather than wrong
  };
  for (const Case& c : cases) {
    char out[32];
    admin_number(c.value, c.width, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.value << " in " << c.width;
  }
}

TEST_F(Players, AFolderWithoutPlayersSaysSo) {
  // The first run has no data/players folder at all; the second has the folder, but nothing in it
  // that counts as a record. Both are normal states, hence exit code 0.
  CommandRun r = run(admin_players, {"--players"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "No players yet.\n");
  ASSERT_TRUE(sys_make_dir("data"));
  ASSERT_TRUE(sys_make_dir("data/players"));
  // Passed over in silence, unlike a bad .ply file, which is reported and turns the exit code to
  // 1.
  write_text("data/players/notes.txt", "not a record");
  r = run(admin_players, {"--players", "--sort", "daily"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "No players yet.\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Players, ABadCommandLineShowsTheUsage) {
  // "career" is refused although the story order ranks by career points: the key is the word
  // story. A season must be a full date with two-digit month and day, since it becomes a folder
  // name under data/seasons, and "../x" would lead out of there.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--players", "--sort"},
           {"--players", "--sort", "career"},
           {"--players", "--sort", "daily", "extra"},
           {"--players", "story"},
           {"--players", "--tsv", "--json"},
           {"--players", "--name"},
           {"--players", "--season", "2027-1-5"},
           {"--players", "--season", "../x"}}) {
    CommandRun r = run(admin_players, args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_EQ(r.out, "");
    // rfind with position 0 looks only at the start of the text, so this is a "begins with" check;
    // the other tests use it the same way.
    EXPECT_EQ(r.err.rfind("Usage: kerluglint --players [--sort story|daily|gauntlet] [--tsv|--json]", 0),
              0u)
        << r.err;
  }
}

TEST_F(Players, ScriptsGetEveryNumberWholeAsTabsOrJsonAndANameFilterNarrowsEveryForm) {
  // The quotes need escaping in JSON but must stay as they are in the tab-separated form.
  PlayerRecord big = scored("Bob \"the\" Smith", 2000000000, 612, 880);
  big.first_seen = 1600000000;
  make_player(big, 1700000123);
  make_player(scored("alice\x81", 500, 0, 0));
  make_player(scored("Carl", 900, 0, 0));
  CommandRun tsv = run(admin_players, {"--players", "--tsv"});
  ASSERT_EQ(tsv.code, 0) << tsv.err;
  std::vector<std::string> rows = lines_of(tsv.out);
  ASSERT_EQ(rows.size(), 4u) << tsv.out;
  EXPECT_EQ(rows[0], "name\tstage\ttier\tcareer\tshards\twins\tlosses\tbattles\tdaily_best\t"
                     "gauntlet_best\tgauntlet_wave\tfirst_seen\tlast_seen");
  EXPECT_EQ(rows[1], "Bob \"the\" Smith\t0\t0\t2000000000\t0\t0\t0\t0\t612\t880\t0\t1600000000\t"
                     "1700000123");
  // Career order puts alice last of the three, after 2000000000 and 900.
  EXPECT_EQ(rows[3].substr(0, rows[3].find('\t')), "alice\\x81") << "shown as the table shows it";

  CommandRun json = run(admin_players, {"--players", "--json", "--sort", "gauntlet"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("[\n  {\"name\": \"Bob \\\"the\\\" Smith\", \"stage\": 0, \"tier\": 0, "
                           "\"career\": 2000000000,", 0),
            0u)
      << json.out;
  // The printed form \x81 holds a backslash, which JSON must double, as \x is no escape it knows.
  EXPECT_NE(json.out.find("{\"name\": \"alice\\\\x81\""), std::string::npos) << json.out;
  write_text("players.json", json.out);
  // Needs python3 on the machine; a parse error or a wrong count gives a non-zero status.
  EXPECT_EQ(system("python3 -c 'import json; assert len(json.load(open(\"players.json\"))) == 3'"), 0)
      << "a JSON reader takes it: " << json.out;

  struct Filter {
    const char* text;
    std::vector<std::string> names;
  };
  // "AL" finds alice, so letter case is ignored. "c" matches inside a name too, and the matches
  // keep career order: Carl with 900, then alice with 500.
  const Filter filters[] = {{"AL", {"alice\\x81"}}, {"c", {"Carl", "alice\\x81"}}, {"zed", {}}};
  for (const Filter& f : filters) {
    CommandRun r = run(admin_players, {"--players", "--tsv", "--name", f.text});
    ASSERT_EQ(r.code, 0) << f.text;
    std::vector<std::string> got;
    for (const std::string& line : lines_of(r.out)) got.push_back(line.substr(0, line.find('\t')));
    // The header is printed even when nothing matches, so there is an element to erase and "zed"
    // leaves an empty list.
    got.erase(got.begin());  // the header
    EXPECT_EQ(got, f.names) << f.text;
  }
  CommandRun none = run(admin_players, {"--players", "--name", "zed"});
  EXPECT_EQ(none.out, "No player's name contains that text.\n");
  EXPECT_EQ(run(admin_players, {"--players", "--json", "--name", "zed"}).out, "[]\n");
}

TEST_F(Players, AnArchivedSeasonIsReadLikeTheLiveOne) {
  make_player(scored("Alice", 500, 0, 0));
  make_player(scored("Bob", 900, 0, 0));
  ASSERT_EQ(system("mkdir -p data/seasons/2026-12-01 && cp -a data/players data/seasons/2026-12-01/"),
            0);
  // Live, Bob now ranks below Alice. Reading the wrong folder would therefore show in the order
  // below as well as in the missing 900.
  make_player(scored("Bob", 1, 0, 0));  // the live season moved on
  write_text("data/seasons/2026-12-01/players/stray.ply", "name=Stray\n");
  CommandRun r = run(admin_players, {"--players", "--season", "2026-12-01"});
  // A bad file costs the exit code but not the table: the good rows are still printed.
  EXPECT_EQ(r.code, 1) << "the stray file is reported";
  EXPECT_EQ(row_names(r.out), (std::vector<std::string>{"Bob", "Alice"}));
  EXPECT_NE(r.out.find("   900 "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("data/seasons/2026-12-01/players/stray.ply holds a name"), std::string::npos)
      << r.err;
  CommandRun missing = run(admin_players, {"--players", "--season", "2026-12-02"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err,
            "No archived season data/seasons/2026-12-02 (see the folders in data/seasons).\n");
}

TEST_F(Players, FilesThatAreNoPlayersRecordAreReportedNotListed) {
  make_player(scored("Good", 5, 0, 0));
  write_text("outside.ply", "name=Mallory\ncareer=99\n");
  // The link's target is resolved from data/players, where the link lies, so two steps up reach
  // the test folder.
  ASSERT_EQ(symlink("../../outside.ply", path_of("Mallory").c_str()), 0);
  write_text(path_of("Nameless"), "career=7\n");
  // With 1000 points this copy would rank above the real Good if it were listed.
  write_text(path_of("Copy"), "name=Good\ncareer=1000\n");  // filed under another name's path
  CommandRun r = run(admin_players, {"--players"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(row_names(r.out), std::vector<std::string>{"Good"});
  std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  // The reports may come in any order, so each path is searched for. The blank after the path
  // keeps a longer path from matching.
  for (const char* name : {"Mallory", "Nameless", "Copy"}) {
    bool named = false;
    for (const std::string& line : err) named |= line.rfind(path_of(name) + " ", 0) == 0;
    EXPECT_TRUE(named) << name << " in:\n" << r.err;
  }
}

}  // namespace
