// `--rename` and `--delete`: the record, the score line and the name choices
// change together, or, when anything stands in the way, nothing changes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "admin_fixture.h"

namespace {

using Rename = AdminTest;

// Bob Smith is the player who gets renamed or deleted, Alice the bystander whose data must
// survive, and Zapper a name taken by choice alone.
class RenameWorld : public AdminTest {
 public:
  void SetUp() override {
    AdminTest::SetUp();
    // The values differ from zero so that a lost field shows: career 700, gauntlet 250 and stage 3
    // return in the score line, while the wins are checked through the record file.
    PlayerRecord bob = player("Bob Smith", 700);
    bob.stage = 3;
    bob.wins = 4;
    bob.gauntlet_best = 250;
    make_player(bob);
    make_player(player("Alice", 300));
    // Each line is a caller's own name, a tab and the chosen player name. Written after the
    // players are made, so the file holds exactly these three lines, which the tests compare
    // whole.
    write_text("data/names.dat",
               "Robert Smith\tBob Smith\n"
               "Alice\tAlice\n"
               "Zed\tZapper\n");  // a caller who chose a name but has no record yet
  }

  // The record file's lines after the name.
  static std::string fields_of(const std::string& name) {
    std::string text = slurp(path_of(name.c_str()));
    // Relies on the name being the record's first line. Without a line break, npos + 1 wraps to 0
    // and the whole text is returned.
    return text.substr(text.find('\n') + 1);
  }
};

TEST_F(RenameWorld, ARenameMovesTheRecordItsScoreLineAndTheCallersChoice) {
  // Taken before the rename, because the old file is gone afterwards.
  const std::string fields = fields_of("Bob Smith");
  // Typed in lower case, yet the answer shows "Bob Smith": the lookup ignores case and the
  // messages use the stored spelling.
  CommandRun r = run(admin_rename, {"--rename", "bob smith", "Rob"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Renamed \"Bob Smith\" to \"Rob\" (record, score table, 1 name choice).\n");
  EXPECT_FALSE(record_exists("Bob Smith"));
  EXPECT_EQ(slurp(path_of("Rob")).substr(0, 9), "name=Rob\n");
  EXPECT_EQ(fields_of("Rob"), fields) << "progress and stamps kept";
  // The renamed line now stands after Alice's, though Bob was saved first. The columns are career,
  // daily, gauntlet, stage, tier and date.
  EXPECT_EQ(slurp("data/scores.tsv"), "Alice\t300\t0\t0\t0\t0\t0\nRob\t700\t0\t250\t3\t0\t0\n");
  // Only the chosen name changes. The caller's name on the left is the key by which a returning
  // caller is found, so it has to stay.
  EXPECT_EQ(slurp("data/names.dat"), "Robert Smith\tRob\nAlice\tAlice\nZed\tZapper\n");

  // The caller comes back: the name choice finds the new name and its record.
  char chosen[CHOSEN_NAME_SIZE];
  NameChoiceCaller caller{"Robert Smith", "Robert Smith", 5};
  ASSERT_TRUE(name_choose(name_choice_store_host("KerluGLINT"), nullptr, caller, chosen,
                          sizeof chosen));
  EXPECT_STREQ(chosen, "Rob");
  PlayerRecord loaded;
  ASSERT_EQ(record_load(&loaded, chosen), 1);
  EXPECT_EQ(loaded.career, 700);

  // A change of letter case only is the same player.
  r = run(admin_rename, {"--rename", "Rob", "ROB"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(path_of("rob")).substr(0, 9), "name=ROB\n");
  EXPECT_EQ(slurp("data/scores.tsv"), "Alice\t300\t0\t0\t0\t0\t0\nROB\t700\t0\t250\t3\t0\t0\n");
  EXPECT_EQ(slurp("data/names.dat"), "Robert Smith\tROB\nAlice\tAlice\nZed\tZapper\n");
}

TEST_F(RenameWorld, ARefusedRenameChangesNoFile) {
  const std::string too_long(41, 'x');
  // Its path says Copy but its content says Alice. Renaming it would touch the score line and name
  // choice of the real Alice, so the command has to refuse.
  write_text(path_of("Copy"), "name=Alice\ncareer=5\n");  // a copied file: Alice's elsewhere
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;  // begins the first line on stderr
  };
  // Code 2 means the words typed can't be used, whatever the data holds; code 1 means the request
  // was well formed but the data stands in its way. "ALICE" and "zapper" show that a clash is
  // found regardless of letter case.
  const Case cases[] = {
      {{"--rename", "Bob Smith"}, 2, "Usage: kerluglint --rename"},
      {{"--rename", "Bob Smith", "Rob", "extra"}, 2, "Usage: kerluglint --rename"},
      {{"--rename", "", "Rob"}, 2, "Usage: kerluglint --rename"},
      {{"--rename", "Bob Smith", ""}, 2, "Usage: kerluglint --rename"},
      {{"--rename", "Bob Smith", " Rob"}, 2, "\" Rob\" cannot be a player's name"},
      {{"--rename", "Bob Smith", "Rob "}, 2, "\"Rob \" cannot be a player's name"},
      {{"--rename", "Bob Smith", "R|b"}, 2, "\"R|b\" cannot be a player's name"},
      {{"--rename", "Bob Smith", "R=b"}, 2, "\"R=b\" cannot be a player's name"},
      {{"--rename", "Bob Smith", "\x1b[2J"}, 2, "\"\\x1B[2J\" cannot be a player's name"},
      {{"--rename", "Bob Smith", too_long}, 2, "\"" + too_long + "\" cannot"},
      {{"--rename", "Nobody", "Rob"}, 1, "No player named \"Nobody\"."},
      {{"--rename", "Bob Smith", "ALICE"}, 1, "A player named \"ALICE\" already exists"},
      {{"--rename", "Bob Smith", "zapper"}, 1, "A caller has already chosen the name \"zapper\""},
      {{"--rename", "Copy", "Carl"}, 1, path_of("Copy") + " holds \"Alice\", whose record belongs"},
  };
  // Taken once, after the copied file is in place, so each refusal is measured against the same
  // state.
  const auto before = snapshot();
  for (const Case& c : cases) {
    CommandRun r = run(admin_rename, c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    // Compares the data after each case, so a command that changed something and then failed is
    // caught at the case that did it.
    EXPECT_EQ(snapshot(), before) << c.args.back();
  }
}

TEST_F(RenameWorld, WhileThePlayerIsPlayingBothCommandsAreRefused) {
  SessionLock door;  // a door of this process holds the player's lock
  ASSERT_TRUE(session_lock_take(&door, "Bob Smith"));
  const auto before = snapshot();
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--rename", "Bob Smith", "Rob"}, {"--delete", "BOB SMITH"}}) {
    // The first word picks the command, so both run against the same held lock.
    CommandRun r = run(args[0] == "--rename" ? admin_rename : admin_delete, args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.err, "\"Bob Smith\" is playing right now; nothing changed. Try again once they "
                     "have left.\n");
    EXPECT_EQ(snapshot(), before) << args[0] << ": the door's lock is kept, nothing else changed";
  }
  // Someone playing under the new name (not saved yet) blocks a rename too.
  session_lock_release(&door);
  // Newcomer has no record, so only the lock can reveal that the name is in use. The rename types
  // it in lower case and must still meet that lock.
  ASSERT_TRUE(session_lock_take(&door, "Newcomer"));
  CommandRun r = run(admin_rename, {"--rename", "Bob Smith", "newcomer"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Someone is playing as \"newcomer\" right now; nothing changed.\n");
  EXPECT_TRUE(record_exists("Bob Smith"));
  session_lock_release(&door);

  // With both locks released the same rename goes through, which shows that the refusals left
  // nothing behind to block it.
  r = run(admin_rename, {"--rename", "Bob Smith", "Rob"});
  EXPECT_EQ(r.code, 0) << r.err;
  FileStatus st;
  // No lock file may remain under the old or the new name, or the next session would find the
  // player locked.
  EXPECT_FALSE(sys_lstat(path_of("Bob Smith", "lock").c_str(), &st)) << "its own lock released";
  EXPECT_FALSE(sys_lstat(path_of("Rob", "lock").c_str(), &st));
}

TEST_F(RenameWorld, ABusyScoreTableOrALinkUnderDataChangesNothing) {
  // The lock is a directory: creating one either succeeds or fails because it exists, in a single
  // step, so two processes can't both get it.
  ASSERT_TRUE(sys_make_dir("data/scores.lock"));  // a node is saving
  auto before = snapshot();
  CommandRun r = run(admin_rename, {"--rename", "Bob Smith", "Rob"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "The score table (data/scores.tsv) is busy or cannot be replaced; nothing "
                   "changed.\n");
  EXPECT_EQ(snapshot(), before);
  // Removed so that the next part fails because of the link and not because of the lock.
  ASSERT_EQ(rmdir("data/scores.lock"), 0);

  write_text("elsewhere.dat", "Robert Smith\tBob Smith\n");
  ASSERT_EQ(unlink("data/names.dat"), 0);
  // The target is relative to data/, where the link lies, so it points at the file written just
  // above.
  ASSERT_EQ(symlink("../elsewhere.dat", "data/names.dat"), 0);
  before = snapshot();
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--rename", "Bob Smith", "Rob"}, {"--delete", "Bob Smith"}}) {
    r = run(args[0] == "--rename" ? admin_rename : admin_delete, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "data/names.dat is a symbolic link; nothing changed (move it aside by hand)\n");
    EXPECT_EQ(snapshot(), before);
  }
  // The file behind the link must keep its content too, which a write through the link would have
  // changed.
  EXPECT_EQ(slurp("elsewhere.dat"), "Robert Smith\tBob Smith\n");
}

TEST_F(RenameWorld, WhenTheNamesFileIsBusyOrTooLargeTheStepsAlreadyTakenAreUndoneAndTheReasonSaid) {
  // Undoing a step may put Bob's line back at the end of the table, so the lines are compared as a
  // sorted list.
  auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer. An ASSERT inside one
    // leaves only the lambda, so the test itself would run on.
    void (*make)();
    const char* said;
  };
  // The second case grows the file to 65 MiB, one more than the limit; truncate fills the added
  // length with zero bytes.
  const Case cases[] = {
      {"a node is recording a choice", [] { ASSERT_TRUE(sys_make_dir("data/names.lock")); },
       "data/names.dat is busy (another node holds data/names.lock); nothing changed.\n"},
      {"names.dat over the size the commands rewrite",
       [] { ASSERT_EQ(truncate("data/names.dat", 65 * 1024 * 1024), 0); },
       "data/names.dat is larger than the 64 MiB the sysop's commands rewrite; nothing "
       "changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // Taken after make(), so the obstacle itself is part of the expected state.
    auto before = snapshot();
    const std::vector<std::string> table = sorted_lines(slurp("data/scores.tsv"));
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--rename", "bob smith", "Rob"}, {"--delete", "BOB SMITH"}}) {
      CommandRun r = run(args[0] == "--rename" ? admin_rename : admin_delete, args);
      EXPECT_EQ(r.code, 1) << args[0];
      EXPECT_EQ(r.err, c.said) << args[0];
      auto after = snapshot();
      // The table's lines are in no particular order: the restored line may
      // come last.
      EXPECT_EQ(sorted_lines(after["data/scores.tsv"]), table) << args[0];
      // The table was compared above without regard to order; putting the old text in its place
      // lets everything else be compared byte for byte.
      after["data/scores.tsv"] = before["data/scores.tsv"];
      EXPECT_EQ(after, before) << args[0];
    }
    // The commands were typed as "bob smith" and "BOB SMITH"; a record restored under the typed
    // spelling would fail here.
    EXPECT_EQ(slurp(path_of("Bob Smith")).substr(0, 15), "name=Bob Smith\n") << "letter case kept";
    // Clears the first case's lock for the next one. In the second case there is no such folder
    // and the call simply fails.
    rmdir("data/names.lock");
  }
}

// The career on the table's line for `name`; -1 when it has none.
long table_career(const std::string& name) {
  // The tab after the name keeps "Node 1" from matching "Node 10", and atol stops at the tab after
  // the number.
  for (const std::string& line : StoreTest::lines_of(slurp("data/scores.tsv")))
    if (line.rfind(name + "\t", 0) == 0) return atol(line.c_str() + name.size() + 1);
  return -1;
}

// Three child processes save their own players without pause while this one renames Bob Smith back
// and forth. All of them rewrite the same score table, so a rewrite made from a stale copy would
// drop somebody's newer line.
TEST_F(RenameWorld, RenamesWhileOtherNodesSaveLoseNoUpdateOfAnyone) {
  const int NODES = 3;
  std::vector<pid_t> kids;
  for (int n = 0; n < NODES; ++n) {
    pid_t pid = fork();
    if (pid == 0) {
      // Saves until the renames are over. Only this node writes its line, so
      // it must still show the last save: a rewrite from an older copy of
      // the table (one made without the lock) would have taken it back.
      PlayerRecord r = player(("Node " + std::to_string(n)).c_str(), 0);
      // The file is the stop signal. The parent writes it after its last rename, so saving goes on
      // throughout.
      while (!sys_file_exists("renames-done")) {
        // Exit code 2 means that a line already seen in the table went back. The first round is
        // skipped, as nothing has been saved yet at career 0.
        if (r.career > 0 && table_career(r.name) != r.career) _exit(2);
        ++r.career;
        // An update that gave up on a busy lock is made again, as the
        // player's next save would.
        for (int tries = 0; record_save(r) != 1 || table_career(r.name) != r.career; ++tries)
          if (tries == 100) _exit(1);
      }
      // _exit ends the child at once, without returning into the test framework, whose clean-up
      // belongs to the parent.
      _exit(0);
    }
    kids.push_back(pid);
  }
  const char* names[2] = {"Bob Smith", "Rob"};
  // Even rounds turn Bob Smith into Rob and odd ones turn him back. Forty rounds end on an odd
  // one, i = 39, so the final name is Bob Smith again.
  for (int i = 0; i < 40; ++i) {
    // A busy lock is a refusal that changes nothing; the sysop tries again.
    CommandRun r;
    for (int attempt = 0; attempt < 20; ++attempt) {
      r = run(admin_rename, {"--rename", names[i % 2], names[(i + 1) % 2]});
      if (r.code == 0) break;
      // Contention is the only accepted reason for a refusal. This is an EXPECT because leaving
      // the test here would keep the children running with no stop signal.
      EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.code, 0) << r.err;
  }
  // Has to come before waitpid, or the children would never end and the parent would wait for
  // ever.
  write_text("renames-done", "");
  for (pid_t k : kids) {
    int status;
    waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a node's saved line was taken back (exit " << WEXITSTATUS(status) << ")";
  }
  // Each node's line holds its last save; the renamed player's is whole.
  std::vector<std::string> lines = lines_of(slurp("data/scores.tsv"));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> want = {"Alice\t300\t0\t0\t0\t0\t0",
                                   "Bob Smith\t700\t0\t250\t3\t0\t0"};
  for (int n = 0; n < NODES; ++n) {
    PlayerRecord saved;
    std::string name = "Node " + std::to_string(n);
    // How often each child saved depends on timing, so the expected career is read from its record
    // and then looked for in the table.
    ASSERT_EQ(record_load(&saved, name.c_str()), 1);
    want.push_back(name + "\t" + std::to_string(saved.career) + "\t0\t0\t0\t0\t0");
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
  EXPECT_EQ(slurp("data/names.dat"), "Robert Smith\tBob Smith\nAlice\tAlice\nZed\tZapper\n");
}

TEST(AdminTypedName, ReadsThePrintedFormAndAUtf8TerminalsLettersAsTheGamesBytes) {
  struct Case {
    const char* typed;
    const char* name;
  };
  // The game's bytes match code page 437, where é is 0x82 and the light shade block 0xb0. A lone
  // backslash or an \x with a single hex digit is no escape and stays as typed.
  const Case cases[] = {
      {"Jos\xc3\xa9", "Jos\x82"},                  // é typed on a UTF-8 terminal
      {"\xe2\x96\x91 Shade", "\xb0 Shade"},       // a block glyph
      {"Jos\\x82", "Jos\x82"},                     // the table's own form
      {"Back\\\\slash", "Back\\slash"},         // "\\" is one backslash
      {"a\\b \\x4", "a\\b \\x4"},             // no escape: kept as typed
      {"Smile \xf0\x9f\x98\x80", "Smile \xf0\x9f\x98\x80"},  // no such letter: bytes kept
      {"Raw \x82\xff", "Raw \x82\xff"},           // bytes that are no UTF-8 stay
  };
  for (const Case& c : cases) {
    char out[CHOSEN_NAME_SIZE];
    ASSERT_TRUE(admin_typed_name(c.typed, out, sizeof out)) << c.typed;
    EXPECT_STREQ(out, c.name) << c.typed;
  }
  char small[4];
  // Four bytes hold three characters and the closing zero. A longer name is refused, not cut,
  // since a cut name could be another player's.
  EXPECT_FALSE(admin_typed_name("Toolong", small, sizeof small));
  // Decoded, this is three bytes and would fit the buffer, so the zero byte is the reason for the
  // refusal.
  EXPECT_FALSE(admin_typed_name("a\\x00b", small, sizeof small)) << "no name holds a zero byte";
}

TEST_F(Rename, ANameTypedOnAUtf8TerminalIsStoredInTheGamesCharacterSet) {
  make_player(player("Jose", 5));
  CommandRun r = run(admin_rename, {"--rename", "Jose", "Jos\xc3\xa9"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The message shows é as \x82, so the sysop's terminal never gets the raw byte, and that form
  // can be typed back as a name.
  EXPECT_EQ(r.out, "Renamed \"Jose\" to \"Jos\\x82\" (record, score table, 1 name choice).\n");
  EXPECT_TRUE(record_exists("Jos\x82"));
  // Typed in UTF-8 once more: the delete converts the name as the rename did, or it would not find
  // the record.
  r = run(admin_delete, {"--delete", "Jos\xc3\xa9"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(record_exists("Jos\x82"));
}

TEST_F(Rename, ANameWithControlBytesIsNamedByItsPrintedForm) {
  make_player(player("Bad\x1b[31mName", 5));
  // Typed with a small b and answered with \x1B: hex digits are read in either case and printed in
  // capitals.
  CommandRun r = run(admin_rename, {"--rename", "Bad\\x1b[31mName", "Good Name"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Renamed \"Bad\\x1B[31mName\" to \"Good Name\" (record, score table, 1 name "
                   "choice).\n");
  EXPECT_TRUE(record_exists("Good Name"));
  EXPECT_FALSE(record_exists("Bad\x1b[31mName"));
  EXPECT_EQ(slurp("data/scores.tsv"), "Good Name\t5\t0\t0\t0\t0\t0\n");
  // The left side keeps its raw bytes, because it is the caller's name and not the player's. Only
  // the choice changes.
  EXPECT_EQ(slurp("data/names.dat"), "Bad\x1b[31mName\tGood Name\n");
}

TEST_F(RenameWorld, ADeletedPlayerIsGoneFromEveryFileAndIsAskedAnew) {
  CommandRun r = run(admin_delete, {"--delete", "bob smith"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Deleted \"Bob Smith\" (record, score line, 1 name choice).\n");
  EXPECT_FALSE(record_exists("Bob Smith"));
  EXPECT_EQ(slurp("data/scores.tsv"), "Alice\t300\t0\t0\t0\t0\t0\n");
  // The whole line goes, caller included. Had the line stayed, the caller would be led back to a
  // player who no longer exists.
  EXPECT_EQ(slurp("data/names.dat"), "Alice\tAlice\nZed\tZapper\n");
  char value[CHOSEN_NAME_SIZE];
  // 0 is the answer for a caller with no choice on file.
  EXPECT_EQ(names_lookup("Robert Smith", value, sizeof value, nullptr, nullptr), 0);
  FileStatus st;
  EXPECT_FALSE(sys_lstat(path_of("Bob Smith", "lock").c_str(), &st)) << "its lock released";

  write_text(path_of("Copy"), "name=Alice\ncareer=5\n");  // a copied file: Alice's elsewhere
  // Taken after the deletion and with the copy in place, so the refusals below are compared with
  // that state.
  const auto before = snapshot();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // A name of two words typed without quotes arrives as two arguments, like Alice and Zed here,
  // and must get the usage text instead of deleting Alice.
  const Case cases[] = {
      {{"--delete", "Bob Smith"}, 1, "No player named \"Bob Smith\".\n"},
      {{"--delete", "copy"}, 1, path_of("Copy") + " holds \"Alice\", whose record belongs in "
                                "another file; nothing changed (move it aside by hand)\n"},
      {{"--delete"}, 2, "Usage: kerluglint --delete \"Player Name\"\n"},
      {{"--delete", ""}, 2, "Usage: kerluglint --delete \"Player Name\"\n"},
      {{"--delete", "Alice", "Zed"}, 2, "Usage: kerluglint --delete \"Player Name\"\n"},
  };
  for (const Case& c : cases) {
    r = run(admin_delete, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
