// The Daily Glint and the gauntlet behind the title menu's D and G, and the
// title's daily status line.
#pragma once

#include "ui.h"

// Installs both modes in the title menu and puts today's twist name into the
// ui services the entry is about to install. Once, before the title.
void modes_install(UiServices& services);
