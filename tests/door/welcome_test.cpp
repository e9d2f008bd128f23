// The first-visit welcome screen's question on the fake kit: keys and mouse
// presses answer it; a wheel step, a release or pointer motion over an
// answer never does.
#include <gtest/gtest.h>

#include <string>

#include "fake_kit.h"
#include "input.h"
#include "welcome.h"

namespace {

struct WelcomeCase {
  const char* what;
  std::string input;
  int want;
};

TEST(WelcomeScreen, OnlyAKeyOrAPressAnswers) {
  // The alias line is row 10, the real name row 12, both from column 18.
  const WelcomeCase cases[] = {
      {"A", "a", NAME_ANSWER_ALIAS},
      {"R", "R", NAME_ANSWER_REAL},
      {"a press on the alias", "\x1b[<0;30;10M", NAME_ANSWER_ALIAS},
      {"a press on the real name", "\x1b[<0;30;12M", NAME_ANSWER_REAL},
      {"a wheel step over the alias is no answer", "\x1b[<64;30;10M\x1b[<65;30;10Mr",
       NAME_ANSWER_REAL},
      {"a release over the alias is no answer", "\x1b[<0;30;10mr", NAME_ANSWER_REAL},
      {"motion over the alias is no answer", "\x1b[<32;30;10Mr", NAME_ANSWER_REAL},
      {"a press beside the lines is no answer", "\x1b[<0;5;10Ma", NAME_ANSWER_ALIAS},
      {"a lost connection", "", NAME_ANSWER_HANGUP},
  };
  for (const WelcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKit kit;
    kit.install();
    input_reset();
    kit.queue(c.input, 100);
    kit.hang_up_after(5000);
    const NameChoiceUi& ui = welcome_screen_ui();
    EXPECT_EQ(ui.ask(ui.ctx, "KerluGLINT", "Zapper", "Jane Doe"), c.want);
    input_reset();
    kit.uninstall();
  }
}

}  // namespace
