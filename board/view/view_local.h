// Shared inside the board view: the sound callbacks and one animation frame.
#pragma once

#include "board_view.h"

// Plays an effect through the installed callbacks (nothing without them).
void view_sound_effect(int effect, int pitch);
// One frame: count it, let the mode redraw, run the music service, wait.
void view_show_frame(BoardView& view, int ms);
