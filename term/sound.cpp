// Sound effects, jingles and songs through SyncTERM's audio extension, and
// the music service that keeps the current song looping.
//
// DESIGN
// Effects are synthesised sounds defined once per session in fixed slots;
// each play copies its source slot to a fresh copy slot (64 of them, used in
// turn) and queues the copy on one of eight channels in turn, so up to eight
// effects overlap without cutting each other off. Jingles take channel 10,
// where their notes queue one after the other. Songs play on channel 0: a
// song's MIDI file is uploaded into the terminal's cache at most once per
// session (it is the one large string the extras ever send) and from then on
// only queued by name. After queueing we ask the terminal to report channel
// 0; when it reports the channel empty the song is queued again, which is how
// a song loops for as long as it is current. Nothing here waits for the
// terminal, and nothing is sent unless the extras are active, the terminal
// can play it and the player wants it.
//
// On a line that is slow (declared or measured), or whose speed the
// terminal's answers have not shown yet, the screen goes first: the slot
// definitions go out one per service step while the line is free, and a
// song's upload once the line is free and the caller has left the keys alone
// for a while, and only when the line carries it in a moment, so neither goes
// out ahead of a screen or a key's answer (the song then starts late, or not
// at all on a line too slow for it; effects are silent until their slots
// exist).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "extras.h"
#include "input.h"
#include "kit.h"
#include "screen.h"

namespace {

// One synthesised sound: a slot, its wave and pitch, how long it lasts and
// the volume it is played at.
struct SynthSound {
  int slot;
  const char* wave;
  int hz;
  int ms;
  int volume;
};

// The effects, by effect number (slot = effect + 1).
constexpr SynthSound EFFECTS[] = {
    {1, "SINE_SAW", 330, 45, 35},         // 0 swap, message sent
    {2, "SQ", 110, 140, 30},              // 1 refused
    {3, "SINE_HARM", 784, 110, 45},       // 2 match (played from the pitch slots)
    {4, "SINE_SAW_HARM", 1047, 220, 45},  // 3 special gem formed, upgrade bought
    {5, "SINE_SAW_CHORD", 147, 260, 60},  // 4 special gem fired, Glint Burst
    {6, "SINE_SAW_CHORD", 196, 180, 55},  // 5 enemy hit
    {7, "SQ", 82, 260, 45},               // 6 player hurt
    {8, "SIN", 660, 160, 40},             // 7 shield
    {9, "SINE_HARM", 523, 220, 40},       // 8 heal
    {10, "SINE_SAW_HARM", 440, 320, 50},  // 9 spell
    {11, "SIN", 1319, 25, 25},            // 10 pick or confirm
    {12, "SINE_HARM", 523, 160, 45},      // 11
    {13, "SINE_SAW", 196, 400, 45},       // 12
};
constexpr int EFFECT_COUNT = sizeof EFFECTS / sizeof EFFECTS[0];

// The match rises in pitch with every cascade step: eight slots, a major
// pentatonic scale from G5 up to C7.
constexpr int EFFECT_MATCH = 2;
constexpr int MATCH_PITCH_COUNT = 8;
constexpr SynthSound MATCH_PITCHES[MATCH_PITCH_COUNT] = {
    {60, "SINE_HARM", 784, 120, 45},  {61, "SINE_HARM", 880, 120, 45},
    {62, "SINE_HARM", 1047, 120, 45}, {63, "SINE_HARM", 1175, 120, 45},
    {64, "SINE_HARM", 1319, 120, 45}, {65, "SINE_HARM", 1568, 120, 45},
    {66, "SINE_HARM", 1760, 120, 45}, {67, "SINE_HARM", 2093, 120, 45},
};

constexpr int COPY_SLOT_FIRST = 100;
constexpr int COPY_SLOT_COUNT = 64;
constexpr int EFFECT_CHANNEL_FIRST = 2;
constexpr int EFFECT_CHANNEL_COUNT = 8;

// Jingles: a rising arpeggio for a victory, a falling one for a defeat; the
// ANSI music tunes are the same ideas for terminals without the synthesiser.
constexpr SynthSound VICTORY_NOTES[] = {
    {170, "SINE_HARM", 523, 130, 45}, {171, "SINE_HARM", 659, 130, 45},
    {172, "SINE_HARM", 784, 130, 45}, {173, "SINE_HARM", 1047, 130, 45},
    {174, "SINE_HARM", 1319, 520, 45},
};
constexpr SynthSound DEFEAT_NOTES[] = {
    {170, "SINE_SAW", 392, 230, 40}, {171, "SINE_SAW", 330, 230, 40},
    {172, "SINE_SAW", 262, 230, 40}, {173, "SINE_SAW", 196, 230, 40},
};
constexpr const char* VICTORY_TUNE = "T180L16O4CEG>C8.<G>C2";
constexpr const char* DEFEAT_TUNE = "T120L8O3GE-C<G2";

constexpr const char* SONG_STOP = "\x1b_SyncTERM:A;Flush;C=0;O=400\x1b\\";

// Channel 0 reported as "ran empty".
constexpr int SONG_CHANNEL = 0;

constexpr int SLOT_DEFINITIONS = EFFECT_COUNT + MATCH_PITCH_COUNT;
// On a slow line an upload waits until the caller has pressed no key for
// this long (a player reading the screen, not one in the middle of moves),
// and goes only if the line carries it within UPLOAD_LINE_MAX_MS: once begun
// an upload cannot be interrupted, and a key pressed just then must not wait
// for seconds of music behind it. (At 2400 and 9600 bps no song is that
// short, so those lines play the effects and jingles but no songs.)
constexpr uint64_t UPLOAD_AFTER_QUIET_MS = 5000;
constexpr uint64_t UPLOAD_LINE_MAX_MS = 1500;

struct AudioState {
  int current_song = SONG_NONE;
  int slots_defined = SLOT_DEFINITIONS;  // the set-up sent so far
  int pending_song = SONG_NONE;          // current, its upload waiting for a free line
  bool uploaded[4] = {false, false, false, false};
  unsigned effect_counter = 0;
  unsigned channel_counter = 0;
  int last_audio_count = 0;
};
AudioState g_audio;

void send_define(std::string& out, const SynthSound& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "\x1b_SyncTERM:A;Synth;S=%d;W=%s;F=%d;T=%d\x1b\\", s.slot, s.wave,
                s.hz, s.ms);
  out += buf;
}

bool valid_song(int song) { return song >= SONG_TITLE && song <= SONG_BOSS_MUSIC; }

const SynthSound& slot_definition(int i) {
  return i < EFFECT_COUNT ? EFFECTS[i] : MATCH_PITCHES[i - EFFECT_COUNT];
}

void base64_append(char* out, const uint8_t* data, size_t size) {
  static const char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 2 < size; i += 3) {
    uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
    *out++ = ALPHABET[v >> 18 & 63];
    *out++ = ALPHABET[v >> 12 & 63];
    *out++ = ALPHABET[v >> 6 & 63];
    *out++ = ALPHABET[v & 63];
  }
  if (i < size) {
    uint32_t v = (uint32_t)data[i] << 16 | (i + 1 < size ? (uint32_t)data[i + 1] << 8 : 0);
    *out++ = ALPHABET[v >> 18 & 63];
    *out++ = ALPHABET[v >> 12 & 63];
    *out++ = i + 1 < size ? ALPHABET[v >> 6 & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
}

// Stores the song's file in the terminal's cache under its name, in one
// string. False when the file or the memory for the string cannot be had.
bool upload_song(int song) {
  size_t size = 0;
  const uint8_t* file = song_file(song, &size);
  if (!file) return false;
  const char* name = song_name(song);
  static const char TAIL[] = "\x1b\\";
  char head[64];
  int head_len = std::snprintf(head, sizeof head, "\x1b_SyncTERM:C;S;%s;", name);
  size_t total = (size_t)head_len + (size + 2) / 3 * 4 + sizeof TAIL;
  std::unique_ptr<char[]> text(new (std::nothrow) char[total]);
  if (!text) return false;
  std::memcpy(text.get(), head, (size_t)head_len);
  base64_append(text.get() + head_len, file, size);
  std::strcat(text.get() + head_len, TAIL);
  term_send_string(text.get());
  return true;
}

// Plays song s on channel 0 (uploading it first if this session has not),
// and asks the terminal to tell us when the channel runs empty.
void queue_song(int song) {
  if (!g_audio.uploaded[song]) {
    if (!upload_song(song)) {
      g_audio.current_song = SONG_NONE;
      return;
    }
    g_audio.uploaded[song] = true;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "\x1b_SyncTERM:A;QueueMIDI;%s\x1b\\\x1b_SyncTERM:A;Update;C=0\x1b\\",
                song_name(song));
  term_send_string(buf);
}

// What waited for a free line: the rest of the slots (one a step while the
// line may be slow), then the pending song's upload.
void idle_budget_step() {
  if (g_audio.slots_defined >= SLOT_DEFINITIONS && g_audio.pending_song == SONG_NONE) return;
  if (!screen_line_free()) return;
  const bool maybe_slow = screen_line_maybe_slow();
  if (g_audio.slots_defined < SLOT_DEFINITIONS) {
    std::string out;
    do {
      send_define(out, slot_definition(g_audio.slots_defined++));
    } while (!maybe_slow && g_audio.slots_defined < SLOT_DEFINITIONS);
    term_send_string(out.c_str());
    return;
  }
  if (maybe_slow) {
    const uint32_t rate = kit_line_rate();
    if (!rate) return;  // the line's speed is not known yet
    size_t size = 0;
    if (!song_file(g_audio.pending_song, &size)) size = 0;
    if ((size + 2) / 3 * 4 * 1000 / rate > UPLOAD_LINE_MAX_MS) {
      g_audio.pending_song = SONG_NONE;  // too long for this line: no song
      return;
    }
    if (now_ms() - input_last_key_ms() < UPLOAD_AFTER_QUIET_MS) return;
  }
  const int song = g_audio.pending_song;
  g_audio.pending_song = SONG_NONE;
  if (song == g_audio.current_song && term_caps().midi && extras_pref_music()) queue_song(song);
}

}  // namespace

void audio_setup() {
  if (!extras_is_active() || !term_caps().synth_audio) return;
  g_audio.slots_defined = 0;
  if (screen_line_maybe_slow()) return;  // the music service sends them as the line allows
  std::string out;
  while (g_audio.slots_defined < SLOT_DEFINITIONS) send_define(out, slot_definition(g_audio.slots_defined++));
  term_send_string(out.c_str());
}

void play_effect(int effect, int pitch) {
  if (!extras_is_active() || !extras_pref_sound() || !term_caps().synth_audio) return;
  if (effect < 0 || effect >= EFFECT_COUNT) return;
  if (g_audio.slots_defined < SLOT_DEFINITIONS) return;  // its slot is not there yet
  const int copy = COPY_SLOT_FIRST + (int)(g_audio.effect_counter++ % COPY_SLOT_COUNT);
  const int channel = EFFECT_CHANNEL_FIRST + (int)(g_audio.channel_counter++ % EFFECT_CHANNEL_COUNT);
  const SynthSound* source = &EFFECTS[effect];
  if (effect == EFFECT_MATCH) {
    if (pitch < 0) pitch = 0;
    if (pitch >= MATCH_PITCH_COUNT) pitch = MATCH_PITCH_COUNT - 1;
    source = &MATCH_PITCHES[pitch];
  }
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "\x1b_SyncTERM:A;Copy;S=%d;D=%d\x1b\\\x1b_SyncTERM:A;Queue;C=%d;S=%d;I=3;O=25;V=%d\x1b\\",
                source->slot, copy, channel, copy, source->volume);
  term_send_string(buf);
}

void play_jingle(bool victory) {
  if (!extras_is_active() || !extras_pref_sound()) return;
  const TermCaps& caps = term_caps();
  if (caps.synth_audio) {
    const SynthSound* notes = victory ? VICTORY_NOTES : DEFEAT_NOTES;
    const int count = victory ? (int)(sizeof VICTORY_NOTES / sizeof VICTORY_NOTES[0])
                              : (int)(sizeof DEFEAT_NOTES / sizeof DEFEAT_NOTES[0]);
    std::string out;
    for (int i = 0; i < count; i++) {
      send_define(out, notes[i]);
      char buf[80];
      std::snprintf(buf, sizeof buf, "\x1b_SyncTERM:A;Queue;C=10;S=%d;I=3;O=30;V=%d\x1b\\",
                    notes[i].slot, notes[i].volume);
      out += buf;
    }
    term_send_string(out.c_str());
  } else if (caps.ansi_music) {
    // "MB" plays in the background; SO ends the tune. Nothing follows it: the
    // SI that other terminals want after an SO is, to CTerm (the only
    // terminal that gets this form), an unhandled control byte that it draws
    // as a glyph where the cursor stands.
    std::string out = "\x1b[|MB";
    out += victory ? VICTORY_TUNE : DEFEAT_TUNE;
    out += "\x0e";
    term_send_string(out.c_str());
  }
}

void play_song(int song) {
  if (!extras_is_active() || !term_caps().midi) return;
  if (!extras_pref_music()) {
    if (g_audio.current_song != SONG_NONE) {
      g_audio.current_song = SONG_NONE;
      term_send_string(SONG_STOP);
    }
    return;
  }
  if (song == g_audio.current_song) return;
  g_audio.current_song = SONG_NONE;
  g_audio.pending_song = SONG_NONE;
  term_send_string(SONG_STOP);
  if (!valid_song(song)) return;
  g_audio.current_song = song;
  if (!g_audio.uploaded[song] && screen_line_maybe_slow())
    g_audio.pending_song = song;  // the music service sends it once the line is free
  else
    queue_song(song);
}

void music_service() {
  if (!extras_is_active()) return;
  idle_budget_step();
  if (g_audio.pending_song != SONG_NONE) return;  // nothing plays yet to loop
  const TermReplies& replies = term_replies();
  if (replies.audio_status_count == g_audio.last_audio_count) return;
  g_audio.last_audio_count = replies.audio_status_count;
  const bool channel_empty = replies.audio_status[0] == SONG_CHANNEL && replies.audio_status[1] == 0;
  if (channel_empty && g_audio.current_song != SONG_NONE && term_caps().midi && extras_pref_music())
    queue_song(g_audio.current_song);
}

int audio_current_song() { return g_audio.current_song; }

void audio_forget_song() { g_audio.current_song = SONG_NONE; }

void audio_reset_session() { g_audio = AudioState{}; }
