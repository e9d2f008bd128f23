// The terminal extras wired into the options screen and the story (see
// extras_wiring.h).
#include "extras_wiring.h"

#include <cstdio>

#include "extras.h"
#include "story.h"

namespace {

bool describe(void*, char* out, size_t cap) {
  term_description(out, cap);
  return true;
}

// A switch was flipped on the options screen: mouse reporting follows at
// once, and music switched off stops the song that plays.
void apply_preferences(void*, const PlayerRecord& record) {
  extras_take_preferences(record);
  apply_mouse_preference();
}

void palette_step(void*, int frame) { palette_shift(frame); }
void palette_undo(void*) { palette_reset(); }

}  // namespace

void extras_wire(UiServices& services) {
  services.term_description = describe;
  services.apply_preferences = apply_preferences;
  story_set_palette(StoryPalette{palette_step, palette_undo, nullptr});
}

void extras_take_preferences(const PlayerRecord& record) {
  extras_set_preferences(record.pref_mouse != 0, record.pref_sound != 0, record.pref_music != 0);
}
