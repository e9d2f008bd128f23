// The name choice: cleaning, the collision rules, remembering the answer,
// the rename of a record played before the choice, and the names lock.
#include <cstring>
#include <set>

#include "store_fixture.h"

namespace {

using Names = StoreTest;

// The record side of the choice, as a small in-memory world.
struct FakeHost {
  std::set<std::string> records;  // names with a record file (lower case)
  std::vector<std::pair<std::string, std::string>> renames;

  static std::string lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return s;
  }
  static bool exists(void* ctx, const char* name) {
    return static_cast<FakeHost*>(ctx)->records.count(lower(name)) > 0;
  }
  static bool rename(void* ctx, const char* from, const char* to) {
    static_cast<FakeHost*>(ctx)->renames.emplace_back(from, to);
    return true;
  }
  NameChoiceHost host() { return NameChoiceHost{"KerluGLINT", this, exists, rename}; }
};

// The welcome screen, answering as scripted and remembering what it showed.
struct FakeUi {
  int answer = NAME_ANSWER_REAL;
  int asked = 0;
  std::string program, alias, real;

  static int ask(void* ctx, const char* program, const char* alias, const char* real) {
    auto* ui = static_cast<FakeUi*>(ctx);
    ++ui->asked;
    ui->program = program;
    ui->alias = alias;
    ui->real = real;
    return ui->answer;
  }
  NameChoiceUi ui() { return NameChoiceUi{this, ask}; }
};

TEST(NameClean, KeepsWhatIsSafeToStoreAndShow) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  Bob Smith  ", "Bob Smith"},
      {"Bo|b=Sm\x01ith\x7f", "BobSmith"},
      {"Tab\there", "Tabhere"},
      {"   ", ""},
      {"Caf\x82 Ol\xe9", "Caf\x82 Ol\xe9"},  // CP437 letters stay
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm          xyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm"},
  };
  for (const Case& c : cases) {
    char out[CHOSEN_NAME_SIZE];
    name_clean(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST_F(Names, TheCollisionTable) {
  struct Case {
    std::string label;
    std::string names_dat;  // before
    std::vector<std::string> records;
    std::string real;
    std::string alias;
    unsigned user;
    int answer;
    std::string result;
    bool asked;
    std::string appended;  // the line added to names.dat, "" for none
  };
  const std::string long_real(45, 'R');
  const Case cases[] = {
      {"alias equals real but for case", "", {}, "Bob Smith", "BOB SMITH", 1, NAME_ANSWER_ALIAS,
       "Bob Smith", false, "Bob Smith\tBob Smith\n"},
      {"empty alias", "", {}, "Bob Smith", "", 1, NAME_ANSWER_ALIAS, "Bob Smith", false,
       "Bob Smith\tBob Smith\n"},
      {"empty real name", "", {}, "", "Zed", 1, NAME_ANSWER_ALIAS, "Zed", false, "Zed\tZed\n"},
      {"both empty", "", {}, " ", "", 1, NAME_ANSWER_ALIAS, "Player", false, "Player\tPlayer\n"},
      {"alias is another caller's choice", "Other Guy\tsparky\n", {}, "Bob Smith", "Sparky", 1,
       NAME_ANSWER_ALIAS, "Bob Smith", false, "Bob Smith\tBob Smith\n"},
      {"alias has a record file", "", {"sparky"}, "Bob Smith", "Sparky", 1, NAME_ANSWER_ALIAS,
       "Bob Smith", false, "Bob Smith\tBob Smith\n"},
      {"real name is another caller's choice", "Someone\tbob smith\n", {}, "Bob Smith", "Sparky", 1,
       NAME_ANSWER_REAL, "Sparky", false, "Bob Smith\tSparky\n"},
      {"both taken", "Someone\tBob Smith\nOther\tSPARKY\n", {}, "Bob Smith", "Sparky", 77,
       NAME_ANSWER_ALIAS, "Bob Smith-77", false, "Bob Smith\tBob Smith-77\n"},
      {"both taken, long real name", "X\t" + std::string(40, 'R') + "\n", {}, long_real, "", 12345,
       NAME_ANSWER_ALIAS, std::string(34, 'R') + "-12345", false,
       std::string(40, 'R') + "\t" + std::string(34, 'R') + "-12345\n"},
      {"asked, alias", "", {}, "Bob Smith", "Sparky", 1, NAME_ANSWER_ALIAS, "Sparky", true,
       "Bob Smith\tSparky\n"},
      {"asked, real name", "", {}, "Bob Smith", "Sparky", 1, NAME_ANSWER_REAL, "Bob Smith", true,
       "Bob Smith\tBob Smith\n"},
      {"asked, hung up", "", {}, "Bob Smith", "Sparky", 1, NAME_ANSWER_HANGUP, "Bob Smith", true,
       "Bob Smith\tBob Smith\n"},
      {"asked, nobody answered", "", {}, "Bob Smith", "Sparky", 1, NAME_ANSWER_NONE, "Bob Smith", true, ""},
      {"second visit", "Bob Smith\tSparky\n", {}, "Bob Smith", "Other", 1, NAME_ANSWER_REAL,
       "Sparky", false, ""},
      {"sysop's later line wins", "Bob Smith\tSparky\nBob Smith\tBobby\n", {}, "Bob Smith",
       "Sparky", 1, NAME_ANSWER_REAL, "Bobby", false, ""},
      {"an empty choice is no choice", "Bob Smith\t\n", {}, "Bob Smith", "Sparky", 1,
       NAME_ANSWER_ALIAS, "Sparky", true, "Bob Smith\tSparky\n"},
      {"real name with | and =", "", {}, "Bob|Sm=ith", "", 1, NAME_ANSWER_ALIAS, "BobSmith", false,
       "BobSmith\tBobSmith\n"},
  };
  for (const Case& c : cases) {
    system("rm -rf data");
    ASSERT_TRUE(sys_make_dir("data"));
    if (!c.names_dat.empty()) write_text("data/names.dat", c.names_dat);
    FakeHost host;
    for (const std::string& r : c.records) host.records.insert(r);
    FakeUi ui;
    ui.answer = c.answer;
    NameChoiceHost h = host.host();
    NameChoiceUi u = ui.ui();
    char out[CHOSEN_NAME_SIZE];
    ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{c.real.c_str(), c.alias.c_str(), c.user}, out,
                            sizeof out))
        << c.label;
    EXPECT_EQ(out, c.result) << c.label;
    EXPECT_LE(strlen(out), PLAYER_NAME_MAX) << c.label;
    EXPECT_EQ(ui.asked, c.asked ? 1 : 0) << c.label;
    std::string after = slurp("data/names.dat");
    if (after == "<missing>") after = "";
    EXPECT_EQ(after, c.names_dat + c.appended) << c.label;
    EXPECT_TRUE(host.renames.empty()) << c.label;
  }
}

TEST_F(Names, TheWelcomeScreenGetsTheCleanedNames) {
  FakeHost host;
  FakeUi ui;
  NameChoiceHost h = host.host();
  NameChoiceUi u = ui.ui();
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{"  Bob |Smith ", " Spar=ky", 3}, out, sizeof out));
  EXPECT_EQ(ui.program, "KerluGLINT");
  EXPECT_EQ(ui.real, "Bob Smith");
  EXPECT_EQ(ui.alias, "Sparky");
}

TEST_F(Names, AHandEditedFileWithoutFinalLineFeedGetsAWholeNewLine) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/names.dat", "Ann\tAnnie");
  FakeHost host;
  NameChoiceHost h = host.host();
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, nullptr, NameChoiceCaller{"Bob", "", 1}, out, sizeof out));
  EXPECT_EQ(slurp("data/names.dat"), "Ann\tAnnie\nBob\tBob\n");
  char value[CHOSEN_NAME_SIZE];
  EXPECT_EQ(names_lookup("Ann", value, sizeof value, nullptr, nullptr), 1);
  EXPECT_STREQ(value, "Annie");
}

TEST_F(Names, LookupReportsTheLastChoiceAndWhetherACandidateIsTaken) {
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/names.dat", "Ann\tAnnie\nBob\tRobert\nAnn\tAnn B\nno tab here\n");
  char value[CHOSEN_NAME_SIZE];
  bool taken = false;
  EXPECT_EQ(names_lookup("Ann", value, sizeof value, "ROBERT", &taken), 1);
  EXPECT_STREQ(value, "Ann B");
  EXPECT_TRUE(taken);
  taken = false;
  EXPECT_EQ(names_lookup("Bob", value, sizeof value, "robert", &taken), 1);
  EXPECT_FALSE(taken) << "a caller's own choice does not count as taken";
  EXPECT_EQ(names_lookup("ann", value, sizeof value, nullptr, nullptr), 0) << "real names are exact";
  char tiny[4];
  EXPECT_EQ(names_lookup("Bob", tiny, sizeof tiny, nullptr, nullptr), 0) << "a value that does not fit";
}

TEST_F(Names, ARecordPlayedBeforeTheChoiceFollowsTheCaller) {
  FakeHost host;
  host.records.insert("bob smith");
  FakeUi ui;
  ui.answer = NAME_ANSWER_ALIAS;
  NameChoiceHost h = host.host();
  NameChoiceUi u = ui.ui();
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{"Bob Smith", "Sparky", 1}, out, sizeof out));
  EXPECT_STREQ(out, "Sparky");
  ASSERT_EQ(host.renames.size(), 1u);
  EXPECT_EQ(host.renames[0], std::make_pair(std::string("Bob Smith"), std::string("Sparky")));
}

TEST_F(Names, AnotherCallersRecordIsNeverTakenOver) {
  // "Bob Smith" is the name another caller chose; its record is theirs.
  ASSERT_TRUE(sys_make_dir("data"));
  write_text("data/names.dat", "Robert Smithers\tBob Smith\n");
  FakeHost host;
  host.records.insert("bob smith");
  NameChoiceHost h = host.host();
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, nullptr, NameChoiceCaller{"Bob Smith", "Sparky", 1}, out, sizeof out));
  EXPECT_STREQ(out, "Sparky");
  EXPECT_TRUE(host.renames.empty());
}

TEST_F(Names, WithTheStoreItselfTheRecordAndTableLineMove) {
  ASSERT_EQ(record_save(player("Bob Smith", 42)), 1);
  NameChoiceHost h = name_choice_store_host("KerluGLINT");
  FakeUi ui;
  ui.answer = NAME_ANSWER_ALIAS;
  NameChoiceUi u = ui.ui();
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{"Bob Smith", "Sparky", 1}, out, sizeof out));
  EXPECT_STREQ(out, "Sparky");
  EXPECT_FALSE(record_exists("Bob Smith"));
  PlayerRecord r;
  ASSERT_EQ(record_load(&r, "Sparky"), 1);
  EXPECT_EQ(r.career, 42);
  EXPECT_EQ(slurp("data/scores.tsv"), "Sparky\t42\t0\t0\t0\t0\t0\n");

  // The next visit is not asked.
  ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{"Bob Smith", "Sparky", 1}, out, sizeof out));
  EXPECT_STREQ(out, "Sparky");
  EXPECT_EQ(ui.asked, 1);
}

TEST_F(Names, WithoutTheLockNothingIsRecordedOrRenamed) {
  ASSERT_TRUE(sys_make_dir("data"));
  ASSERT_TRUE(sys_make_dir("data/names.lock"));  // another node, busy
  FakeHost host;
  host.records.insert("bob smith");
  FakeUi ui;
  ui.answer = NAME_ANSWER_ALIAS;
  NameChoiceHost h = host.host();
  NameChoiceUi u = ui.ui();
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{"Bob Smith", "Sparky", 1}, out, sizeof out));
  EXPECT_STREQ(out, "Bob Smith") << "plays under the real name this time";
  EXPECT_FALSE(sys_file_exists("data/names.dat"));
  EXPECT_TRUE(host.renames.empty());
}

TEST_F(Names, TwoNodesChoosingForOneCallerAgree) {
  // Node B asks its caller while node A records a choice for the same caller.
  struct Race {
    static int ask(void*, const char*, const char*, const char*) {
      FILE* f = fopen("data/names.dat", "ab");
      fputs("Bob Smith\tSparky\n", f);  // node A was quicker
      fclose(f);
      return NAME_ANSWER_REAL;
    }
  };
  FakeHost host;
  NameChoiceHost h = host.host();
  NameChoiceUi u{nullptr, Race::ask};
  char out[CHOSEN_NAME_SIZE];
  ASSERT_TRUE(name_choose(h, &u, NameChoiceCaller{"Bob Smith", "Sparky", 1}, out, sizeof out));
  EXPECT_STREQ(out, "Sparky");
  EXPECT_EQ(slurp("data/names.dat"), "Bob Smith\tSparky\n");
}

TEST_F(Names, ASmallResultBufferFails) {
  FakeHost host;
  NameChoiceHost h = host.host();
  char out[4];
  EXPECT_FALSE(name_choose(h, nullptr, NameChoiceCaller{"Bob Smith", "", 1}, out, sizeof out));
}

}  // namespace
