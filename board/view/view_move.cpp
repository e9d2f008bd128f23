// The animated move driver: the board engine's resolution entries with a
// frame hook that turns each reported point of a move into frames, sounds and
// waits. No rule of a move is written here; the hook only looks.
#include <cstring>

#include "board_view.h"
#include "input.h"
#include "screen.h"
#include "view_local.h"

namespace {

ViewSound g_sound{};

void music_service() {
  if (g_sound.music_service) g_sound.music_service(g_sound.context);
}

// The swap slide: anim_steps set, one frame per step in the given order, then
// the slide is switched off again.
void slide(BoardView& view, const BoardMove& move, const int* steps, int count) {
  view.anim_x1 = move.x1;
  view.anim_y1 = move.y1;
  view.anim_x2 = move.x2;
  view.anim_y2 = move.y2;
  view.anim_steps = VIEW_SWAP_FRAMES;
  for (int i = 0; i < count; i++) {
    view.anim_step = steps[i];
    view_show_frame(view, VIEW_SWAP_FRAME_MS);
  }
  view.anim_steps = 0;
  view.anim_step = 0;
}

const int SLIDE_OUT[VIEW_SWAP_FRAMES] = {1, 2, 3, 4};
const int SLIDE_BACK[VIEW_SWAP_FRAMES] = {3, 2, 1, 0};

void show_fall(BoardView& view, const Board& board) {
  // Moved and new gems show half a cell higher, then in place.
  for (int i = 0; i < BOARD_CELLS; i++) view.fall_mask[i] = board.cells[i].fall ? 2 : 0;
  view_show_frame(view, VIEW_FALL_FRAME_MS);
  std::memset(view.fall_mask, 0, sizeof view.fall_mask);
  view_show_frame(view, VIEW_FALL_FRAME_MS);
}

void frame_hook(void* context, MoveEvent event, const BoardMove* move) {
  BoardView& view = *static_cast<BoardView*>(context);
  switch (event) {
    case MOVE_EVENT_REFUSED:
      view_sound_effect(VIEW_EFFECT_REFUSED, 0);
      break;
    case MOVE_EVENT_FRUITLESS:
      // A legal swap that makes nothing slides out and back.
      view_sound_effect(VIEW_EFFECT_SWAP, 0);
      slide(view, *move, SLIDE_OUT, VIEW_SWAP_FRAMES);
      view_sound_effect(VIEW_EFFECT_REFUSED, 0);
      slide(view, *move, SLIDE_BACK, VIEW_SWAP_FRAMES);
      break;
    case MOVE_EVENT_SWAPPING:
      view_sound_effect(VIEW_EFFECT_SWAP, 0);
      slide(view, *move, SLIDE_OUT, VIEW_SWAP_FRAMES);
      break;
    case MOVE_EVENT_STEP_FIRED:
      std::memcpy(view.flash_mask, move->mask.cell, sizeof view.flash_mask);
      view.flash_on = 1;
      if (move->step.specials_fired > 0)
        view_sound_effect(VIEW_EFFECT_SPECIAL_FIRED, move->depth);
      else
        view_sound_effect(VIEW_EFFECT_MATCH, move->depth);
      for (int i = 0; i < VIEW_FLASH_FRAMES; i++) view_show_frame(view, VIEW_FLASH_FRAME_MS);
      view.flash_on = 0;
      std::memset(view.flash_mask, 0, sizeof view.flash_mask);
      break;
    case MOVE_EVENT_STEP_CLEARED:
      if (move->step.specials_made > 0) view_sound_effect(VIEW_EFFECT_SPECIAL_MADE, 0);
      std::memcpy(view.sparkle_mask, move->mask.cell, sizeof view.sparkle_mask);
      view.sparkle_on = 1;
      break;
    case MOVE_EVENT_STEP_SCORED:
      view_show_frame(view, VIEW_SPARKLE_FRAME_MS);
      view.sparkle_on = 0;
      std::memset(view.sparkle_mask, 0, sizeof view.sparkle_mask);
      break;
    case MOVE_EVENT_FELL:
      show_fall(view, *move->board);
      break;
    case MOVE_EVENT_NO_MOVE:
      break;  // the reshuffle comes without a message
    case MOVE_EVENT_RESHUFFLED:
      view_show_frame(view, VIEW_RESHUFFLE_PAUSE_MS);
      break;
    case MOVE_EVENT_COUNT:
      break;
  }
}

// A move record on the view's board: the mode's handler gets the mode's
// state; the frames come from the hook above.
void start_move(BoardView& view, BoardMove& move, StepHandler handler) {
  board_move_init(move, view.board);
  move.step_handler = handler;
  move.step_context = view.context;
  move.frame_hook = frame_hook;
  move.frame_context = &view;
}

}  // namespace

void view_set_sound(const ViewSound& sound) { g_sound = sound; }

void view_sound_effect(int effect, int pitch) {
  if (g_sound.play_effect) g_sound.play_effect(g_sound.context, effect, pitch);
}

void view_show_frame(BoardView& view, int ms) {
  view.frame++;
  if (view.redraw) {
    // On a slow line the frame is dropped; the move's end is drawn by the mode.
    ScreenFrameScope frame;
    view.redraw(view.context);
  }
  music_service();
  // Once the caller is gone nobody watches: the move finishes without its
  // waits, well inside the kit's grace for the mode to record the run.
  if (connection_alive()) sleep_ms(ms);
}

int view_play_swap(BoardView& view, int x1, int y1, int x2, int y2, StepHandler handler) {
  // A move, even a refused one, ends the selection and the hint.
  view.selected = 0;
  view.hint_shown = 0;
  BoardMove move;
  start_move(view, move, handler);
  return board_play_swap(move, x1, y1, x2, y2);
}

void view_resolve_step(BoardView& view, const ClearMask& mask, const SpecialPlan* plans,
                       int plan_count, StepHandler handler, int depth) {
  BoardMove move;
  start_move(view, move, handler);
  board_resolve_step(move, mask, plans, plan_count, depth);
}

int view_cascade(BoardView& view, StepHandler handler) {
  BoardMove move;
  start_move(view, move, handler);
  return board_cascade(move);
}

int view_resolve_mask(BoardView& view, const ClearMask& mask, StepHandler handler) {
  BoardMove move;
  start_move(view, move, handler);
  return board_resolve_mask(move, mask);
}

int view_settle(BoardView& view, StepHandler handler) {
  BoardMove move;
  start_move(view, move, handler);
  return board_settle(move);
}

bool view_animate_gravity(BoardView& view) {
  BoardMove move;
  start_move(view, move, nullptr);
  return board_fall(move);
}
