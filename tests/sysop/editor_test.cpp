// The player editor and the ban list: --player shows a record whole, --set
// changes fields by the record's own rules (all or nothing, never while the
// player plays), --reset starts one player afresh, --ban/--unban keep
// data/bans.txt that the door reads.
#include "admin_local.h"
#include "check_fixture.h"
#include "sysop.h"

namespace {

using Editor = CheckFolder;

// CheckFolder::run puts "kerluglint" in front as argv[0], so args begin with the option itself.
// The exit code, stdout and stderr come back separately.
CommandRun tool(std::vector<std::string> args) {
  return CheckFolder::run(sysop_tools_dispatch, std::move(args));
}

TEST_F(Editor, PlayerShowsEveryFieldWithTheVisitsDays) {
  make_played_folder();
  CommandRun r = tool({"--player", "alice"});  // any letter case finds her
  ASSERT_EQ(r.code, 0) << r.err;
  // rfind from position 0 matches only at the very start, so this pins the order of the first
  // lines. The heading must carry the record's own spelling, Alice, though the command asked for
  // alice.
  EXPECT_EQ(r.out.rfind("Player \"Alice\" (" + path_of("Alice") + ")\n  name=Alice\n  stage=3\n", 0),
            0u)
      << r.out;
  // The loop ends at the first null key, so a field added to the record's key list is looked for
  // here too. The two spaces in front and the "=" behind keep one key from matching inside a
  // longer one.
  for (int i = 0; record_field_key(i); ++i)
    EXPECT_NE(r.out.find(std::string("  ") + record_field_key(i) + "="), std::string::npos)
        << record_field_key(i);
  EXPECT_NE(r.out.find("  first_seen=1700000000  (2023-11-14 UTC)\n"), std::string::npos) << r.out;
  CommandRun missing = tool({"--player", "Nobody"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "No player named \"Nobody\".\n");
  // Leaving out the name is a usage error (2); a name without a record is a failure (1).
  EXPECT_EQ(tool({"--player"}).code, 2);
}

TEST_F(Editor, SetChecksEachValueByTheRecordsRulesAndChangesAllOrNothing) {
  make_played_folder();
  LiveProcess door;
  ASSERT_TRUE(door.ready());
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;  // on stderr when refused, on stdout when done
  };
  // The cases share one folder and run in order. Only the first may change anything. In the colour
  // case shards=1 is valid by itself and stands first, yet it must not be stored when the second
  // field is refused.
  const Case cases[] = {
      {{"--set", "Alice", "shards=99", "up_edge=5"}, 0, "Set 2 fields of \"Alice\"."},
      {{"--set", "Alice", "up_edge=6"}, 2, "up_edge=6: up_edge runs from 0 to 5"},
      {{"--set", "Alice", "stage=-1"}, 2, "stage=-1: stage runs from 0 to 11"},
      {{"--set", "Alice", "career=99999999999"}, 2, "career runs from -2147483648 to 2147483647"},
      {{"--set", "Alice", "shards=12x"}, 2, "give FIELD=NUMBER"},
      {{"--set", "Alice", "shards"}, 2, "give FIELD=NUMBER"},
      {{"--set", "Alice", "shards=1", "colour=3"}, 2, "no field \"colour\""},
      {{"--set", "Alice", "name=Eve"}, 2, "changed with kerluglint --rename"},
      {{"--set", "Nobody", "shards=1"}, 1, "No player named \"Nobody\"."},
      {{"--set", "Bob Smith", "shards=1"}, 1, "\"Bob Smith\" is playing right now"},
      {{"--set", "Alice"}, 2, "Usage: kerluglint --set"},
  };
  std::string bob_lock = path_of("Bob Smith", "lock");
  // A player's lock is a folder with the owner's id in its pid file. It names the child process,
  // which lives until door goes out of scope, so Bob Smith counts as playing in every case.
  ASSERT_EQ(mkdir(bob_lock.c_str(), 0777), 0);
  write_text(bob_lock + "/pid", std::to_string(door.pid()) + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Taken anew for each case, since the successful edit changes Alice's file. It holds the whole
    // folder, so a lock left behind by a refused edit would show up as a difference.
    auto before = snapshot();
    PlayerRecord old;
    ASSERT_EQ(record_load(&old, "Alice"), 1);
    CommandRun r = tool(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.code != 0) {
      EXPECT_EQ(snapshot(), before) << "nothing changed";
      // The checks below fit the one successful case, with its 99 and 5; another case that returns
      // 0 would need its own expected values.
      continue;
    }
    PlayerRecord now;
    ASSERT_EQ(record_load(&now, "Alice"), 1);
    EXPECT_EQ(now.shards, 99);
    EXPECT_EQ(now.up_edge, 5);
    EXPECT_EQ(now.career, old.career);
    EXPECT_EQ(now.last_seen, old.last_seen) << "an edit is no visit";
    EXPECT_FALSE(sys_file_exists(path_of("Alice", "lock").c_str())) << "its lock released";
  }
}

TEST_F(Editor, ResetStartsOnePlayerAfreshAndTheScoreLineFollows) {
  make_played_folder();
  PlayerRecord old;
  ASSERT_EQ(record_load(&old, "Alice"), 1);
  CommandRun r = tool({"--reset", "Alice"});
  ASSERT_EQ(r.code, 0) << r.err;
  PlayerRecord now;
  ASSERT_EQ(record_load(&now, "Alice"), 1);
  EXPECT_EQ(now.career, 0);
  EXPECT_EQ(now.stage, 0);
  EXPECT_EQ(now.shards, 0);
  // make_played_folder stored 0 for this option, and a reset must carry it over while the progress
  // fields go to zero.
  EXPECT_EQ(now.pref_sound, 0) << "options kept";
  EXPECT_EQ(now.first_seen, old.first_seen);
  EXPECT_EQ(now.last_seen, old.last_seen);
  std::string table = slurp(SCORE_TABLE_PATH);
  // The line stays in the table with its numbers at zero; it is not removed. The tabs make each
  // number match whole, so 800 below cannot match 8000.
  EXPECT_NE(table.find("Alice\t0\t0\t0\t0\t0\t"), std::string::npos) << table;
  EXPECT_NE(table.find("Bob Smith\t800\t"), std::string::npos) << "others untouched";
}

TEST_F(Editor, BannedNamesAreTurnedAwayAndTheListIsAReadableFile) {
  ASSERT_EQ(mkdir("data", 0770), 0);  // the door's folder as its first start leaves it
  struct Step {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Each step builds on the list the earlier ones left: Mallory in, found again in capitals, Trudy
  // in, Mallory out, then no longer there. Repeating a ban or an unban still returns 0; only a bad
  // or absent name gives 2. Trudy alone remains at the end.
  const Step steps[] = {
      {{"--ban", "Mallory"}, 0, "Banned \"Mallory\""},
      {{"--ban", "MALLORY"}, 0, "is already banned"},
      {{"--ban", "Trudy"}, 0, "Banned \"Trudy\""},
      {{"--unban", "mallory"}, 0, "Unbanned \"mallory\""},
      {{"--unban", "Mallory"}, 0, "is not banned"},
      {{"--ban", "bad|name"}, 2, "cannot be a player's name"},
      {{"--ban"}, 2, "Usage: kerluglint --ban"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args[0] + " " + (s.args.size() > 1 ? s.args[1] : ""));
    CommandRun r = tool(s.args);
    EXPECT_EQ(r.code, s.code);
    EXPECT_NE((r.out + r.err).find(s.says), std::string::npos) << r.out << r.err;
  }
  std::string file = slurp("data/bans.txt");
  // The inner find stops at the end of the first line and the outer one at the end of the second,
  // so the text compared starts at the third. After two heading lines, Trudy must be the only
  // entry.
  EXPECT_EQ(file.substr(file.find("\n", file.find("\n") + 1) + 1), "Trudy\n") << file;
  EXPECT_EQ(file[0], '#') << "it explains itself";
  // The sysop's own edits count: comments, spaces, CR LF, any case.
  write_text("data/bans.txt", "# mine\r\n  EVE \r\nTrudy\n#Mallory\n");
  // EVE must match without its spaces and carriage return. A line starting with # is no entry,
  // neither as a name behind the # nor as the whole text, and an empty name matches nothing.
  const std::pair<const char*, bool> names[] = {
      {"Eve", true}, {"trudy", true}, {"Mallory", false}, {"# mine", false}, {"", false}};
  for (const auto& n : names) EXPECT_EQ(ban_listed(n.first), n.second) << n.first;
  EXPECT_EQ(check().code, 0) << "the list is no fault";
}

}  // namespace
