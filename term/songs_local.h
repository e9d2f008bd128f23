// The songs' notation and its translation into standard MIDI files, shared
// by the song tables (songs.cpp) and the builder (song_midi.cpp).
//
// DESIGN
// A song is four parts written as text, one bar per line, so a note can be
// changed where it is read. Every song has the same shape: 16 bars of 4/4 at
// 96 ticks per quarter note (6144 ticks), and the builder refuses a part
// whose bars do not add up exactly, because a song that is a tick too short
// or too long stumbles every time it loops.
//
// Melodic parts: tokens separated by spaces, every bar ended by "|". A token is a pitch
// (or several joined by "+", a chord) or "r" for a rest, then ":" and a
// length: w h q e s (whole, half, quarter, eighth, sixteenth), "." after it
// for a dotted length. A pitch is a letter A-G, "#" or "b", and the octave
// (C4 is middle C, MIDI 60). "^" after the length accents the note, "_"
// plays it softly. Example: "E5:q. F5:e G5:h |".
//
// Drum parts: a list of pattern names, one bar each ("A+C" lays pattern C
// over pattern A). A pattern is rows of an instrument letter and sixteen
// steps: "." silent, "x" a hit, "X" an accented hit, "o" a ghost note.
// Instruments: K kick, S snare, H closed hi-hat, O open hi-hat, C crash,
// R ride, T high tom, M mid tom, L low tom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SONG_TICKS_PER_QUARTER = 96;
constexpr int SONG_TICKS_PER_BAR = 4 * SONG_TICKS_PER_QUARTER;
constexpr int SONG_BARS = 16;
constexpr int SONG_TICKS = SONG_BARS * SONG_TICKS_PER_BAR;  // 6144
constexpr int SONG_PARTS = 4;
constexpr int SONG_DRUM_CHANNEL = 9;

struct DrumPattern {
  const char* name;
  const char* rows;  // "K x...x... S ....x..." (16 steps a row)
};

// One music track.
struct SongPart {
  const char* name;       // the track's name in the file
  int channel;            // 0-15; SONG_DRUM_CHANNEL for drums
  int program;            // General MIDI program from 0 (unused for drums)
  int volume;             // controller 7
  int pan;                // controller 10 (64 centre)
  int reverb;             // controller 91
  int velocity;           // a plain note's velocity
  int gate;               // how much of its length a note sounds, in percent
  const char* notes;      // melodic notation, or the drum bar list
  const DrumPattern* patterns;  // drum parts only
  int pattern_count;
};

struct SongDef {
  const char* file_name;
  int tempo_us;  // microseconds per quarter note
  SongPart parts[SONG_PARTS];
};

struct SongNote {
  int tick;
  int length;
  int note;
  int velocity;
};

// A part's notes. False on a fault (an unknown token, a pitch out of range,
// a bar that is not exactly one bar long, not 16 bars); `bad_bar` (when not
// null) then names the bar, counted from 1.
bool song_parse_part(const SongPart& part, std::vector<SongNote>& out, int* bad_bar);

// The whole file: format 1, six tracks (tempo, the four parts, an empty
// track), every track ending at SONG_TICKS. False when a part does not parse.
bool song_build_midi(const SongDef& song, std::vector<uint8_t>& out);

// The three songs, by song number - 1.
extern const SongDef song_table[3];
