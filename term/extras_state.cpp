// The state the terminal extras share between the probe, the start/stop and
// mouse code and the sound code: the capability flags, the player's three
// switches and whether the extras are active. Main thread only.
#include "extras.h"

namespace {
TermCaps g_caps;
bool g_active = false;
bool g_pref_mouse = true;
bool g_pref_sound = true;
bool g_pref_music = true;
}  // namespace

const TermCaps& term_caps() { return g_caps; }
void term_caps_set(const TermCaps& caps) { g_caps = caps; }

void extras_set_preferences(bool mouse, bool sound, bool music) {
  g_pref_mouse = mouse;
  g_pref_sound = sound;
  g_pref_music = music;
}
bool extras_pref_mouse() { return g_pref_mouse; }
bool extras_pref_sound() { return g_pref_sound; }
bool extras_pref_music() { return g_pref_music; }

bool extras_is_active() { return g_active; }
void extras_set_active(bool on) { g_active = on; }
