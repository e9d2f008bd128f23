// The board on the screen: the BoardView record that every board screen
// embeds, drawing the board on the half-block pixel canvas, turning keys and
// mouse reports into picks and swap requests, and the animated move driver
// that plays a swap, its steps, falls and reshuffles frame by frame.
//
// DESIGN
// The view never decides a rule. Input comes back as a BoardAction for the
// mode to act on; a swap request goes back into view_play_swap, which runs the
// board engine's one resolution path (board_play_swap and friends) with a
// frame hook of its own. At each point the engine reports, the hook sets the
// view's animation fields, asks the mode to redraw its whole screen (the
// RedrawHandler with the mode's context), runs the music service and sleeps.
// So an animated move and a headless one leave the same board, the same
// generator state and the same steps for the step handler.
//
// A mode embeds the BoardView as the first member of its own state and hands
// that state as `context`: the redraw handler and the step handler both get it
// and reach the view and the mode's own fields from one pointer.
//
// Frames block: a move returns only when the board has settled. Every wait
// goes through the door kit's clock (sleep_ms), so tests run a move on a
// virtual clock and see its exact length. Main thread only.
#pragma once

#include <cstdint>

#include "board.h"

// Draws the mode's whole screen (board included, through view_draw) and
// flushes it. Called for every animation frame with the view's context.
using RedrawHandler = void (*)(void* context);

struct BoardView {
  Board board;  // always the first member

  int origin_x, origin_y;  // screen column and row (1-based) of the top-left board cell
  int cursor_x, cursor_y;  // keyboard cursor cell
  int selected;            // a gem is selected
  int selected_x, selected_y;
  int hover_x, hover_y;    // cell under the mouse; -1, -1 for none
  int drag_x, drag_y;      // where the left button went down; -1, -1 for none
  int cursor_shown;
  int hint_shown;
  int hint_x1, hint_y1, hint_x2, hint_y2;
  uint64_t last_input_ms;  // clock time of the last input event
  int frame;               // animation frame counter: every frame and tick adds to it
  uint8_t frame_colour;    // colour of the double frame around the board

  // Owned by the move driver while a move runs; all off when it returns.
  int anim_x1, anim_y1, anim_x2, anim_y2;  // the two cells of the swap slide
  int anim_step, anim_steps;               // anim_steps 0: no slide
  uint8_t flash_mask[BOARD_CELLS];         // cells that blink while a step is shown
  int flash_on;
  int8_t fall_mask[BOARD_CELLS];           // pixel rows a cell is drawn higher
  uint8_t sparkle_mask[BOARD_CELLS];       // cells that sparkle right after a clear
  int sparkle_on;

  RedrawHandler redraw;
  void* context;  // the mode's state: for redraw and for the StepHandler
};

// What one input event asks of the mode.
enum BoardActionKind : int {
  ACTION_NONE = 0,
  ACTION_SWAP = 1,   // swap (x1, y1), picked or pressed first, with (x2, y2)
  ACTION_KEY = 2,    // a key the board does not use: `key`
  ACTION_CLICK = 3,  // a left press off the board at (mouse_x, mouse_y)
};

struct BoardAction {
  int kind;  // BoardActionKind
  int x1, y1, x2, y2;
  int key;
  int mouse_x, mouse_y;
};

// Board geometry on the screen: a cell is a 6x4 pixel tile, 6 columns by 2
// text rows; the board is 48 columns by 16 rows inside a 50x18 double frame.
constexpr int VIEW_TILE_W = 6;
constexpr int VIEW_TILE_H = 4;  // pixel rows
constexpr int VIEW_COLS = BOARD_SIZE * VIEW_TILE_W;
constexpr int VIEW_ROWS = BOARD_SIZE * VIEW_TILE_H / 2;

// Idle time after which the view shows a hint by itself.
constexpr uint64_t VIEW_IDLE_HINT_MS = 12000;

// ---------------------------------------------------------------------------
// Sound. The view and the driver ask for these effects by number; until the
// terminal's sound extras are wired in (view_set_sound), they play nothing.

enum ViewEffect : int {
  VIEW_EFFECT_SWAP = 0,
  VIEW_EFFECT_REFUSED = 1,
  VIEW_EFFECT_MATCH = 2,          // pitch: the step's depth
  VIEW_EFFECT_SPECIAL_MADE = 3,
  VIEW_EFFECT_SPECIAL_FIRED = 4,
  VIEW_EFFECT_PICK = 10,
};

struct ViewSound {
  void (*play_effect)(void* context, int effect, int pitch);  // null: silent
  void (*music_service)(void* context);                       // null: nothing
  void* context;
};

// Installs the sound callbacks for every view (the program does it once).
void view_set_sound(const ViewSound& sound);

// ---------------------------------------------------------------------------
// The view

// Leaves the board alone and resets everything else: origin, handler and
// context as given, cursor hidden at 3, 3, frame colour 11, no hover or drag,
// last input now.
void view_init(BoardView& view, int origin_x, int origin_y, RedrawHandler redraw,
               void* context);

// Draws the board into the pixel canvas, shows it on the screen grid and
// draws its frame. Does not flush.
void view_draw(BoardView& view);

// The board cell at screen column `col`, row `row` (1-based); false off the board.
bool view_cell_at(const BoardView& view, int col, int row, int* x, int* y);

// One key code (mouse details from the decoder's `mouse`) into an action;
// returns the action's kind. Key 0 changes nothing.
int view_handle_input(BoardView& view, int key, BoardAction* action);
// A pick at a cell (Space, Enter or a left press); returns the action's kind.
int view_pick(BoardView& view, int x, int y, BoardAction* action);

// Shows the first move as a hint once no input has come for more than 12 s.
// Modes call it at every animation tick.
void view_idle_hint(BoardView& view);

// ---------------------------------------------------------------------------
// The animated move driver. Each runs the board engine's entry of the same
// name with the view's frames around it; `handler` (may be null) is called
// with the view's context once per step.

// The player's swap of (x1, y1), picked first, with (x2, y2). Returns 0 when
// refused or fruitless (board unchanged), else 1 + the cascade steps.
int view_play_swap(BoardView& view, int x1, int y1, int x2, int y2, StepHandler handler);
// One animated step on a mask with its plans at a depth, and its fall.
void view_resolve_step(BoardView& view, const ClearMask& mask, const SpecialPlan* plans,
                       int plan_count, StepHandler handler, int depth);
// The cascade loop, reshuffling when no move is left; returns the rounds.
int view_cascade(BoardView& view, StepHandler handler);
// A mask from the mode (a spell) at depth 0 without specials, then the cascades.
int view_resolve_mask(BoardView& view, const ClearMask& mask, StepHandler handler);
// Lets the board fall (after the mode emptied cells), then the cascades.
int view_settle(BoardView& view, StepHandler handler);
// Gravity steps with their frames; returns the last step's result.
bool view_animate_gravity(BoardView& view);

// Frame waits, in milliseconds.
constexpr int VIEW_SWAP_FRAMES = 4;
constexpr int VIEW_SWAP_FRAME_MS = 22;
constexpr int VIEW_FLASH_FRAMES = 3;
constexpr int VIEW_FLASH_FRAME_MS = 40;
constexpr int VIEW_SPARKLE_FRAME_MS = 50;
constexpr int VIEW_FALL_FRAME_MS = 16;
constexpr int VIEW_RESHUFFLE_PAUSE_MS = 200;
