// Helpers shared by the Daily Glint and the gauntlet screens.
#pragma once

#include "input.h"

// No box of these modes waits longer than the idle limit that ends a run left
// alone: a box that times out is taken as dismissed (or declined, where
// dismissing it would start something).
constexpr int MODE_BOX_TIMEOUT_MS = 300000;

// Throws away keys that arrived before a result box is drawn, so a swap or
// an arrow typed ahead does not close the box unseen. Stops at a hang-up
// (the box then answers it at once) and after a bounded number of keys.
inline void mode_discard_input() {
  for (int i = 0; i < 256; i++) {
    const int key = read_key(0);
    if (key == KEY_NONE) return;
    if (key == KEY_HANGUP) return;
  }
}
