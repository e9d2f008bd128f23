// The three songs of the game as note tables, and their MIDI files built
// from them once, the first time a song is asked for.
//
// Each song is 16 bars of 4/4 and loops: its last bar leads back into its
// first. The chord of every bar is noted beside it.
//   1 "Glintlight" (title, map): calm, C major, 92 bpm. Celesta melody in
//     dotted and syncopated rhythms that climbs in the second half, harp
//     figures that change shape bar by bar, string pads, acoustic bass.
//     C Am F G | C Am Dm-G C | F G Em Am | F G Em-Am Dm-G.
//   2 "Shards Fly" (battles, Daily Glint): driving, A minor, 132 bpm. Square
//     lead on top of the mix that breaks into runs as the drums build, a
//     synth bass whose figure moves with the harmony, brass stabs, rock
//     drums. Am F C G | Am F C E | F G Em Am | F G Dm E.
//   3 "The Hueless Court" (boss battles): dark, D minor, 120 bpm. Organ
//     melody, choir, a low pizzicato string ostinato (a plucked attack keeps
//     the eighths apart), half-time drums that double up in the second half.
//     Dm Bb Gm A | Dm Bb Gm-A Dm | Gm Dm Bb A | Gm Eb Dm A.
// Levels are set so the melody carries each song (scripts/song_loudness.py
// measures every part).
#include "extras.h"
#include "songs_local.h"

namespace {

// --- 1: title and map ------------------------------------------------------

constexpr const char* TITLE_MELODY =
    "E5:e. F5:s G5:e E5:q C6:q. |"        // 1  C
    "A5:e G5:q E5:q D5:q E5:e |"          // 2  Am
    "F5:e. E5:s D5:e C5:q A4:q. |"        // 3  F
    "B4:e D5:q G5:q. F5:e D5:e |"         // 4  G
    "E5:e. F5:s G5:e A5:q G5:q. |"        // 5  C
    "C6:e^ B5:q A5:q E5:q G5:e |"         // 6  Am
    "F5:e A5:q D6:q B5:e. A5:s G5:e |"    // 7  Dm G
    "E5:e D5:e C5:h. |"                   // 8  C
    "r:e A5:e C6:e A5:e F6:q.^ E6:e |"    // 9  F: the second half climbs
    "D6:e. C6:s B5:e G5:q D6:q B5:e |"    // 10 G
    "G5:e B5:q E6:q D6:q B5:e |"          // 11 Em
    "A5:e C6:q E6:q. D6:e C6:e |"         // 12 Am
    "F5:e A5:e C6:e F6:q E6:e. D6:s C6:e |"     // 13 F
    "B5:e. C6:s D6:e G6:q^ F6:e D6:e B5:e |"    // 14 G
    "E6:e D6:q B5:q C6:e. B5:s A5:e |"          // 15 Em Am
    "F5:e A5:e D6:e C6:e B5:e. A5:s G5:e F5:e |";  // 16 Dm G, F falling home to E  // 16 Dm G, F falling home to E            // 16 Dm G

constexpr const char* TITLE_HARP =
    "C3:e G3:e C4:e E4:e G4:e E4:e C4:e G3:e |"        // 1  C, up and down
    "A2:e E3:e A3:e E3:e C4:e A3:e E4:e C4:e |"        // 2  Am, zigzag
    "F2:q A3:e C4:e F4:q C4:e A3:e |"                  // 3  F, a root and a turn
    "G2:e D3:e G3:e B3:e D4:s G4:s B4:s D5:s B4:e G4:e |"  // 4  G, a run up
    "C3:e E3:e G3:e C4:e E4:e G4:e C5:q |"             // 5  C, straight up
    "A2:e C3:e E3:e A3:e C4:e E4:e A4:e E4:e |"        // 6  Am
    "D3:e F3:e A3:e D4:e G2:e B2:e D3:e G3:e |"        // 7  Dm G
    "C3:e G3:e E4:e G3:e C4:h |"                       // 8  C
    "F2:e C3:e A3:e C3:e F3:e C4:e A4:e C4:e |"        // 9  F, broken
    "G2:e D3:e B3:e D3:e G3:e D4:e B4:e D4:e |"        // 10 G
    "E3:s G3:s B3:s E4:s G4:e B4:e E4:q B3:q |"        // 11 Em, a flourish
    "A2:e E3:e C4:e E3:e A3:e E4:e C5:e E4:e |"        // 12 Am
    "F3:e A3:e C4:e F4:e A4:e C5:e F5:q |"             // 13 F
    "G3:e B3:e D4:e G4:e B4:e D5:e G5:q |"             // 14 G
    "E3:e B3:e G4:e B3:e A2:e E3:e C4:e E4:e |"        // 15 Em Am
    "D3:e A3:e F4:e A3:e G2:s B2:s D3:s G3:s B3:e D4:e |";  // 16 Dm G // 16 Dm G7

constexpr const char* TITLE_STRINGS =
    "G3+C4+E4:w |"                // 1  C
    "A3+C4+E4:w |"                // 2  Am
    "A3+C4+F4:w |"                // 3  F
    "G3+B3+D4:w |"                // 4  G
    "G3+C4+E4:w |"                // 5  C
    "A3+C4+E4:w |"                // 6  Am
    "A3+D4+F4:h G3+B3+D4:h |"     // 7  Dm G
    "G3+C4+E4:w |"                // 8  C
    "A3+C4+F4:w |"                // 9  F
    "B3+D4+G4:w |"                // 10 G
    "B3+E4+G4:w |"                // 11 Em
    "C4+E4+A4:w |"                // 12 Am
    "C4+F4+A4:w |"                // 13 F
    "B3+D4+G4:w |"                // 14 G
    "B3+E4+G4:h C4+E4+A4:h |"     // 15 Em Am
    "A3+D4+F4:h G3+B3+D4:h |";    // 16 Dm G

constexpr const char* TITLE_BASS =
    "C2:h G2:q E2:q |"   // 1  C
    "A1:h E2:q C2:q |"   // 2  Am
    "F1:h C2:q A1:q |"   // 3  F
    "G1:h D2:q B1:q |"   // 4  G
    "C2:h G2:q E2:q |"   // 5  C
    "A1:h E2:q A1:q |"   // 6  Am
    "D2:h G1:h |"        // 7  Dm G
    "C2:h D2:q E2:q |"   // 8  C, walking up to F
    "F2:h C2:q A1:q |"   // 9  F
    "G1:h B1:q D2:q |"   // 10 G
    "E2:h B1:q G1:q |"   // 11 Em
    "A1:h C2:q E2:q |"   // 12 Am
    "F2:h C2:q A1:q |"   // 13 F
    "G1:h D2:q B1:q |"   // 14 G
    "E2:h A1:h |"        // 15 Em Am
    "D2:h G1:q B1:q |";  // 16 Dm G, B leading home to C

// --- 2: battle ---------------------------------------------------------------

constexpr const char* BATTLE_LEAD =
    "E5:e^ E5:e A5:q G5:e E5:e D5:q |"              // 1  Am
    "C5:q. D5:e C5:e A4:e F4:q |"                   // 2  F
    "G4:e C5:e E5:e G5:e r:e G5:e E5:q |"           // 3  C
    "D5:q. B4:e G4:e A4:e B4:e D5:e |"              // 4  G
    "E5:e^ E5:e A5:q B5:e A5:e G5:q |"              // 5  Am
    "C6:q. A5:e F5:e A5:e C6:q |"                   // 6  F
    "G5:e E5:e C5:e E5:e G5:q. E5:e |"              // 7  C
    "D5:e C5:e B4:e G#4:e E4:q B4:q |"              // 8  E
    "A5:e^ C6:e A5:e F5:e C5:s D5:s F5:s A5:s C6:q |"   // 9  F: the second half runs
    "B5:e^ D6:e B5:e G5:e D5:s G5:s B5:s D6:s B5:q |"   // 10 G
    "G5:e B5:e E6:q^ D6:e B5:e G5:e B5:e |"             // 11 Em
    "A5:e C6:e E6:e C6:e A5:e E5:e C5:e E5:e |"         // 12 Am
    "F5:s G5:s A5:s C6:s F6:q^ E6:e C6:e A5:q |"        // 13 F
    "G5:s A5:s B5:s D6:s G6:q^ F6:e D6:e B5:q |"        // 14 G
    "A5:e F5:e D5:e F5:e A5:e D6:e C6:e A5:e |"         // 15 Dm
    "B5:e G#5:e E5:e G#5:e B5:e^ D6:e C6:e B5:e |";     // 16 E           // 16 E

constexpr const char* BATTLE_BASS =
    "A1:e^ A1:e A2:e A1:e C2:e A1:e E2:e G2:e |"          // 1  Am
    "F1:e^ F1:e F2:e F1:e A1:e C2:e F2:e E2:e |"          // 2  F
    "C2:e^ C2:e G2:e C2:e E2:e C2:e G1:e B1:e |"          // 3  C
    "G1:q^ G2:e G1:e D2:e G1:e F2:e D2:e |"               // 4  G
    "A1:e^ A1:e A2:e A1:e r:e A1:e G1:e A1:e |"           // 5  Am
    "F1:e^ F2:e C2:e F1:e F1:e A1:e C2:e A1:e |"          // 6  F
    "C2:e^ E2:e G2:e C3:e G2:e E2:e C2:e G1:e |"          // 7  C
    "E1:e^ E1:e E2:e E1:e E2:e D2:e B1:e G#1:e |"         // 8  E, down to the leading tone
    "F1:e.^ F1:s F2:e F1:e C2:e F1:e A1:e C2:e |"         // 9  F
    "G1:e.^ G1:s G2:e G1:e D2:e G1:e B1:e D2:e |"         // 10 G
    "E1:e^ E2:e B1:e E2:e G1:e E2:e B1:e D2:e |"          // 11 Em
    "A1:e^ A2:e E2:e A2:e C2:e A2:e G1:e E1:e |"          // 12 Am
    "F1:s^ F1:s F2:e F1:e F2:e C2:s C2:s C3:e C2:e A1:e |"   // 13 F
    "G1:s^ G1:s G2:e G1:e G2:e D2:s D2:s D3:e D2:e B1:e |"   // 14 G
    "D2:e^ D3:e A2:e D3:e F2:e D3:e A2:e C3:e |"          // 15 Dm
    "E1:e^ E2:e B1:e E2:e G#1:e B1:e D2:e E2:e |";        // 16 E // 16 E

// Stabs on 1, the "and" of 2 and 4 in the first half; long chords in the
// second, with the stabs back for the last two bars.
constexpr const char* BATTLE_BRASS =
    "A3+C4+E4:q.^ A3+C4+E4:q. A3+C4+E4:q |"      // 1  Am
    "A3+C4+F4:q.^ A3+C4+F4:q. A3+C4+F4:q |"      // 2  F
    "G3+C4+E4:q.^ G3+C4+E4:q. G3+C4+E4:q |"      // 3  C
    "G3+B3+D4:q.^ G3+B3+D4:q. G3+B3+D4:q |"      // 4  G
    "A3+C4+E4:q.^ A3+C4+E4:q. A3+C4+E4:q |"      // 5  Am
    "A3+C4+F4:q.^ A3+C4+F4:q. A3+C4+F4:q |"      // 6  F
    "G3+C4+E4:q.^ G3+C4+E4:q. G3+C4+E4:q |"      // 7  C
    "G#3+B3+E4:q.^ G#3+B3+E4:q. G#3+B3+E4:q |"   // 8  E
    "A3+C4+F4:h A3+C4+F4:h |"                    // 9  F
    "G3+B3+D4:h G3+B3+D4:h |"                    // 10 G
    "G3+B3+E4:h G3+B3+E4:h |"                    // 11 Em
    "A3+C4+E4:h A3+C4+E4:h |"                    // 12 Am
    "A3+C4+F4:h A3+C4+F4:h |"                    // 13 F
    "G3+B3+D4:h G3+B3+D4:h |"                    // 14 G
    "A3+D4+F4:q.^ A3+D4+F4:q. A3+D4+F4:q |"      // 15 Dm
    "G#3+B3+E4:q.^ G#3+B3+E4:q. G#3+B3+E4:q |";  // 16 E

constexpr DrumPattern BATTLE_DRUM_PATTERNS[] = {
    {"crash", "C X..............."},
    {"rock", "K x.....x.x.x..... S ....X.......X... H x.x.x.x.x.x.x.x."},
    {"fill", "K x.....x.x....... S ....X.......xxXX H x.x.x.x.x.x....."},
    {"drive", "K x...x...x...x... S ....X.......X... R x.x.x.x.x.x.x.x."},
    {"drive-fill", "K x...x...x....... S ....X...oxoxXXXX R x.x.x.x.x......."},
};
constexpr const char* BATTLE_DRUMS =
    "rock+crash rock rock fill | rock rock rock fill |"
    "drive+crash drive drive drive-fill | drive drive drive drive-fill |";

// --- 3: boss -----------------------------------------------------------------

constexpr const char* BOSS_ORGAN =
    "D5:q.^ E5:e F5:q E5:e D5:e |"   // 1  Dm
    "D5:q. C5:e Bb4:q F4:q |"        // 2  Bb
    "G4:e A4:e Bb4:q D5:q G5:q |"    // 3  Gm
    "E5:q.^ D5:e C#5:h |"            // 4  A
    "D5:q.^ E5:e F5:q E5:e D5:e |"   // 5  Dm
    "F5:q. G5:e F5:q D5:q |"         // 6  Bb
    "G5:q Bb5:q A5:q. G5:e |"        // 7  Gm A
    "F5:q E5:q D5:h |"               // 8  Dm
    "Bb5:h^ A5:q G5:q |"             // 9  Gm
    "A5:e G5:e F5:e E5:e F5:q D5:q |"   // 10 Dm
    "F5:q. G5:e F5:e D5:e Bb4:q |"   // 11 Bb
    "A4:q C#5:q E5:q G5:q^ |"        // 12 A7
    "Bb5:q. A5:e G5:q D5:q |"        // 13 Gm
    "Eb5:q.^ D5:e Eb5:q G5:q |"      // 14 Eb
    "F5:q E5:e D5:e A5:q. G5:e |"    // 15 Dm
    "G5:q F5:q E5:q C#5:q |";        // 16 A7, C# leading home to D

constexpr const char* BOSS_CHOIR =
    "A3+D4+F4:w |"                // 1  Dm
    "Bb3+D4+F4:w |"               // 2  Bb
    "Bb3+D4+G4:w |"               // 3  Gm
    "A3+C#4+E4:w |"               // 4  A
    "A3+D4+F4:w |"                // 5  Dm
    "Bb3+D4+F4:w |"               // 6  Bb
    "Bb3+D4+G4:h A3+C#4+E4:h |"   // 7  Gm A
    "A3+D4+F4:w |"                // 8  Dm
    "Bb3+D4+G4:w |"               // 9  Gm
    "A3+D4+F4:w |"                // 10 Dm
    "Bb3+D4+F4:w |"               // 11 Bb
    "A3+C#4+E4:w |"               // 12 A
    "Bb3+D4+G4:w |"               // 13 Gm
    "Bb3+Eb4+G4:w |"              // 14 Eb
    "A3+D4+F4:w |"                // 15 Dm
    "A3+C#4+E4:w |";              // 16 A

constexpr const char* BOSS_STRINGS =
    "D2:e^ D2:e D3:e D2:e A2:e D2:e D3:e A2:e |"         // 1  Dm
    "Bb1:e^ Bb1:e Bb2:e Bb1:e F2:e Bb1:e Bb2:e F2:e |"   // 2  Bb
    "G1:e^ G1:e G2:e G1:e D2:e G1:e G2:e D2:e |"         // 3  Gm
    "A1:e^ A1:e A2:e A1:e E2:e A1:e A2:e C#2:e |"        // 4  A
    "D2:e^ D2:e D3:e D2:e A2:e D2:e D3:e A2:e |"         // 5  Dm
    "Bb1:e^ Bb1:e Bb2:e Bb1:e F2:e Bb1:e Bb2:e F2:e |"   // 6  Bb
    "G1:e^ G2:e D2:e G2:e A1:e^ A2:e E2:e C#2:e |"       // 7  Gm A
    "D2:e^ D2:e D3:e D2:e A2:e D2:e D3:e A2:e |"         // 8  Dm
    "G1:e^ G1:e G2:e G1:e D2:e G1:e G2:e D2:e |"         // 9  Gm
    "D2:e^ D2:e D3:e D2:e A2:e D2:e D3:e A2:e |"         // 10 Dm
    "Bb1:e^ Bb1:e Bb2:e Bb1:e F2:e Bb1:e Bb2:e F2:e |"   // 11 Bb
    "A1:e^ A1:e A2:e A1:e E2:e A1:e A2:e E2:e |"         // 12 A
    "G1:e^ G1:e G2:e G1:e D2:e G1:e G2:e D2:e |"         // 13 Gm
    "Eb2:e^ Eb2:e Eb3:e Eb2:e Bb2:e Eb2:e Eb3:e Bb2:e |" // 14 Eb
    "D2:e^ D2:e D3:e D2:e A2:e D2:e D3:e A2:e |"         // 15 Dm
    "A1:e^ A1:e A2:e A1:e E2:e A1:e A2:e C#2:e |";       // 16 A

constexpr DrumPattern BOSS_DRUM_PATTERNS[] = {
    {"crash", "C X..............."},
    {"half", "K x..x......x..... S ........X....... H x.x.x.x.x.x.x.x."},
    {"toms", "K x..x......x..... S ........X....... M ............xx.. L ..............xX"},
    {"double", "K x.x.x.x.x.x.x.x. S ....X.......X... R x...x...x...x..."},
    {"double-fill", "K x.x.x.x.x.x.x.x. S ....X.....xxXXXX R x...x...x......."},
};
constexpr const char* BOSS_DRUMS =
    "half+crash half half toms | half+crash half half toms |"
    "double+crash double double double-fill | double+crash double double double-fill |";

template <size_t N>
constexpr int count_of(const DrumPattern (&)[N]) {
  return (int)N;
}

}  // namespace

// name, tempo; per part: track name, channel, program, volume, pan, reverb,
// velocity, gate %, notes (and the drum patterns).
const SongDef song_table[3] = {
    {"kglint-title1.mid", 652173,  // 92 bpm
     {{"Celesta", 0, 8, 108, 64, 50, 92, 95, TITLE_MELODY, nullptr, 0},
      {"Harp", 1, 46, 84, 40, 50, 62, 100, TITLE_HARP, nullptr, 0},
      {"Strings", 2, 48, 92, 88, 60, 62, 100, TITLE_STRINGS, nullptr, 0},
      {"Bass", 3, 32, 100, 64, 30, 88, 90, TITLE_BASS, nullptr, 0}}},
    {"kglint-battle1.mid", 454545,  // 132 bpm
     {{"Lead", 0, 80, 112, 64, 30, 104, 90, BATTLE_LEAD, nullptr, 0},
      {"Bass", 1, 38, 96, 64, 10, 90, 80, BATTLE_BASS, nullptr, 0},
      {"Brass", 2, 61, 72, 84, 40, 80, 70, BATTLE_BRASS, nullptr, 0},
      {"Drums", SONG_DRUM_CHANNEL, 0, 84, 64, 30, 88, 50, BATTLE_DRUMS, BATTLE_DRUM_PATTERNS,
       count_of(BATTLE_DRUM_PATTERNS)}}},
    {"kglint-boss1.mid", 500000,  // 120 bpm
     {{"Organ", 0, 19, 100, 64, 50, 96, 95, BOSS_ORGAN, nullptr, 0},
      {"Choir", 1, 52, 112, 44, 60, 92, 100, BOSS_CHOIR, nullptr, 0},
      {"Strings", 2, 45, 62, 84, 40, 96, 85, BOSS_STRINGS, nullptr, 0},
      {"Drums", SONG_DRUM_CHANNEL, 0, 96, 64, 40, 90, 50, BOSS_DRUMS, BOSS_DRUM_PATTERNS,
       count_of(BOSS_DRUM_PATTERNS)}}},
};

const char* song_name(int song) {
  if (song < SONG_TITLE || song > SONG_BOSS_MUSIC) return nullptr;
  return song_table[song - 1].file_name;
}

const uint8_t* song_file(int song, size_t* size) {
  // Built on first use and kept for the session (main thread only).
  static std::vector<uint8_t> files[3];
  static bool built[3] = {false, false, false};
  if (size) *size = 0;
  if (song < SONG_TITLE || song > SONG_BOSS_MUSIC) return nullptr;
  const int i = song - 1;
  if (!built[i]) {
    song_build_midi(song_table[i], files[i]);
    built[i] = true;
  }
  if (files[i].empty()) return nullptr;
  if (size) *size = files[i].size();
  return files[i].data();
}
