// Helpers shared by the Daily Glint and the gauntlet screens.
#pragma once

#include "input.h"

// No box of these modes waits longer than the idle limit that ends a run left
// alone: a box that times out is taken as dismissed (or declined, where
// dismissing it would start something).
constexpr int MODE_BOX_TIMEOUT_MS = 300000;
