// The program's one place where sound is plugged in: each layer below asks
// for effects and songs through a callback of its own, and every callback
// leads to the terminal extras, which decide whether anything is sent.
#include "sound_wiring.h"

#include "battle.h"
#include "board_view.h"
#include "extras.h"
#include "input.h"

namespace {

void effect(void*, int number, int pitch) { play_effect(number, pitch); }
void ui_effect(void*, int number) { play_effect(number, 0); }
void jingle(void*, bool victory) { play_jingle(victory); }
void song(void*, int number) { play_song(number); }
void service(void*) { music_service(); }

}  // namespace

void sound_install(UiServices& services) {
  // Battles, the story's map and scenes, and the camp.
  game_set_sound(GameSound{effect, jingle, song, service, nullptr});
  // Picks, swaps, matches and specials on every board.
  view_set_sound(ViewSound{effect, service, nullptr});
  // The title, help and options screens.
  services.play_effect = ui_effect;
  services.play_song = song;
  services.music_service = service;
  // After every wait_key read.
  input_set_idle_hook(service, nullptr);
}
