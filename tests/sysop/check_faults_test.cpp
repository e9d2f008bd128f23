// --check finds each fault planted in a folder made by the store's own calls,
// and --repair removes exactly the stale and orphaned ones, leaving every
// other byte of the folder as it was; live locks and files are never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "check_fixture.h"

namespace {

// Replaces the first occurrence of `from` in a file.
void edit(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = slurp(path);
  size_t at = text.find(from);
  // A failed ASSERT returns from this helper alone, so a text that is not there is reported with
  // its path and the file keeps its old content.
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  text.replace(at, from.size(), to);
  write_text(path, text);
}

// Rewrites the whole file with the text at its end and adds no line feed of its own, so a caller
// can leave the last line unfinished, as the "Yan" score line does.
void append(const std::string& path, const std::string& text) { write_text(path, slurp(path) + text); }

std::string alice() { return CheckFolder::path_of("Alice"); }

// One row of the fault table. The paths are functions and not strings because some contain g_dead,
// which is still 0 when the table is built and gets its value only once the test runs.
struct PlantedFault {
  // Names the row in the trace of a failed expectation.
  const char* what;
  // Runs on a freshly made folder and must cause exactly one finding, since the test expects a
  // single line on stderr.
  std::function<void()> plant;
  std::function<std::string()> finding;  // the start of the line --check prints
  const char* says;                       // what that line must say
  // The path --repair removes; empty when the fault is for the sysop's hand.
  std::function<std::string()> removed;
};

// Wraps a fixed path as a function for the rows whose path is known up front. The lambda holds its
// own copy of the string, so it outlives the argument.
std::function<std::string()> text(std::string s) {
  return [s] { return s; };
}
// Marks a fault that --repair must leave in place. It has to stand above FAULTS: globals of one
// file are initialised in order, and the rows copy it.
const std::function<std::string()> kept = text("");

// Made once per test: the pid of an ended process stays unused meanwhile.
int64_t g_dead = 0;

// The line numbers follow from the played folder. Alice's record has 24 lines, so an appended one
// is reported as 25; the score table and the names file have two each, so theirs is 3. A row that
// changes what the folder holds must keep these in step.
const PlantedFault FAULTS[] = {
    {"a stage the loader clamps", [] { edit(alice(), "stage=3", "stage=42"); },
     [] { return alice() + ":2: "; }, "\"stage=42\" is out of range, the game reads 11", kept},
    {"an upgrade below its range", [] { edit(alice(), "up_edge=2", "up_edge=-3"); },
     [] { return alice() + ":7: "; }, "\"up_edge=-3\" is out of range, the game reads 0", kept},
    {"a number that is not one", [] { edit(alice(), "tier=0", "tier=abc"); },
     [] { return alice() + ":3: "; }, "\"tier=abc\" is not a number, the game reads 0", kept},
    {"a number beyond 32 bits", [] { edit(alice(), "career=1200", "career=99999999999"); },
     [] { return alice() + ":4: "; }, "is out of range, the game reads 2147483647", kept},
    {"an unknown key", [] { append(alice(), "colour=red\n"); },
     [] { return alice() + ":25: "; }, "unknown key \"colour\"", kept},
    {"a key given twice", [] { append(alice(), "career=5\n"); },
     [] { return alice() + ":25: "; }, "key \"career\" given again, the game takes this later value",
     kept},
    {"a record line without =", [] { append(alice(), "garbage\x1b[2J\n"); },
     [] { return alice() + ":25: "; }, "not a key=value line, the game skips it: \"garbage\\x1B[2J\"",
     kept},
    {"a record torn by a crash: zero bytes from a line on",
     [] { edit(alice(), "career=1200\n", std::string("car\0\0\0\0\0\0\0\0\n", 12)); },
     [] { return alice() + ":4: "; }, "the record is torn from this line on", kept},
    {"a record cut short inside its last line",
     [] {
       std::string text = slurp(alice());
       write_text(alice(), text.substr(0, text.size() - 4));
     },
     [] { return alice() + ":24: "; }, "the record is torn from this line on", kept},
    {"a record under another player's name", [] { edit(alice(), "name=Alice", "name=Carol"); },
     [] { return alice() + ": "; }, "holds the player \"Carol\"", kept},
    {"a score line too short", [] { append(SCORE_TABLE_PATH, "Zed\t5\n"); },
     text("data/scores.tsv:3: "), "fewer than 7 tab-separated fields", kept},
    {"a score line without its line feed",
     [] { append(SCORE_TABLE_PATH, "Yan\t1\t1\t1\t1\t1\t20260101"); }, text("data/scores.tsv:3: "),
     "no line feed at its end", kept},
    {"a blank score line", [] { append(SCORE_TABLE_PATH, "\n"); }, text("data/scores.tsv:3: "),
     "blank line", kept},
    {"a names line without a tab", [] { append(NAME_FILE_PATH, "Nobody\n"); },
     text("data/names.dat:3: "), "no tab between the real and the chosen name", kept},
    {"a hub file that does not parse",
     [] { edit("hub/sync.json", "\"Test BBS\",", "\"Test BBS\",,"); }, text("hub/sync.json:4: "),
     "not valid JSON from here on", kept},
    {"an enrollment whose secret is too short",
     [] { edit("hub/sync.json", "0123456789abcdef0123456789abcdef", "short"); },
     text("hub/sync.json: "), "the secret at least 32 characters", kept},
    {"an outbox line the sync run skips",
     [] { write_text("data/interbbs-outbox.tsv", "kerluglint\t20260101\tBob\tlots\tstory\t1-1-kerluglint\n"); },
     text("data/interbbs-outbox.tsv:1: "), "malformed, the sync run skips it", kept},
    {"a leaderboard row the Hall of Fame skips",
     [] { write_text("data/interbbs-daily.tsv", "Some BBS\tAnn\t500\nno tabs at all\n"); },
     text("data/interbbs-daily.tsv:2: "), "the Hall of Fame skips it: \"no tabs at all\"", kept},
    {"a cursor past the end of the outbox",
     [] { write_text("data/interbbs-sync.cursor", "999\n"); },
     text("data/interbbs-sync.cursor:1: "), "--sync refuses to run", kept},
    {"a world-writable file", [] { ASSERT_EQ(chmod(NAME_FILE_PATH, 0646), 0); },
     text("data/names.dat: "), "world-writable", kept},
    {"a world-writable folder", [] { ASSERT_EQ(chmod("data/players", 0777), 0); },
     text("data/players: "), "world-writable", kept},
    {"a record its account cannot read", [] { ASSERT_EQ(chmod(alice().c_str(), 0200), 0); },
     [] { return alice() + ": "; }, "this account cannot read and write this file", kept},
    {"a readable secret", [] { ASSERT_EQ(chmod("hub/sync.json", 0644), 0); },
     text("hub/sync.json: "), "holds the board's secret", kept},
    {"a planted symbolic link",
     [] {
       // The target lies outside data, so the test has to delete it by name between rows.
       write_text("elsewhere.txt", "not the door's\n");
       // A link's target is resolved from the link's own folder: up from data/players twice is the
       // folder that holds data.
       ASSERT_EQ(symlink("../../elsewhere.txt", "data/players/evil-00000000.ply"), 0);
     },
     text("data/players/evil-00000000.ply: "), "a symbolic link", kept},
    {"a lock that is a file", [] { write_text(NAME_FILE_LOCK, ""); }, text("data/names.lock: "),
     "a lock must be a folder", kept},
    {"an orphaned temporary file",
     [] {
       write_text("data/scores.tsv.tmp", "half a tab");
       // Ageing comes after the write, because writing would make the file's time current again.
       // 7200 seconds is two hours.
       CheckFolder::age("data/scores.tsv.tmp", 7200);
     },
     text("data/scores.tsv.tmp: "), "orphaned temporary file", text("data/scores.tsv.tmp")},
    {"a stale score lock",
     [] {
       // Mode 0755 keeps the lock from being world-writable, which would be a second finding and
       // break the one-line expectation.
       ASSERT_EQ(mkdir(SCORE_TABLE_LOCK, 0755), 0);
       // 120 seconds is what the finding words as "2 minutes".
       CheckFolder::age(SCORE_TABLE_LOCK, 120);
     },
     text("data/scores.lock: "), "stale lock: untouched for 2 minutes", text(SCORE_TABLE_LOCK)},
    {"a stale sync lock",
     [] {
       ASSERT_EQ(mkdir("data/interbbs-sync.lock", 0755), 0);
       CheckFolder::age("data/interbbs-sync.lock", 3600);
     },
     text("data/interbbs-sync.lock: "), "stale lock", text("data/interbbs-sync.lock")},
    {"a stale bulletins lock",
     [] {
       ASSERT_EQ(mkdir("data/bulletins.lock", 0755), 0);
       // 60 seconds already counts as stale here, and the finding must use the singular "1
       // minute".
       CheckFolder::age("data/bulletins.lock", 60);
     },
     text("data/bulletins.lock: "), "stale lock: untouched for 1 minute", text("data/bulletins.lock")},
    {"a player lock whose owner ended",
     [] {
       std::string lock = CheckFolder::path_of("Bob Smith", "lock");
       ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
       // The dead owner alone condemns this lock: it is not aged, so its time is current.
       write_text(lock + "/pid", std::to_string(g_dead) + "\n");
     },
     [] { return CheckFolder::path_of("Bob Smith", "lock") + ": "; }, "has ended",
     [] { return CheckFolder::path_of("Bob Smith", "lock"); }},
    {"a player lock without an owner, older than six hours",
     [] {
       std::string lock = CheckFolder::path_of("Bob Smith", "lock");
       ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
       // With no pid file only age can decide. Seven hours is past the six-hour limit; the
       // live-lock test below sets five hours and expects the lock to stay.
       CheckFolder::age(lock, 7 * 3600);
     },
     [] { return CheckFolder::path_of("Bob Smith", "lock") + ": "; }, "it is 7 hours old",
     [] { return CheckFolder::path_of("Bob Smith", "lock"); }},
    {"a lock half-built by a killed door",
     [] {
       // The name carries the builder's pid between the lock's name and ".new", and the same pid
       // goes into the file inside.
       std::string half = CheckFolder::path_of("Alice", "lock") + "." + std::to_string(g_dead) + ".new";
       ASSERT_EQ(mkdir(half.c_str(), 0755), 0);
       write_text(half + "/pid", std::to_string(g_dead) + "\n");
     },
     [] { return CheckFolder::path_of("Alice", "lock") + "." + std::to_string(g_dead) + ".new: "; },
     "left over by a process that ended",
     [] { return CheckFolder::path_of("Alice", "lock") + "." + std::to_string(g_dead) + ".new"; }},
    {"a season archive a killed run left half-built",
     [] {
       std::string half = "data/seasons/2026-01-01." + std::to_string(g_dead) + ".new";
       // mkdir makes one level at a time, so the parents come first. Expecting 0 also means that
       // the played folder has no seasons folder yet.
       ASSERT_EQ(mkdir("data/seasons", 0755), 0);
       ASSERT_EQ(mkdir(half.c_str(), 0755), 0);
       ASSERT_EQ(mkdir((half + "/players").c_str(), 0755), 0);
       // A file two levels down makes the repair remove a whole tree and not just an empty folder.
       write_text(half + "/players/a.ply", "name=A\n");
     },
     [] { return "data/seasons/2026-01-01." + std::to_string(g_dead) + ".new: "; },
     "half-built season archive",
     [] { return "data/seasons/2026-01-01." + std::to_string(g_dead) + ".new"; }},
};

class CheckFaults : public CheckFolder {};

// The baseline for the other tests: if the untouched folder gave a finding of its own, every
// one-line count in the table's test would be off.
TEST_F(CheckFaults, AFolderMadeByPlayIsAllWell) {
  make_played_folder();
  CommandRun r = check();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("all is well"), std::string::npos) << r.out;
}

TEST_F(CheckFaults, EachPlantedFaultIsFoundAndRepairRemovesOnlyTheLeftovers) {
  // Must be set before the first row is planted, as the rows read it when they are called.
  g_dead = ended_pid();
  for (const PlantedFault& fault : FAULTS) {
    SCOPED_TRACE(fault.what);
    system("rm -rf data hub elsewhere.txt");
    make_played_folder();
    fault.plant();
    // Taken after planting, so the fault itself is part of what --check must leave unchanged.
    auto before = snapshot();

    CommandRun found = check();
    EXPECT_EQ(found.code, 1);
    EXPECT_EQ(found.err_lines(), 1) << found.err;
    std::string line = fault.finding() + std::string();
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(found.err.rfind(line, 0), 0u) << found.err;
    EXPECT_NE(found.err.find(fault.says), std::string::npos) << found.err;
    EXPECT_EQ(snapshot(), before) << "--check alone changes nothing";

    CommandRun repaired = check(true);
    std::string removed = fault.removed();
    // The expected folder is the planted one minus the removed path and all below it; for a kept
    // fault it stays the planted one.
    auto expected = before;
    if (!removed.empty()) {
      for (auto it = expected.begin(); it != expected.end();) {
        // The added "/" limits the match to what lies inside the path. Without it, removing
        // "a.new" would also excuse the loss of a neighbour called "a.newer".
        bool inside = it->first == removed || it->first.rfind(removed + "/", 0) == 0;
        // erase returns the next entry, which is why the loop's header does not advance the
        // iterator itself.
        it = inside ? expected.erase(it) : std::next(it);
      }
      EXPECT_EQ(repaired.code, 0) << repaired.err;
      EXPECT_NE(repaired.out.find("Removed " + removed + " ("), std::string::npos) << repaired.out;
    } else {
      // The fault is still there after the repair, so the exit code stays 1.
      EXPECT_EQ(repaired.code, 1);
      EXPECT_EQ(repaired.out.find("Removed"), std::string::npos) << repaired.out;
    }
    EXPECT_EQ(snapshot(), expected);
    if (!removed.empty()) {
      EXPECT_EQ(check().code, 0) << "nothing left to find";
    }
  }
}

TEST_F(CheckFaults, LiveLocksAndAHeldTemporaryFileAreLeftAlone) {
  make_played_folder();
  // This one process serves as the temporary file's writer, as the owner of Bob's lock and as the
  // builder of Alice's, so it has to live until the check is done.
  LiveProcess writer("data/scores.tsv.tmp");
  ASSERT_TRUE(writer.ready());
  age("data/scores.tsv.tmp", 7200);  // old, but its writer still holds it
  // A player on another node, the score table being written right now, and a
  // lock being built by a door that is running.
  std::string bob_lock = path_of("Bob Smith", "lock");
  ASSERT_EQ(mkdir(bob_lock.c_str(), 0755), 0);
  write_text(bob_lock + "/pid", std::to_string(writer.pid()) + "\n");
  // Left at its fresh time, unlike the stale score lock of the table, which is set back 120
  // seconds.
  ASSERT_EQ(mkdir(SCORE_TABLE_LOCK, 0755), 0);
  std::string building = path_of("Alice", "lock") + "." + std::to_string(writer.pid()) + ".new";
  ASSERT_EQ(mkdir(building.c_str(), 0755), 0);
  // A lock without an owner file is respected for six hours.
  std::string ownerless = path_of("Carol", "lock");
  ASSERT_EQ(mkdir(ownerless.c_str(), 0755), 0);
  age(ownerless, 5 * 3600);
  auto before = snapshot();

  CommandRun r = check(true);
  // Repair mode with exit code 0 shows that live items are not even counted as problems.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CheckFaults, RepairingWhileADoorSavesNeverCostsItASave) {
  make_played_folder();
  // The child leaves through _exit on every path, so it never runs the fixture's teardown or the
  // rest of the test. Its code tells the cause: 2 for a failed load, 1 for a failed save.
  pid_t door = fork();
  if (door == 0) {
    PlayerRecord r;
    if (record_load(&r, "Alice") != 1) _exit(2);
    for (int i = 1; i <= 150; ++i) {
      r.career = i;
      if (record_save(r) != 1) _exit(1);
    }
    _exit(0);
  }
  // Over and over while the door writes its record and the table: every
  // temporary file and lock it has is in use, and none may be taken away.
  int status = 0;
  int rounds = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, filling
  // status for the checks below.
  while (waitpid(door, &status, WNOHANG) == 0) {
    CommandRun r = check(true);
    EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
    ++rounds;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "every save succeeded";
  // Fails if the door finished before a single check ran, since the test would then have proved
  // nothing.
  EXPECT_GT(rounds, 0);
  PlayerRecord back;
  ASSERT_EQ(record_load(&back, "Alice"), 1);
  EXPECT_EQ(back.career, 150);
  // The closing tab ends the field, so a score such as 1500 would not pass for 150.
  EXPECT_NE(slurp(SCORE_TABLE_PATH).find("Alice\t150\t"), std::string::npos);
  EXPECT_EQ(check().code, 0);
}

TEST_F(CheckFaults, NamesAndTextsFromFilesArePrintedWithoutControlBytes) {
  make_played_folder();
  // Two fields where seven are needed, so this line is quoted in a finding; the aged file below
  // brings the second, through its name.
  append(SCORE_TABLE_PATH, "\x1b]0;pwned\x07\t1\n");
  write_text("data/players/\x1b[31mred.ply.tmp", "x");
  age("data/players/\x1b[31mred.ply.tmp", 7200);
  CommandRun r = check();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err_lines(), 2) << r.err;
  for (char c : r.err + r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
  // The doubled backslash stands for one printed backslash: the escape byte must come out as the
  // four plain characters \x1B.
  EXPECT_NE(r.err.find("\\x1B]0;pwned\\x07"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("data/players/\\x1B[31mred.ply.tmp: orphaned"), std::string::npos) << r.err;
}

TEST_F(CheckFaults, AFileOfManyDamagedLinesListsAFewAndCountsTheRest) {
  make_played_folder();
  std::string many;
  for (int i = 0; i < 1234; ++i) many += "Short " + std::to_string(i) + "\t1\n";
  append(SCORE_TABLE_PATH, many);
  CommandRun r = check();
  EXPECT_EQ(r.code, 1);
  // Five lines are listed and one sums up the rest: 1234 - 5 = 1229.
  ASSERT_EQ(r.err_lines(), 5 + 1) << r.err;
  EXPECT_NE(r.err.find("data/scores.tsv:3: fewer than 7"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("data/scores.tsv: and 1,229 more damaged lines like those"),
            std::string::npos)
      << r.err;
  // The total counts every damaged line, not the six lines printed.
  EXPECT_NE(r.out.find(": 1,234 problems found."), std::string::npos) << r.out;
}

TEST_F(CheckFaults, AnUnknownArgumentIsAUsageError) {
  make_played_folder();
  CommandRun r = run(sysop_check, {"--check", "--fix"});
  // Code 2 keeps a mistyped command apart from code 1, which means that problems were found.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "Usage: kerluglint --check [--repair]\n");
}

}  // namespace
