// The terminal extras wired into the screens above the terminal layer: the
// options screen's terminal description and switches, and the story's
// palette cycle. The entry calls these once; the probe, extras_start and
// extras_stop it calls itself, in their places in the session.
#pragma once

#include "store.h"
#include "ui.h"

// Fills the options screen's two extras services (term_description and
// apply_preferences) and installs the story's palette hooks.
void extras_wire(UiServices& services);
// The record's mouse, sound effects and music switches become the extras'
// preferences.
void extras_take_preferences(const PlayerRecord& record);
