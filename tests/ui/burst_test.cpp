// Bursts of typed-ahead keys on the screens that wait for a key with the
// caller's idle limit (the Hall of Fame, the help pages, the options): each
// key still does what it does, but the screen is drawn once for the whole
// burst, and a key read just now never makes the caller look idle. The
// fake clock moves at every reading here, as a real clock moves while a
// burst is worked through.
#include <functional>

#include "ui_fixture.h"

namespace {

class BurstTest : public UiTest {
 protected:
  struct Run {
    size_t bytes;  // sent while the screen ran
    bool consumed;  // every key was read: the screen left on the final "q"
  };
  // `chunks` pieces of `unit` repeated 50 times, 5 ms apart, then "q".
  Run burst(const std::function<void()>& screen, const std::string& unit, int chunks) {
    kit.script.clear();
    std::string piece;
    for (int i = 0; i < 50; i++) piece += unit;
    for (int c = 0; c < chunks; c++) kit.queue(piece, 5);
    kit.queue("q", 5);
    screen_invalidate();  // every run starts from a whole frame
    kit.take_sent();
    screen();
    return Run{kit.take_sent().size(), kit.script.empty()};
  }
};

TEST_F(BurstTest, ABurstCostsAboutOneFrameWhateverItsLengthAndEveryKeyCounts) {
  kit.ms_per_clock_read = 1;
  const int32_t mouse_before = record.pref_mouse;
  const struct Case {
    const char* name;
    std::function<void()> screen;
    std::string unit;  // a key the screen redraws for, or one whose effect repeats
  } cases[] = {
      {"Hall of Fame, CR NUL Enters", [] { hall_of_fame(); }, std::string("\r\0", 2)},
      {"Hall of Fame, a full round of Tabs", [] { hall_of_fame(); }, "\t\t\t"},
      {"help, keys it does not use", [] { help_pages(); }, "x"},
      {"options, Enter toggling twice", [this] { options_screen(record); }, "\r\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run few = burst(c.screen, c.unit, 2);
    const Run many = burst(c.screen, c.unit, 200);
    EXPECT_TRUE(few.consumed);
    EXPECT_TRUE(many.consumed) << "left before the burst was over";
    EXPECT_GT(few.bytes, 0u);
    // A frame per key or per pause would be a hundred times as much.
    EXPECT_LE(many.bytes, 2 * few.bytes) << "few " << few.bytes << ", many " << many.bytes;
  }
  // The options toggled the first switch once per Enter (runs of 2 and 200
  // chunks of 100 Enters), each toggle telling the terminal extras.
  int told = 0;
  for (const std::string& e : rec.events) told += e.rfind("prefs ", 0) == 0;
  EXPECT_EQ(told, (2 + 200) * 100);
  EXPECT_EQ(record.pref_mouse, mouse_before) << "an even number of toggles";
}

}  // namespace
