// Connects the terminal's sound (effects, jingles, songs and the music
// service) to every layer that asks for it: the battle and the story, the
// board view, the ui screens and every input wait.
#pragma once

#include "ui.h"

// Installs the sound callbacks of the game, the board view and the input
// waits, and fills the sound fields of `services` (the caller installs them
// with its other ui services). Once per session, before the first screen.
void sound_install(UiServices& services);
