// Picking and dragging: keys, the cursor and its wrap, arrows that swap a
// selected gem, Escape, and the mouse (hover, press, drag, release, right
// button, wheel, clicks beside the board), plus the idle hint.
#include <cstring>

#include "input.h"
#include "view_fixture.h"

namespace {

// Plain gems everywhere but a frozen Ruby at (2, 1) and a stone at (3, 1).
const char* const PICKS[8] = {
    "T A T A T A T A", "A T R~ # T A T A", "T A T A T A T A", "A T A T A T A T",
    "T A T A T A T A", "A T A T A T A T", "T A T A T A T A", "A T A T A T A T",
};

class PickTest : public ViewTest {
 protected:
  // The base SetUp has to come first: it installs the kit, seeds the board and initialises the
  // view. load then puts PICKS in place of the board it left.
  void SetUp() override {
    ViewTest::SetUp();
    load(PICKS);
  }
  // A screen column and row inside cell (x, y).
  int col(int x) const { return view.origin_x + VIEW_TILE_W * x + 2; }
  // Both helpers aim past a cell's corner but stay inside its six columns by two rows. With the
  // fixture's origin at (2, 4), cell (1, 1) gives column 2 + 6 + 2 = 10 and row 4 + 2 + 1 = 7.
  int row(int y) const { return view.origin_y + 2 * y + 1; }
  // Returns the action's kind and leaves its cells, key or mouse position in the shared action, so
  // check those before the next call.
  int key(int k) { return view_handle_input(view, k, &action); }
  BoardAction action{};
};

void expect_swap(const BoardAction& a, int x1, int y1, int x2, int y2) {
  EXPECT_EQ(a.kind, ACTION_SWAP);
  EXPECT_EQ(a.x1, x1);
  EXPECT_EQ(a.y1, y1);
  EXPECT_EQ(a.x2, x2);
  EXPECT_EQ(a.y2, y2);
}

TEST_F(PickTest, InitResetsTheViewButLeavesTheBoard) {
  // A copy of the whole struct, so that the memcmp below catches a write to any board field, not
  // just to those a test would name.
  Board before = view.board;
  // SetUp has already initialised the view, so these fields are made dirty and the clock is moved
  // on. Otherwise the checks below would pass even if view_init reset nothing.
  view.selected = 1;
  view.frame = 77;
  view.flash_on = 1;
  view.fall_mask[5] = 2;
  kit.now += 5000;
  int dummy = 0;
  view_init(view, 30, 5, nullptr, &dummy);
  EXPECT_EQ(0, std::memcmp(&before, &view.board, sizeof before));
  EXPECT_EQ(view.origin_x, 30);
  EXPECT_EQ(view.origin_y, 5);
  EXPECT_EQ(view.context, &dummy);
  EXPECT_EQ(view.cursor_x, 3);
  EXPECT_EQ(view.cursor_y, 3);
  EXPECT_EQ(view.cursor_shown, 0);
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.frame, 0);
  EXPECT_EQ(view.flash_on, 0);
  EXPECT_EQ(view.fall_mask[5], 0);
  EXPECT_EQ(view.frame_colour, 11);
  // -1 stands for no cell, because 0 is a real column and row.
  EXPECT_EQ(view.hover_x, -1);
  EXPECT_EQ(view.hover_y, -1);
  EXPECT_EQ(view.drag_x, -1);
  EXPECT_EQ(view.drag_y, -1);
  EXPECT_EQ(view.last_input_ms, kit.now);
}

TEST_F(PickTest, ScreenCellsMapToBoardCellsInsideTheBoardOnly) {
  struct Case { int col, row; bool on; int x, y; };
  const int ox = view.origin_x, oy = view.origin_y;
  // Eight cells of 6 by 2 span columns ox to ox + 47 and rows oy to oy + 15. The cases take the
  // first and last of these, the step from cell (0, 0) to (1, 1), and the nearest column or row
  // outside each side.
  const Case cases[] = {
      {ox, oy, true, 0, 0},           {ox + 5, oy + 1, true, 0, 0},
      {ox + 6, oy + 2, true, 1, 1},   {ox + 47, oy + 15, true, 7, 7},
      {ox - 1, oy, false, 0, 0},      {ox, oy - 1, false, 0, 0},
      {ox + 48, oy, false, 0, 0},     {ox, oy + 16, false, 0, 0},
  };
  for (const auto& c : cases) {
    // -9 is no board coordinate, so an output that was never written cannot pass for a right
    // answer.
    int x = -9, y = -9;
    EXPECT_EQ(view_cell_at(view, c.col, c.row, &x, &y), c.on) << c.col << "," << c.row;
    if (c.on) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

TEST_F(PickTest, TheFirstArrowShowsTheCursorAndLaterOnesMoveItWrappingAtTheEdges) {
  EXPECT_EQ(key(KEY_LEFT), ACTION_NONE);
  EXPECT_TRUE(view.cursor_shown);
  EXPECT_EQ(view.cursor_x, 3) << "the first arrow does not move";
  struct Step { int key, x, y; };
  // Each step starts where the one before left the cursor, so the order matters: LEFT from column
  // 0 goes to 7, RIGHT from 7 to 0, UP from row 0 to 7 and DOWN from 7 to 0.
  const Step steps[] = {
      {KEY_LEFT, 2, 3}, {KEY_LEFT, 1, 3}, {KEY_LEFT, 0, 3}, {KEY_LEFT, 7, 3},
      {KEY_RIGHT, 0, 3}, {KEY_UP, 0, 2}, {KEY_UP, 0, 1}, {KEY_UP, 0, 0},
      {KEY_UP, 0, 7}, {KEY_DOWN, 0, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(key(s.key), ACTION_NONE);
    EXPECT_EQ(view.cursor_x, s.x);
    EXPECT_EQ(view.cursor_y, s.y);
  }
  EXPECT_TRUE(effects.empty());
}

TEST_F(PickTest, SpaceAndEnterShowTheCursorThenSelectAndDeselect) {
  EXPECT_EQ(key(' '), ACTION_NONE);
  EXPECT_TRUE(view.cursor_shown);
  EXPECT_FALSE(view.selected) << "the first Space only shows the cursor";
  EXPECT_EQ(key(' '), ACTION_NONE);
  EXPECT_TRUE(view.selected);
  EXPECT_EQ(view.selected_x, 3);
  EXPECT_EQ(view.selected_y, 3);
  EXPECT_EQ(effects, (std::vector<PlayedEffect>{{VIEW_EFFECT_PICK, 0}}));
  EXPECT_EQ(key(KEY_ENTER), ACTION_NONE);
  EXPECT_FALSE(view.selected) << "a second pick on the same cell deselects";
}

TEST_F(PickTest, AnArrowSwapsTheSelectedGemUnlessItPointsOffTheBoard) {
  // With the cursor already shown, the first Space picks at once instead of only revealing it.
  view.cursor_shown = 1;
  view.cursor_x = 7;
  view.cursor_y = 3;
  key(' ');
  ASSERT_TRUE(view.selected);
  // With a gem selected an arrow asks for a swap, so column 7 does not wrap to 0 as it does for a
  // bare cursor.
  EXPECT_EQ(key(KEY_RIGHT), ACTION_NONE);
  EXPECT_TRUE(view.selected) << "towards the edge nothing happens";
  EXPECT_EQ(view.cursor_x, 7);
  EXPECT_EQ(key(KEY_LEFT), ACTION_SWAP);
  expect_swap(action, 7, 3, 6, 3);
  EXPECT_FALSE(view.selected);
  EXPECT_EQ(view.cursor_x, 6);
  EXPECT_EQ(view.cursor_y, 3);
}

TEST_F(PickTest, UnpickableCellsAreRefusedAndDropTheSelection) {
  struct Case { int x, y; const char* what; };
  const Case cases[] = {{2, 1, "a frozen Ruby"}, {3, 1, "a gloom stone"}};
  for (const auto& c : cases) {
    effects.clear();
    // (5, 5) is a plain gem far from both cases, so the second pick cannot count as a swap with a
    // neighbour. This pick accounts for the PICK that comes before REFUSED in the expected
    // effects.
    view_pick(view, 5, 5, &action);
    ASSERT_TRUE(view.selected);
    EXPECT_EQ(view_pick(view, c.x, c.y, &action), ACTION_NONE) << c.what;
    EXPECT_FALSE(view.selected) << c.what;
    EXPECT_EQ(effects, (std::vector<PlayedEffect>{{VIEW_EFFECT_PICK, 0},
                                                  {VIEW_EFFECT_REFUSED, 0}}))
        << c.what;
  }
  // An empty cell is refused the same way.
  view.board.cells[board_index(0, 7)].kind = EMPTY;
  effects.clear();
  view_pick(view, 0, 7, &action);
  EXPECT_FALSE(view.selected);
  EXPECT_EQ(effects, (std::vector<PlayedEffect>{{VIEW_EFFECT_REFUSED, 0}}));
}

TEST_F(PickTest, ClickingNeighboursSwapsAndClickingFartherMovesTheSelection) {
  EXPECT_EQ(key(press(col(0), row(0))), ACTION_NONE);
  EXPECT_EQ(key(release(col(0), row(0))), ACTION_NONE);
  // The swap is reported on the press, with the selected cell first. The release that follows must
  // not report it again.
  EXPECT_EQ(key(press(col(1), row(0))), ACTION_SWAP);
  expect_swap(action, 0, 0, 1, 0);
  EXPECT_FALSE(view.selected);
  EXPECT_EQ(key(release(col(1), row(0))), ACTION_NONE);

  key(press(col(0), row(0)));
  key(release(col(0), row(0)));
  EXPECT_EQ(key(press(col(2), row(0))), ACTION_NONE);
  EXPECT_TRUE(view.selected);
  EXPECT_EQ(view.selected_x, 2) << "a cell two away takes the selection";
  EXPECT_EQ(view.selected_y, 0);
}

TEST_F(PickTest, PressingDraggingAndReleasingOnANeighbourSwapsFromThePressedCell) {
  view.cursor_shown = 1;
  EXPECT_EQ(key(press(col(4), row(4))), ACTION_NONE);
  EXPECT_FALSE(view.cursor_shown) << "the mouse hides the keyboard cursor";
  EXPECT_EQ(view.drag_x, 4);
  // With the origin at column 2, cell 4 covers columns 26 to 31. col(4) + 3 is 31, its last
  // column, so the hover must not move on yet.
  EXPECT_EQ(key(motion(col(4) + 3, row(4))), ACTION_NONE);
  EXPECT_EQ(view.hover_x, 4);
  EXPECT_EQ(key(motion(col(5), row(4))), ACTION_NONE);
  EXPECT_EQ(view.hover_x, 5);
  EXPECT_EQ(key(release(col(5), row(4))), ACTION_SWAP);
  expect_swap(action, 4, 4, 5, 4);
  EXPECT_FALSE(view.selected);
  EXPECT_EQ(view.drag_x, -1);

  // Released on the pressed cell: only the selection remains.
  key(press(col(2), row(5)));
  EXPECT_EQ(key(release(col(2), row(5))), ACTION_NONE);
  EXPECT_TRUE(view.selected);
  EXPECT_EQ(view.selected_x, 2);
  EXPECT_EQ(view.drag_x, -1);

  // Released two cells away or off the board: nothing.
  key(press(col(2), row(5)));  // deselects
  key(press(col(0), row(0)));
  EXPECT_EQ(key(release(col(2), row(0))), ACTION_NONE);
  // (0, 2) is two rows from (0, 0), so this press cannot swap with the cell pressed before it.
  key(press(col(0), row(2)));
  EXPECT_EQ(key(release(view.origin_x - 1, row(2))), ACTION_NONE);
  EXPECT_EQ(view.drag_x, -1);
}

TEST_F(PickTest, ALeftClickBesideTheBoardGoesToTheModeAndKeepsTheSelection) {
  key(press(col(1), row(1)));
  key(release(col(1), row(1)));
  ASSERT_TRUE(view.selected);
  int c = view.origin_x + VIEW_COLS, r = row(1);
  EXPECT_EQ(key(press(c, r)), ACTION_CLICK);
  EXPECT_EQ(action.mouse_x, c);
  EXPECT_EQ(action.mouse_y, r);
  // The OR is zero only if all five fields are, so a click carries no cells or key along with its
  // mouse position.
  EXPECT_EQ(action.x1 | action.y1 | action.x2 | action.y2 | action.key, 0);
  EXPECT_TRUE(view.selected);
  EXPECT_EQ(view.drag_x, -1);
}

TEST_F(PickTest, TheRightButtonDropsTheSelectionAndTheWheelDoesNothing) {
  key(press(col(1), row(1)));
  key(release(col(1), row(1)));
  ASSERT_TRUE(view.selected);
  EXPECT_EQ(key(wheel(col(3), row(3))), ACTION_NONE);
  EXPECT_TRUE(view.selected);
  EXPECT_EQ(view.hover_x, -1) << "a wheel step is not a motion";
  // The press lands on (6, 6), not on the selected (1, 1): the right button drops the selection
  // without having to hit it.
  EXPECT_EQ(key(press(col(6), row(6), 2)), ACTION_NONE);
  EXPECT_FALSE(view.selected);
}

TEST_F(PickTest, HoverFollowsThePointerAndLeavesWithIt) {
  key(motion(col(6), row(2)));
  EXPECT_EQ(view.hover_x, 6);
  EXPECT_EQ(view.hover_y, 2);
  key(motion(view.origin_x + VIEW_COLS, row(2)));
  EXPECT_EQ(view.hover_x, -1);
  EXPECT_EQ(view.hover_y, -1);
}

TEST_F(PickTest, EscapeDropsASelectionFirstAndOnlyThenReachesTheMode) {
  view_pick(view, 1, 1, &action);
  ASSERT_TRUE(view.selected);
  EXPECT_EQ(key(KEY_ESCAPE), ACTION_NONE);
  EXPECT_FALSE(view.selected);
  EXPECT_EQ(key(KEY_ESCAPE), ACTION_KEY);
  EXPECT_EQ(action.key, KEY_ESCAPE);
}

TEST_F(PickTest, OtherKeysGoToTheModeAndAnyInputHidesTheHint) {
  struct Case { int key; int kind; };
  const Case cases[] = {{'h', ACTION_KEY}, {KEY_HANGUP, ACTION_KEY}, {KEY_F1, ACTION_KEY},
                        {'Q', ACTION_KEY}, {KEY_MOUSE, ACTION_NONE}};
  for (const auto& c : cases) {
    // Set again on each pass because the pass before cleared it. The clock step makes an old
    // last_input_ms differ from kit.now.
    view.hint_shown = 1;
    kit.now += 100;
    EXPECT_EQ(key(c.key), c.kind) << c.key;
    if (c.kind == ACTION_KEY) {
      EXPECT_EQ(action.key, c.key);
    }
    EXPECT_FALSE(view.hint_shown) << c.key;
    EXPECT_EQ(view.last_input_ms, kit.now) << c.key;
  }
  // No key is no input.
  view.hint_shown = 1;
  uint64_t before = view.last_input_ms;
  kit.now += 100;
  EXPECT_EQ(key(KEY_NONE), ACTION_NONE);
  EXPECT_TRUE(view.hint_shown);
  EXPECT_EQ(view.last_input_ms, before);
}

TEST_F(PickTest, TheHintShowsItselfAfterTwelveIdleSecondsAndAKeyHidesIt) {
  fill(7);
  // Restarts the idle time at the current clock, so the wait below is counted from here.
  view_init(view, 2, 4, nullptr, nullptr);
  int x1, y1, x2, y2;
  // The hint is expected to name the move this search finds. Without a move there would be nothing
  // to compare, so the test stops here.
  ASSERT_TRUE(board_find_move(view.board, &x1, &y1, &x2, &y2));
  kit.now += VIEW_IDLE_HINT_MS;
  view_idle_hint(view);
  EXPECT_FALSE(view.hint_shown) << "12000 ms is not yet idle";
  kit.now += 1;
  view_idle_hint(view);
  ASSERT_TRUE(view.hint_shown);
  EXPECT_EQ(view.hint_x1, x1);
  EXPECT_EQ(view.hint_y1, y1);
  EXPECT_EQ(view.hint_x2, x2);
  EXPECT_EQ(view.hint_y2, y2);
  key('x');
  EXPECT_FALSE(view.hint_shown);
  view_idle_hint(view);
  EXPECT_FALSE(view.hint_shown) << "the key restarted the idle time";
}

}  // namespace
