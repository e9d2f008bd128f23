// Test double for the sound engine's song state and slot set-up (the real
// ones live with the sound code): lets the extras' tests play "a song is
// current" and count the set-ups without any sound being built.
#pragma once

struct AudioDouble {
  static int song;          // what audio_current_song() answers
  static int setup_calls;   // how often audio_setup() ran
  static void reset() {
    song = 0;
    setup_calls = 0;
  }
};
