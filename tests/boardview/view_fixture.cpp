// The board view tests' fixture: fake kit, sound recorder, mode state.
#include "view_fixture.h"

#include <cstdio>

#include "draw.h"
#include "input.h"
#include "screen.h"

namespace {

// The context is the fixture's effects vector, handed over in SetUp, so effects are kept in the
// order they were played.
void record_effect(void* context, int effect, int pitch) {
  static_cast<std::vector<PlayedEffect>*>(context)->push_back({effect, pitch});
}

}  // namespace

void test_mode_redraw(void* context) {
  auto* m = static_cast<TestMode*>(context);
  m->redraws++;
  m->frame_times.push_back(kit_now_ms());
  // Stores a copy of the whole view, so later changes to it do not alter the frames already
  // recorded.
  m->frames.push_back(m->view);
  if (m->draw) {
    screen_clear(ATTR_DEFAULT);
    view_draw(m->view);
    screen_flush();
  }
}

int test_mode_step(void* context, const StepResult* result, int depth) {
  auto* m = static_cast<TestMode*>(context);
  m->steps.push_back(*result);
  m->depths.push_back(depth);
  m->frames_at_step.push_back(m->redraws);
  return 0;
}

void ViewTest::SetUp() {
  // The kit goes in before view_init, which stamps the view's last input time from the kit's
  // clock.
  kit.install();
  input_reset();
  screen_take_over();
  screen_set_ice(false);
  canvas_fill(0);
  ViewSound sound{record_effect, nullptr, &effects};
  view_set_sound(sound);
  board_seed(view.board, 1);
  view_init(view, 2, 4, test_mode_redraw, &mode);
}

void ViewTest::TearDown() {
  // Unhooks the recorder while effects still exists; the sound would otherwise keep a pointer into
  // a destroyed fixture.
  view_set_sound(ViewSound{});
  screen_set_ice(false);
  kit.uninstall();
}

void ViewTest::load(const char* const rows[8], uint32_t seed) {
  // The picture parser returns an error text, empty on success.
  ASSERT_EQ(board_from_picture(view.board, rows, seed), "");
}

void ViewTest::fill(uint32_t seed) {
  board_seed(view.board, seed);
  ASSERT_TRUE(board_fill(view.board));
}

int ViewTest::feed(const std::string& bytes) {
  kit.queue(bytes);
  return read_key(10);
}

namespace {
// Builds one SGR mouse report, ending in M for a press or motion and m for a release: press(10, 7)
// sends ESC[<0;10;7M. Motion's 35 is 32 for movement plus 3 for no button, so a drag is known only
// from the earlier press.
std::string sgr(int b, int col, int row, char final) {
  char s[48];
  std::snprintf(s, sizeof s, "\x1b[<%d;%d;%d%c", b, col, row, final);
  return s;
}
}  // namespace

int ViewTest::press(int col, int row, int button) { return feed(sgr(button, col, row, 'M')); }
int ViewTest::release(int col, int row) { return feed(sgr(0, col, row, 'm')); }
int ViewTest::motion(int col, int row) { return feed(sgr(35, col, row, 'M')); }
int ViewTest::wheel(int col, int row) { return feed(sgr(64, col, row, 'M')); }

std::string describe_effects(const std::vector<PlayedEffect>& effects) {
  std::string s;
  for (const auto& e : effects) s += std::to_string(e.effect) + "/" + std::to_string(e.pitch) + " ";
  return s;
}
