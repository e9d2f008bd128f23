// The Daily Glint and the gauntlet behind the title menu's D and G, and the
// title's daily status line.
#pragma once

// Installs both modes in the title menu and today's twist name among the ui
// services (added to whatever is installed already). Once, before the title.
void modes_install();
