// What the board view tests share: the fake kit on its virtual clock, a
// recorder for sound effects, a mode state with the view as its first member,
// and boards from pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_picture.h"
#include "board_view.h"
#include "fake_kit.h"

struct PlayedEffect {
  int effect;
  int pitch;
  bool operator==(const PlayedEffect&) const = default;
};

// A mode's state as the game modes lay it out: the view first.
struct TestMode {
  BoardView view;
  int redraws = 0;
  bool draw = false;  // redraw draws the board and flushes, like a real screen
  std::vector<uint64_t> frame_times;  // the clock at each redraw
  std::vector<BoardView> frames;      // the view as each redraw saw it
  std::vector<StepResult> steps;      // what the step handler was given
  std::vector<int> depths;
  std::vector<int> frames_at_step;    // redraws done when each step was scored
};

void test_mode_redraw(void* context);
int test_mode_step(void* context, const StepResult* result, int depth);

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A seeded board from a picture (8 rows of tokens, see board_picture.h).
  void load(const char* const rows[8], uint32_t seed = 1);
  // A freshly filled board.
  void fill(uint32_t seed);
  // Feeds bytes to the input decoder and returns the key it reads.
  int feed(const std::string& bytes);
  // The key codes for mouse reports in SGR form at a screen cell.
  int press(int col, int row, int button = 0);
  int release(int col, int row);
  int motion(int col, int row);
  int wheel(int col, int row);

  FakeKit kit;
  TestMode mode;
  BoardView& view = mode.view;
  std::vector<PlayedEffect> effects;
};

std::string describe_effects(const std::vector<PlayedEffect>& effects);
