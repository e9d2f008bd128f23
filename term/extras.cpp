// Switching the terminal extras on and off: mouse reporting, iCE colours,
// synchronized output, the sound set-up, the palette cycle, and the drain at
// exit that keeps late answers from reaching the BBS.
//
// DESIGN
// Each mode that is switched on is remembered here (mouse_on, ice_active,
// palette_changed), and extras_stop switches off exactly those, plus the
// palette reset for every terminal that may have changed colours. The
// before-exit hook runs extras_stop on every way out, before the terminal is
// restored, so a caller who hangs up or runs out of time leaves a terminal
// as it was found. Control strings go out through term_send_string, after
// whatever frame is still buffered.
#include <cstdio>

#include "extras.h"
#include "input.h"
#include "kit.h"
#include "screen.h"

namespace {

constexpr const char* MOUSE_OFF = "\x1b[?1003l\x1b[?1000l\x1b[?1006l";
// Any-motion reporting lets CTerm menus follow the pointer; other terminals
// get button reporting only. Both report in the SGR form.
constexpr const char* MOUSE_ANY_MOTION_ON = "\x1b[?1003h\x1b[?1006h";
constexpr const char* MOUSE_BUTTONS_ON = "\x1b[?1000h\x1b[?1006h";
// Blink becomes a bright background (and back).
constexpr const char* ICE_ON = "\x1b[?33h\x1b[?35h";
constexpr const char* ICE_OFF = "\x1b[?35l\x1b[?33l";
constexpr const char* PALETTE_RESET = "\x1b]104\x1b\\";
// Stops what plays on channel 0: quickly when the player switches music off,
// a little faster at exit, where the terminal's answer is waited for.
constexpr const char* MUSIC_STOP = "\x1b_SyncTERM:A;Flush;C=0;O=400\x1b\\";
constexpr const char* MUSIC_STOP_AT_EXIT = "\x1b_SyncTERM:A;Flush;C=0;O=300\x1b\\";

constexpr int EXIT_AUDIO_WAIT_MS = 1500;
constexpr int EXIT_MOUSE_WAIT_MS = 300;

// The colours that cycle on the story map, in the order they take entries of
// the wheel (red, brown, green, cyan, blue, magenta in PC numbers).
constexpr int PALETTE_CYCLED[6] = {4, 6, 2, 3, 1, 5};
constexpr int WHEEL_SIZE = 12;
constexpr const char* PALETTE_WHEEL[WHEEL_SIZE] = {
    "ff/30/30", "ff/70/20", "ff/b0/20", "ff/e8/40", "b0/f0/30", "40/e0/50",
    "30/e0/c0", "40/c0/ff", "50/80/ff", "80/60/ff", "c0/50/ff", "ff/40/b0",
};

bool g_mouse_on = false;
bool g_mouse_any_motion = false;
bool g_ice_active = false;
bool g_palette_changed = false;

void mouse_off() {
  term_send_string(MOUSE_OFF);
  g_mouse_on = false;
  g_mouse_any_motion = false;
}

}  // namespace

void extras_start() {
  extras_set_active(true);
  g_mouse_on = false;
  g_mouse_any_motion = false;
  apply_mouse_preference();
  term_caps_derive();
  if (term_replies().is_cterm) {
    g_ice_active = true;
    term_send_string(ICE_ON);
    screen_set_ice(true);
    if (term_caps().sync_capable) screen_set_sync_output(true);
  }
  if (term_caps().synth_audio) audio_setup();
}

void extras_stop() {
  if (!extras_is_active()) return;
  const bool mouse_was_on = g_mouse_on;
  if (g_mouse_on) mouse_off();
  if (g_ice_active) term_send_string(ICE_OFF);
  // The reset is harmless, so every terminal that allows palette changes
  // gets it, whether or not a scene of this session changed a colour.
  if (g_palette_changed || term_caps().palette_allowed) {
    term_send_string(PALETTE_RESET);
    g_palette_changed = false;
  }
  if (audio_current_song() != SONG_NONE && term_caps().midi) {
    term_send_string(MUSIC_STOP_AT_EXIT);
    audio_forget_song();
    drain_input(EXIT_AUDIO_WAIT_MS, true);
  } else {
    audio_forget_song();
    // Reports of a pointer still moving, and the answer to a position request
    // the kit sent, are on their way; they must not reach the BBS's prompt
    // after the door has left.
    if (kit_position_request_outstanding())
      drain_input(EXIT_AUDIO_WAIT_MS, false);
    else if (mouse_was_on)
      drain_input(EXIT_MOUSE_WAIT_MS, false);
  }
  extras_set_active(false);
  g_ice_active = false;
  g_mouse_on = false;
  g_mouse_any_motion = false;
  screen_set_ice(false);
  screen_set_sync_output(false);
}

void apply_mouse_preference() {
  if (!extras_is_active()) return;
  if (g_mouse_on && !extras_pref_mouse()) {
    mouse_off();
  } else if (!g_mouse_on && extras_pref_mouse() && term_replies().da_seen) {
    g_mouse_any_motion = term_replies().is_cterm;
    term_send_string(g_mouse_any_motion ? MOUSE_ANY_MOTION_ON : MOUSE_BUTTONS_ON);
    g_mouse_on = true;
  }
  if (!extras_pref_music() && audio_current_song() != SONG_NONE && term_caps().midi) {
    audio_forget_song();
    term_send_string(MUSIC_STOP);
  }
}

bool mouse_reporting_on() { return g_mouse_on; }
bool ice_is_active() { return g_ice_active; }
bool palette_is_allowed() { return term_caps().palette_allowed; }

void palette_shift(int step) {
  if (!extras_is_active() || !term_caps().palette_allowed) return;
  const int turn = (step % WHEEL_SIZE + WHEEL_SIZE) % WHEEL_SIZE;
  // "\e]4" + six ";n;rgb:rr/gg/bb" + "\e\\" fits easily.
  char osc[160];
  int n = snprintf(osc, sizeof osc, "\x1b]4");
  for (int k = 0; k < 6; k++) {
    const int entry = (WHEEL_SIZE - turn + 2 * k) % WHEEL_SIZE;
    n += snprintf(osc + n, sizeof osc - (size_t)n, ";%d;rgb:%s", PALETTE_CYCLED[k],
                  PALETTE_WHEEL[entry]);
  }
  snprintf(osc + n, sizeof osc - (size_t)n, "\x1b\\");
  term_send_string(osc);
  g_palette_changed = true;
}

void palette_reset() {
  if (!g_palette_changed) return;
  term_send_string(PALETTE_RESET);
  g_palette_changed = false;
}
