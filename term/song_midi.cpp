// The song notation parser and the standard MIDI file writer (see
// songs_local.h for the notation).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "songs_local.h"

namespace {

constexpr int ACCENT = 20;
constexpr int DRUM_STEPS = 16;
constexpr int DRUM_STEP_TICKS = SONG_TICKS_PER_BAR / DRUM_STEPS;
constexpr int DRUM_HIT_TICKS = DRUM_STEP_TICKS / 2;

int clamp_velocity(int v) { return v < 1 ? 1 : v > 127 ? 127 : v; }

// "C4" -> 60, "F#3" -> 54, "Bb1" -> 34; -1 when it is not a pitch.
int parse_pitch(const std::string& text) {
  static const int SEMITONES[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return -1;
  int note = SEMITONES[text[0] - 'A'];
  size_t i = 1;
  if (text[i] == '#') note++, i++;
  else if (text[i] == 'b') note--, i++;
  if (i + 1 != text.size() || !std::isdigit((unsigned char)text[i])) return -1;
  note += 12 * (text[i] - '0' + 1);
  return note >= 0 && note <= 127 ? note : -1;
}

// "q" -> 96, "q." -> 144; 0 when it is not a length.
int parse_length(const std::string& text) {
  if (text.empty() || text.size() > 2) return 0;
  int ticks = 0;
  switch (text[0]) {
    case 'w': ticks = 4 * SONG_TICKS_PER_QUARTER; break;
    case 'h': ticks = 2 * SONG_TICKS_PER_QUARTER; break;
    case 'q': ticks = SONG_TICKS_PER_QUARTER; break;
    case 'e': ticks = SONG_TICKS_PER_QUARTER / 2; break;
    case 's': ticks = SONG_TICKS_PER_QUARTER / 4; break;
    default: return 0;
  }
  if (text.size() == 2) {
    if (text[1] != '.') return 0;
    ticks += ticks / 2;
  }
  return ticks;
}

// Splits on whitespace, keeping "|" as a token of its own.
std::vector<std::string> tokens(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text;; p++) {
    const char c = *p;
    if (c == '\0' || std::isspace((unsigned char)c) || c == '|') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (c == '|') out.emplace_back("|");
      if (c == '\0') break;
    } else {
      cur += c;
    }
  }
  return out;
}

// One melodic token at `tick`; false when it does not parse.
bool melodic_token(const SongPart& part, const std::string& token, int tick, int* length,
                   std::vector<SongNote>& out) {
  const size_t colon = token.find(':');
  if (colon == std::string::npos) return false;
  std::string len_text = token.substr(colon + 1);
  int velocity = part.velocity;
  if (!len_text.empty() && (len_text.back() == '^' || len_text.back() == '_')) {
    velocity += len_text.back() == '^' ? ACCENT : -ACCENT;
    len_text.pop_back();
  }
  *length = parse_length(len_text);
  if (*length == 0) return false;
  const std::string pitches = token.substr(0, colon);
  if (pitches == "r") return true;
  const int sounding = std::max(1, *length * part.gate / 100);
  size_t start = 0;
  for (;;) {
    const size_t plus = pitches.find('+', start);
    const int note = parse_pitch(pitches.substr(start, plus == std::string::npos ? plus : plus - start));
    if (note < 0) return false;
    out.push_back({tick, sounding, note, clamp_velocity(velocity)});
    if (plus == std::string::npos) return true;
    start = plus + 1;
  }
}

bool parse_melodic(const SongPart& part, std::vector<SongNote>& out, int* bad_bar) {
  int bar = 1, tick = 0, bar_start = 0;
  bool ok = true;
  for (const std::string& token : tokens(part.notes)) {
    if (token == "|") {
      ok = tick - bar_start == SONG_TICKS_PER_BAR;
      if (!ok) break;
      bar++;
      bar_start = tick;
      continue;
    }
    int length = 0;
    ok = bar <= SONG_BARS && melodic_token(part, token, tick, &length, out);
    if (!ok) break;
    tick += length;
  }
  // Every bar ends with "|", so a whole part leaves us at the start of bar 17.
  if (ok && bar == SONG_BARS + 1 && tick == SONG_TICKS) return true;
  if (bad_bar) *bad_bar = bar;
  return false;
}

int drum_note(char instrument) {
  switch (instrument) {
    case 'K': return 36;
    case 'S': return 38;
    case 'H': return 42;
    case 'O': return 46;
    case 'C': return 49;
    case 'R': return 51;
    case 'T': return 50;
    case 'M': return 47;
    case 'L': return 43;
    default: return -1;
  }
}

const DrumPattern* find_pattern(const SongPart& part, const std::string& name) {
  for (int i = 0; i < part.pattern_count; i++)
    if (name == part.patterns[i].name) return &part.patterns[i];
  return nullptr;
}

// One pattern's hits in the bar that starts at `tick`.
bool drum_pattern(const SongPart& part, const DrumPattern& pattern, int tick,
                  std::vector<SongNote>& out) {
  const std::vector<std::string> rows = tokens(pattern.rows);
  if (rows.size() % 2 != 0) return false;
  for (size_t r = 0; r < rows.size(); r += 2) {
    const int note = rows[r].size() == 1 ? drum_note(rows[r][0]) : -1;
    const std::string& steps = rows[r + 1];
    if (note < 0 || steps.size() != DRUM_STEPS) return false;
    for (int s = 0; s < DRUM_STEPS; s++) {
      int velocity = part.velocity;
      switch (steps[s]) {
        case '.': continue;
        case 'x': break;
        case 'X': velocity += ACCENT; break;
        case 'o': velocity -= 2 * ACCENT; break;
        default: return false;
      }
      out.push_back({tick + s * DRUM_STEP_TICKS, DRUM_HIT_TICKS, note, clamp_velocity(velocity)});
    }
  }
  return true;
}

bool parse_drums(const SongPart& part, std::vector<SongNote>& out, int* bad_bar) {
  int bar = 0;
  for (const std::string& token : tokens(part.notes)) {
    if (token == "|") continue;  // optional, for the reader's eye
    bar++;
    if (bar > SONG_BARS) break;
    size_t start = 0;
    bool ok = true;
    for (;;) {
      const size_t plus = token.find('+', start);
      const DrumPattern* p =
          find_pattern(part, token.substr(start, plus == std::string::npos ? plus : plus - start));
      if (!p || !drum_pattern(part, *p, (bar - 1) * SONG_TICKS_PER_BAR, out)) {
        ok = false;
        break;
      }
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    if (!ok) {
      if (bad_bar) *bad_bar = bar;
      return false;
    }
  }
  if (bar == SONG_BARS) return true;
  if (bad_bar) *bad_bar = bar > SONG_BARS ? SONG_BARS + 1 : bar + 1;
  return false;
}

// --- the file ---------------------------------------------------------------

void put_u16(std::vector<uint8_t>& out, int v) {
  out.push_back((uint8_t)(v >> 8));
  out.push_back((uint8_t)v);
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}
void put_varlen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = (uint8_t)(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(bytes[--n] | 0x80);
  out.push_back(bytes[0]);
}

// A track's events as they are written: delta times are filled in by
// put_track from the absolute ticks.
struct Event {
  int tick;
  int order;  // at one tick: set-up first, then note-offs, then note-ons
  std::vector<uint8_t> bytes;
};

void put_track(std::vector<uint8_t>& out, std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<uint8_t> body;
  int last = 0;
  uint8_t running = 0;  // running status: a channel message may leave out a repeated status byte
  for (const Event& e : events) {
    put_varlen(body, (uint32_t)(e.tick - last));
    last = e.tick;
    const bool channel_message = e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0;
    const bool repeat = channel_message && e.bytes[0] == running;
    body.insert(body.end(), e.bytes.begin() + (repeat ? 1 : 0), e.bytes.end());
    running = channel_message ? e.bytes[0] : 0;
  }
  // End of track exactly at the end of the song, so it loops without a gap.
  put_varlen(body, (uint32_t)(events.empty() ? 0 : SONG_TICKS - last));
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  put_u32(out, (uint32_t)body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// A text meta event at tick 0 (names up to 127 bytes).
Event meta_text(int type, const char* text) {
  const size_t n = std::strlen(text);
  Event e{0, 0, {}};
  e.bytes.reserve(3 + n);
  e.bytes.push_back(0xFF);
  e.bytes.push_back((uint8_t)type);
  e.bytes.push_back((uint8_t)n);
  for (size_t i = 0; i < n; i++) e.bytes.push_back((uint8_t)text[i]);
  return e;
}

Event controller(int channel, int number, int value) {
  return {0, 0, {(uint8_t)(0xB0 | channel), (uint8_t)number, (uint8_t)value}};
}

}  // namespace

bool song_parse_part(const SongPart& part, std::vector<SongNote>& out, int* bad_bar) {
  out.clear();
  return part.patterns ? parse_drums(part, out, bad_bar) : parse_melodic(part, out, bad_bar);
}

bool song_build_midi(const SongDef& song, std::vector<uint8_t>& out) {
  out.clear();
  out.insert(out.end(), {'M', 'T', 'h', 'd'});
  put_u32(out, 6);
  put_u16(out, 1);                       // format 1: tracks played together
  put_u16(out, 2 + SONG_PARTS);          // tempo track, parts, empty track
  put_u16(out, SONG_TICKS_PER_QUARTER);  // resolution

  std::vector<Event> tempo;
  tempo.push_back(meta_text(0x03, song.file_name));
  tempo.push_back({0, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}});  // 4/4
  const uint32_t us = (uint32_t)song.tempo_us;
  tempo.push_back({0, 0, {0xFF, 0x51, 0x03, (uint8_t)(us >> 16), (uint8_t)(us >> 8), (uint8_t)us}});
  put_track(out, tempo);

  for (const SongPart& part : song.parts) {
    std::vector<SongNote> notes;
    if (!song_parse_part(part, notes, nullptr)) {
      out.clear();
      return false;
    }
    const int ch = part.channel;
    std::vector<Event> events;
    events.push_back(meta_text(0x03, part.name));
    if (ch != SONG_DRUM_CHANNEL) events.push_back({0, 0, {(uint8_t)(0xC0 | ch), (uint8_t)part.program}});
    events.push_back(controller(ch, 7, part.volume));
    events.push_back(controller(ch, 10, part.pan));
    events.push_back(controller(ch, 91, part.reverb));
    for (const SongNote& n : notes) {
      events.push_back({n.tick, 2, {(uint8_t)(0x90 | ch), (uint8_t)n.note, (uint8_t)n.velocity}});
      events.push_back({n.tick + n.length, 1, {(uint8_t)(0x80 | ch), (uint8_t)n.note, 64}});
    }
    put_track(out, events);
  }

  std::vector<Event> none;
  put_track(out, none);
  return true;
}
