// The terminal probe: the queries sent once at the start of a session, the
// capability flags derived from the answers, and the terminal's description
// for the options screen. The answers themselves are taken apart by the
// input decoder (input.h's TermReplies); this file only asks and waits.
//
// DESIGN
// Only a terminal that answered the device-attributes query is asked more,
// and only CTerm (SyncTERM) gets its own queries, so a plain terminal sees one
// short query and nothing else. Every wait has a hard limit: a terminal that
// never answers costs 1.5 s and is played as a keyboard-only ANSI door.
#include <cstdio>

#include "extras.h"
#include "kit.h"
#include "input.h"
#include "screen.h"

namespace {

constexpr const char* QUERY_DEVICE_ATTRIBUTES = "\x1b[c";
constexpr const char* QUERY_CTERM_CAPABILITIES = "\x1b[<c";
constexpr const char* QUERY_MIDI = "\x1b_SyncTERM:Q;midi\x1b\\";

constexpr int DEVICE_ATTRIBUTES_WAIT_MS = 1500;
constexpr int CAPABILITIES_WAIT_MS = 1200;
// Answers that are still on their way once the capability answer is in (the
// MIDI answer comes after it) are read and dropped before the game starts.
constexpr int LATE_ANSWER_MS = 300;
constexpr int READ_STEP_MS = 50;
// How long the probe waits for the answer to the first position request. The
// answer sets the pace before the first screen goes out: without it the first
// frames would leave at the declared speed, however slow the line really is
// (a whole frame queued for seconds at 2400 bps). The request follows a few
// dozen bytes, so even a 1200 bps line answers well within this; a terminal
// that answers the attributes query but never its position costs it once.
constexpr int FIRST_POSITION_WAIT_MS = 800;

// Reads and drops input in short steps until `done` holds or `limit_ms` have
// passed. False when the line was lost on the way.
bool wait_for(bool (*done)(const TermReplies&), int limit_ms) {
  const uint64_t start = now_ms();
  for (;;) {
    if (done && done(term_replies())) return true;
    const uint64_t elapsed = now_ms() - start;
    if (elapsed >= (uint64_t)limit_ms) return true;
    const uint64_t left = (uint64_t)limit_ms - elapsed;
    if (read_key(left < READ_STEP_MS ? (int)left : READ_STEP_MS) == KEY_HANGUP) return false;
  }
}

// The MIDI query is understood from CTerm 1.333 on.
bool knows_midi_query(const TermReplies& r) {
  return r.cterm_major > 1 || (r.cterm_major == 1 && r.cterm_minor > 332);
}

}  // namespace

namespace {

void ask_terminal() {
  term_send_string(QUERY_DEVICE_ATTRIBUTES);
  if (!wait_for([](const TermReplies& r) { return r.da_seen; }, DEVICE_ATTRIBUTES_WAIT_MS)) return;
  const TermReplies& r = term_replies();
  if (!r.is_cterm) return;
  term_send_string(QUERY_CTERM_CAPABILITIES);
  if (knows_midi_query(r)) term_send_string(QUERY_MIDI);
  if (!wait_for([](const TermReplies& rr) { return rr.caps_seen; }, CAPABILITIES_WAIT_MS)) return;
  wait_for(nullptr, LATE_ANSWER_MS);
}

}  // namespace

void term_probe() {
  ask_terminal();
  // A terminal that answers is asked where its cursor is after the output
  // from now on, so the kit learns what the line really carries.
  kit_pace_by_answers(term_replies().da_seen);
  const uint64_t start = now_ms();
  while (kit_position_request_outstanding()) {
    const uint64_t elapsed = now_ms() - start;
    if (elapsed >= (uint64_t)FIRST_POSITION_WAIT_MS) break;
    const uint64_t left = (uint64_t)FIRST_POSITION_WAIT_MS - elapsed;
    if (read_key(left < READ_STEP_MS ? (int)left : READ_STEP_MS) == KEY_HANGUP) break;
  }
}

void term_caps_derive() {
  const TermReplies& r = term_replies();
  TermCaps c;
  c.ice_capable = r.is_cterm;
  // A capability answer that leaves out 3 says palette changes are refused.
  c.palette_allowed = r.is_cterm && (!r.caps_seen || r.cap_3);
  c.sync_capable = r.is_cterm && r.cterm_major > 1;
  c.synth_audio = r.is_cterm && (r.cterm_major > 1 || (r.cterm_major == 1 && r.cterm_minor > 328));
  c.ansi_music = r.is_cterm && !c.synth_audio;
  c.midi = r.is_cterm && r.midi_reply == 1;
  term_caps_set(c);
  // CTerm draws code page 437 at every control code it does not act on.
  screen_set_control_glyphs(r.is_cterm);
}

const char* term_description(char* out, size_t cap) {
  if (!out || cap == 0) return out;
  const TermReplies& r = term_replies();
  if (r.is_cterm) {
    const TermCaps& c = term_caps();
    snprintf(out, cap, "SyncTERM (CTerm %d.%d)%s%s%s", r.cterm_major, r.cterm_minor,
             c.synth_audio  ? ", synth audio"
             : c.ansi_music ? ", ANSI music"
                            : "",
             c.midi ? ", MIDI" : "", ice_is_active() ? ", iCE color" : "");
  } else {
    snprintf(out, cap, "%s",
             r.da_seen ? "ANSI terminal with mouse reporting" : "ANSI terminal (keyboard)");
  }
  return out;
}
