// The terminal extras: what the caller's terminal can do beyond plain ANSI
// (asked once at the start of a session), and the extras switched on from
// that answer: mouse reporting, iCE colours, synchronized output, palette
// cycling, synthesised sound effects and jingles, ANSI music and MIDI songs.
//
// DESIGN
// Every extra is optional: a terminal that never answers gets none of them
// and not one byte of their control strings, and plays with the keyboard.
// Everything is sent raw through `term_send_string` (after whatever the cell
// buffer holds), so the order of screen output and control strings is kept.
// Every mode that `extras_start` (or the options screen) turns on is turned
// off again by `extras_stop`, which the before-exit hook runs on every way
// out (normal end, hang-up, time limit), so the caller's terminal is left as
// it was found. Sound never blocks the game: the terminal plays it while the
// game goes on. Main thread only.
//
// Files: probe.cpp (the queries and the capability flags), extras.cpp (start,
// stop, mouse, iCE, palette), sound.cpp (effects, jingles, songs, the music
// service), songs.cpp (the three songs as note tables and their MIDI bytes),
// extras_state.cpp (the state they share).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Capabilities

// What the terminal can do, derived from its answers (all false until then).
struct TermCaps {
  bool ice_capable = false;
  bool palette_allowed = false;
  bool sync_capable = false;
  bool synth_audio = false;
  bool ansi_music = false;
  bool midi = false;
};

// Sends the device-attributes query (and the CTerm queries when the terminal
// is CTerm) and waits for the answers; a silent terminal costs 1.5 s.
void term_probe();
// Fills the capability flags from the recorded answers (input.h's
// TermReplies).
void term_caps_derive();
const TermCaps& term_caps();
// Replaces the flags (term_caps_derive stores through this; tests use it to
// play a terminal without a probe).
void term_caps_set(const TermCaps& caps);
// The line shown after "Your terminal:" on the options screen (at most 89
// characters) into out; returns out.
const char* term_description(char* out, size_t cap);

// ---------------------------------------------------------------------------
// Preferences (the player's mouse, sound effects and music switches); all on
// until a record is copied in.

void extras_set_preferences(bool mouse, bool sound, bool music);
bool extras_pref_mouse();
bool extras_pref_sound();
bool extras_pref_music();

// ---------------------------------------------------------------------------
// Start and stop, mouse, iCE colours, palette

void extras_start();
void extras_stop();
bool extras_is_active();
// Sets the active flag alone (extras_start/extras_stop do it; tests use it to
// exercise the sound calls without the start-up strings).
void extras_set_active(bool on);
// After a change of the mouse or music preference.
void apply_mouse_preference();
bool mouse_reporting_on();
bool ice_is_active();
bool palette_is_allowed();
// The story map's colour cycle: step 0, 1, 2, ... moves the six colours one
// entry of the wheel back each step. palette_reset undoes it (once).
void palette_shift(int step);
void palette_reset();

// ---------------------------------------------------------------------------
// Sound and music

enum SongId : int { SONG_NONE = 0, SONG_TITLE = 1, SONG_BATTLE_MUSIC = 2, SONG_BOSS_MUSIC = 3 };

// Defines the synthesised sound slots (once per session, by extras_start).
void audio_setup();
// Effect 0-12; pitch 0-7 matters for effect 2 (the match) only.
void play_effect(int effect, int pitch);
void play_jingle(bool victory);
// Song 1-3; 0 stops the music.
void play_song(int song);
// After every input wait: loops the current song when channel 0 runs empty.
void music_service();
// The song playing (0 none). audio_forget_song sets it to none without
// sending anything (the caller sends its own flush).
int audio_current_song();
void audio_forget_song();
// Forgets the session's sound state (uploads, counters, current song): the
// start of a new session, and tests.
void audio_reset_session();

// The three songs as standard MIDI files, built from their note tables.
// song 1-3; null for any other number.
const char* song_name(int song);
const uint8_t* song_file(int song, size_t* size);
