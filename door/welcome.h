// The welcome screen of a caller's first visit: play under the alias or the
// real name. Supplied to the name choice as its question.
#pragma once

#include "store.h"

// The question for name_choose, drawn with the terminal layer.
const NameChoiceUi& welcome_screen_ui();
