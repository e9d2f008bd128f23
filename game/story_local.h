// Helpers shared by the story's map, scenes and loop and by the camp.
#pragma once

#include "story.h"

// The colour of region r's label on the map (current: the current region).
int story_label_colour(const PlayerRecord& record, int region, int current);

// The palette effect step for frame i when the terminal extras installed
// one; true when it ran (the scene then resets the palette at its end).
bool story_palette_step(int frame);
void story_palette_reset();

// The map's music (track 1).
constexpr int SONG_MAP = 1;
