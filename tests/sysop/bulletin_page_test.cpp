// The bulletin files for a small score table: the ASCII pages word for word,
// the ANSI pages read back as a terminal would (only SGR codes and CR LF, no
// line reaching the 80th column, the Hall of Fame's cells and colours), and
// names that try to smuggle control bytes or a BBS's own codes in.
#include <cstring>

#include "bulletin_fixture.h"
#include "ui.h"

namespace {

using BulletinPages = BulletinTest;

const std::string TABS_CAREER =
    BulletinTest::at({{4, "[Career]"}, {30, " Today's Daily Glint "}, {56, " Gauntlet "}});
const std::string TITLE = "  KerluGLINT - Hall of Fame - this BBS";
const std::string HEADER = "     #  Player                                   Progress           Score";

std::string row(int rank, const std::string& name, const std::string& progress, const std::string& score) {
  std::string r = std::to_string(rank);
  return std::string(6 - r.size(), ' ') + r + "  " + BulletinTest::padded(name, 38) + "  " +
         BulletinTest::padded(progress, 15) + " " + std::string(10 - score.size(), ' ') + score;
}

// The page's 22 lines: title, tabs, header, the rows from line 6, stamp.
std::vector<std::string> page(const std::string& tabs, std::vector<std::string> rows) {
  std::vector<std::string> lines(22);
  lines[0] = TITLE;
  lines[2] = tabs;
  lines[4] = HEADER;
  for (size_t i = 0; i < rows.size(); ++i) lines[5 + i] = rows[i];
  lines[21] = BulletinTest::STAMP;
  return lines;
}

class SmallTable : public BulletinPages {
 protected:
  void SetUp() override {
    BulletinPages::SetUp();
    const int32_t today = sys_utc_today();
    write_text("data/scores.tsv", score_line("Dee", 5, 30, 0, 0, 0, today) +
                                      score_line("Cy", 900, 0, 0, 0, 2, today) +
                                      score_line("Ann", 1234567, 0, 0, 3, 0, today) +
                                      score_line("Bo", 900, 450, 1200, 11, 0, today) +
                                      score_line("Old", 1, 999, 0, 0, 0, 19991231));
    BulletinPass pass;
    ASSERT_TRUE(bulletins_write_all(NOON, 1, &pass)) << pass.problem;
    EXPECT_EQ(pass.written, BULLETIN_FILES);
    EXPECT_EQ(pass.failed, 0);
  }
};

TEST_F(SmallTable, TheAsciiPagesAreTheHallOfFameRowsAsPlainText) {
  EXPECT_EQ(file("story.asc"),
            crlf(page(TABS_CAREER, {row(1, "Ann", "Tidemere", "1,234,567"),
                                    row(2, "Bo", "World restored", "900"),
                                    row(3, "Cy", "Glint+2", "900"), row(4, "Dee", "Ember Wastes", "5"),
                                    row(5, "Old", "Ember Wastes", "1")})));
  // Yesterday's daily score is not today's.
  EXPECT_EQ(file("daily.asc"),
            crlf(page(at({{4, " Career "}, {30, "[Today's Daily Glint]"}, {56, " Gauntlet "}}),
                      {row(1, "Bo", "World restored", "450"), row(2, "Dee", "Ember Wastes", "30")})));
  std::vector<std::string> gauntlet =
      page(at({{4, " Career "}, {30, " Today's Daily Glint "}, {56, "[Gauntlet]"}}),
           {row(1, "Bo", "World restored", "1,200")});
  EXPECT_EQ(file("gauntlet.asc"), crlf(gauntlet));
}

TEST_F(SmallTable, AnEmptyBoardSaysSoAndAWriteChangesOnlyWhatDiffers) {
  write_text("data/scores.tsv", score_line("Ann", 7, 0, 0, 3, 0, 19991231));
  BulletinPass pass;
  ASSERT_TRUE(bulletins_write_all(NOON, 1, &pass)) << pass.problem;
  // The daily and gauntlet boards were already empty but for one player each.
  EXPECT_EQ(pass.written, BULLETIN_FILES);
  std::vector<std::string> daily =
      page(at({{4, " Career "}, {30, "[Today's Daily Glint]"}, {56, " Gauntlet "}}), {});
  daily[9] = "                           Nobody yet - be the first!";
  EXPECT_EQ(file("daily.asc"), crlf(daily));

  // The same table a minute later, on the same day: nothing to rewrite.
  ASSERT_TRUE(bulletins_write_all(NOON + 60, 1, &pass)) << pass.problem;
  EXPECT_EQ(pass.written, 0);
  // A career change touches the career board alone.
  write_text("data/scores.tsv", score_line("Ann", 8, 0, 0, 3, 0, 19991231));
  ASSERT_TRUE(bulletins_write_all(NOON + 120, 1, &pass)) << pass.problem;
  EXPECT_EQ(pass.written, 2);
  EXPECT_NE(file("story.asc").find(row(1, "Ann", "Tidemere", "8")), std::string::npos);
}

TEST_F(SmallTable, TheAnsiPagesHoldOnlyColourCodesAndShowTheScreensCells) {
  for (int board = 0; board < BULLETIN_BOARDS; ++board) {
    SCOPED_TRACE(BULLETIN_NAMES[board]);
    const std::string ans = file(std::string(BULLETIN_NAMES[board]) + ".ans");
    ASSERT_EQ(ans.compare(0, 4, "\x1b[0m"), 0) << "starts from plain colours";
    // Every line, blank ones too, hands the BBS back its plain colours.
    int lines = 0;
    for (size_t at = 0, end; (end = ans.find("\r\n", at)) != std::string::npos; at = end + 2) {
      ++lines;
      ASSERT_GE(end - at, 4u) << "line " << lines;
      EXPECT_EQ(ans.compare(end - 4, 4, "\x1b[0m"), 0) << "line " << lines;
    }
    EXPECT_EQ(lines, 22);
    Decoded d = decode_ansi(ans);
    ASSERT_EQ(d.problem, "");
    ASSERT_EQ(d.rows.size(), 22u);

    // The Hall of Fame's own page for the same rows, as the screen draws it.
    ScoreEntry entries[HALL_ROWS];
    int n = score_table_read(entries, HALL_ROWS, hall_board_score_mode(board));
    static ScreenPage screen;
    ScreenPage* before = screen_draw_to(&screen);
    hall_draw_local_page(board, entries, n);
    screen_draw_to(before);
    for (int y = 1; y <= 21; ++y) {
      const std::vector<Cell>& got = d.rows[y - 1];
      for (int x = 1; x <= 79; ++x) {
        const Cell want = screen.rows[y - 1][x - 1];
        const Cell have = x <= static_cast<int>(got.size()) ? got[x - 1] : Cell{' ', 0x07};
        ASSERT_EQ(have.ch, want.ch) << "row " << y << " column " << x;
        // A blank shows only its background; a bright background (bit 7)
        // needs iCE colours, which a bulletin cannot ask for, so it shows
        // in its dark form, as the game shows it on a terminal without them.
        const uint8_t mask = want.ch == ' ' ? 0x70 : 0x7F;
        ASSERT_EQ(have.attr & mask, want.attr & mask) << "row " << y << " column " << x;
      }
    }
    // The text of each row is the ASCII page's, where ASCII can say it.
    const std::string asc = file(std::string(BULLETIN_NAMES[board]) + ".asc");
    size_t at_line = 0;
    for (int y = 1; y <= 22; ++y) {
      size_t end = asc.find("\r\n", at_line);
      std::string line = asc.substr(at_line, end - at_line);
      at_line = end + 2;
      if (y >= 4) {
        EXPECT_EQ(text_of(d.rows[y - 1]), line) << "row " << y;
      }
    }
    // The stamp, dark grey like the column header.
    EXPECT_EQ(text_of(d.rows[21]), STAMP);
    EXPECT_EQ(d.rows[21][3].attr, 8);
  }
  // The colours of a place, fixed by the screen: yellow, white, white, grey.
  Decoded story = decode_ansi(file("story.ans"));
  const int colours[] = {14, 15, 15, 7, 7};
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(story.rows[5 + r][3].attr, colours[r]) << r;
    EXPECT_EQ(story.rows[5 + r].back().attr, colours[r]) << r;
  }
  // The title bar: white on blue, one column short of the edge.
  EXPECT_EQ(story.rows[0].size(), 79u);
  EXPECT_EQ(story.rows[0][78].attr & 0x70, 0x10);
  EXPECT_EQ(story.rows[2][3].attr, 0x60) << "the current tab, black on brown";
}

// The door writes bulletins between the frames of whatever screen the caller
// is on; the page is drawn aside and the caller's frame stays as it was.
TEST_F(SmallTable, DrawingAPageLeavesTheCallersFrameAlone) {
  screen_clear(0x1E);
  put_text(1, 1, "The caller's frame", 0x4F);
  ScoreEntry e[HALL_ROWS];
  int n = score_table_read(e, HALL_ROWS, SCORE_CAREER);
  ASSERT_GT(n, 0);
  const std::string page = bulletin_ansi(HALL_CAREER, e, n, NOON);
  EXPECT_NE(page.find("Ann"), std::string::npos);
  EXPECT_EQ(screen_cell(1, 1).ch, 'T');
  EXPECT_EQ(screen_cell(1, 1).attr, 0x4F);
  for (int y = 2; y <= 23; ++y)
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(screen_cell(x, y).ch, ' ') << x << "," << y;
      ASSERT_EQ(screen_cell(x, y).attr, 0x1E) << x << "," << y;
    }
  put_text(1, 2, "drawing goes to the frame again", 0x07);
  EXPECT_EQ(screen_cell(1, 2).ch, 'd');
}

TEST_F(BulletinPages, HostileNamesBringNoControlBytesOrBbsCodes) {
  const std::string evil = "Evil\x1b[2J\x07Guy";        // an escape and a bell
  const std::string ctrl_a = "\x01" "cRed\x01n";         // Synchronet's colour codes
  const std::string at_code = "@HANGUP@ j@ck";          // Synchronet's display codes
  const std::string pipe = "|15Mystic|07";              // pipe colour codes
  const std::string cp437 = "J\x81rgen \xff";           // CP437 u-umlaut and 255
  const std::string longest(45, 'W');
  write_text("data/scores.tsv", score_line(evil, 60, 0, 0, 0, 0, 0) +
                                    score_line(ctrl_a, 50, 0, 0, 0, 0, 0) +
                                    score_line(at_code, 40, 0, 0, 0, 0, 0) +
                                    score_line(pipe, 30, 0, 0, 0, 0, 0) +
                                    score_line(cp437, 20, 0, 0, 0, 0, 0) +
                                    score_line(longest, 10, 0, 0, 0, 0, 0));
  BulletinPass pass;
  ASSERT_TRUE(bulletins_write_all(NOON, 1, &pass)) << pass.problem;

  const std::string asc = file("story.asc");
  for (unsigned char c : asc)
    ASSERT_TRUE((c >= 0x20 && c <= 0x7e) || c == '\r' || c == '\n') << "byte " << int(c);
  for (unsigned char c : file("story.ans")) {
    ASSERT_NE(c, '@');
    ASSERT_NE(c, '|');
  }
  EXPECT_EQ(asc.find('@'), std::string::npos);
  EXPECT_EQ(asc.find('|'), std::string::npos);
  EXPECT_NE(asc.find(row(1, "Evil?[2J?Guy", "Ember Wastes", "60")), std::string::npos) << asc;
  EXPECT_NE(asc.find(row(2, "?cRed?n", "Ember Wastes", "50")), std::string::npos);
  EXPECT_NE(asc.find(row(3, "?HANGUP? j?ck", "Ember Wastes", "40")), std::string::npos);
  EXPECT_NE(asc.find(row(4, "?15Mystic?07", "Ember Wastes", "30")), std::string::npos);
  EXPECT_NE(asc.find(row(5, "J?rgen ?", "Ember Wastes", "20")), std::string::npos);
  EXPECT_NE(asc.find(row(6, std::string(38, 'W'), "Ember Wastes", "10")), std::string::npos);

  Decoded d = decode_ansi(file("story.ans"));
  ASSERT_EQ(d.problem, "");
  // The ANSI page keeps the CP437 letter; only 255 is replaced.
  EXPECT_EQ(text_of(d.rows[9]), row(5, "J\x81rgen ?", "Ember Wastes", "20"));
  EXPECT_EQ(text_of(d.rows[5]), row(1, "Evil?[2J?Guy", "Ember Wastes", "60"));
}

}  // namespace
