// Input decoding and timing: turns the caller's bytes and the sysop's scan
// codes into one stream of key codes, recognises mouse reports and the
// terminal's answers to our queries, and supplies the clock, sleeping and the
// timed waits that every screen loop uses.
//
// DESIGN
// Everything arrives through the door kit, one event at a time. Escape
// sequences are taken apart here with short per-byte time-outs, so a lone ESC
// key costs 350 ms and a sequence split by a slow link is still recognised
// when its "[" comes within 2 s of the ESC being reported. Whatever the
// terminal sends that is not a key (device attributes, CTerm version,
// capability and audio status answers, OSC/DCS/APC strings) is swallowed and,
// where it answers a query, recorded in `TermReplies`. A lost connection is a
// key code (KEY_HANGUP) returned by every read, so every loop ends on it.
// Main thread only; all state lives for the whole session.
#pragma once

#include <cstdint>

// Key codes. Printable characters 32-126 are themselves; 0 is "no key".
// Codes from 272 up are never produced here: screens read them as "redraw".
constexpr int KEY_NONE = 0;
constexpr int KEY_UP = 256;
constexpr int KEY_DOWN = 257;
constexpr int KEY_LEFT = 258;
constexpr int KEY_RIGHT = 259;
constexpr int KEY_HOME = 260;
constexpr int KEY_END = 261;
constexpr int KEY_PGUP = 262;
constexpr int KEY_PGDN = 263;
constexpr int KEY_DELETE = 264;
constexpr int KEY_ENTER = 265;
constexpr int KEY_ESCAPE = 266;
constexpr int KEY_BACKSPACE = 267;
constexpr int KEY_TAB = 268;
constexpr int KEY_F1 = 269;
constexpr int KEY_MOUSE = 270;   // details in `mouse`
constexpr int KEY_HANGUP = 271;  // the connection was lost

// A put-back entry for an extended key is its scan code plus this.
constexpr int INPUT_SCAN_BASE = 4096;
constexpr int INPUT_PUSHBACK_CAPACITY = 64;

// The last mouse report; every report clears all fields first.
struct MouseState {
  int x = 0, y = 0;     // 1-based column and row
  int button = -1;      // 0, 1, 2, or -1 for none
  bool pressed = false;
  bool released = false;
  bool motion = false;
  int wheel = 0;        // -1 up, +1 down, 0 none
};
extern const MouseState& mouse;

// What the terminal answered to our queries. Fields stay set once seen.
struct TermReplies {
  bool da_seen = false;   // any device-attributes answer
  bool is_cterm = false;  // the answer spelled "CTerm" (SyncTERM)
  int cterm_major = 0;
  int cterm_minor = 0;
  bool caps_seen = false;  // capability answer "\e[<0;...c"
  bool cap_2 = false, cap_3 = false, cap_4 = false, cap_7 = false;
  int midi_reply = 0;  // 0 or 1
  int audio_status_count = 0;
  int audio_status[2] = {0, 0};  // channel, value of the last audio status
};
const TermReplies& term_replies();

// One key code or 0 after at most timeout_ms (a negative time-out is 0).
int read_key(int timeout_ms);
// Waits for a key, a mouse press or a wheel step; motion and releases are
// skipped. Negative timeout_ms waits for ever. Runs the idle hook after every
// read of at most 200 ms.
int wait_key(int timeout_ms);
// A key that is already waiting, read the way wait_key reads one (the idle
// hook runs after it; mouse motion and releases give 0). Boxes answer keys
// typed ahead with it before they wait.
int read_waiting_key();
// The next key already waiting, skipping what gives no key (mouse motion
// and releases, terminal answers); 0 once nothing is waiting. Screens answer
// typed-ahead keys with it before they draw, so that every input they handle
// ends in a frame: a click's release that came in the same read as its press
// is no key and never holds the frame back.
int input_waiting_key();
// Reads and discards input for up to ms (sending pending screen output
// first); with until_audio_reply it stops 250 ms after an audio status
// arrives, otherwise 250 ms after the first read. Empties the put-back queue.
void drain_input(int ms, bool until_audio_reply);

// The step run after every wait_key read (the music service). Null for none.
void input_set_idle_hook(void (*hook)(void* ctx), void* ctx);

// While the kit's cursor-position request is out, its answer may already
// wait when nothing reads input (an animation plays between sleeps) or when
// a screen asks whether a key waits: this hands it to the kit, and puts back
// in order whatever else it looked at, so no key is lost or moved. The frame
// pacing looks `anywhere` among the first 64 entries that wait (keys typed
// during an animation may stand before it); `input_pending` only at the
// front, so a flood of keys costs it next to nothing. True when all that
// waits is the start of an answer whose last bytes are still on the line.
bool input_take_position_answer(bool anywhere);

// Put-back queue, read before the kit is asked. An entry is a byte, a scan
// code plus INPUT_SCAN_BASE, or a negative number (read as "nothing came").
// Returns false when the queue is full (the new entry is then dropped).
bool input_put_back(int entry);
int input_pushback_count();

// Clears every piece of decoder state: the put-back queue, the CR and late
// ESC memories, the mouse report, the recorded replies and the idle hook.
// For tests and a fresh session.
void input_reset();
// When the last lone ESC was reported (0 when none pending).
uint64_t input_escape_time();

// The caller's idle limit: no wait for a key lasts longer than this after
// the caller's last key, so an absent caller always reaches the title's idle
// end and the exit. Screens with their own idle rule keep it.
constexpr int INPUT_IDLE_LIMIT_MS = 300000;
// When the caller last sent a key (any key code, mouse reports included);
// the first time it is asked before any key, the time of that first asking.
uint64_t input_last_key_ms();
// Milliseconds left of the idle limit (0 once the caller counts as gone).
int input_idle_left_ms();
// True when input is already waiting (read_key(0) would find something).
bool input_pending();
// Reads and drops every key that is already waiting, without waiting for
// more (terminal answers among them are still recorded; a lost connection
// stays for the next read). Result boxes call it so that keys typed during
// an animation cannot close them unseen.
void input_discard_typeahead();

// Monotonic milliseconds.
uint64_t now_ms();
// Sleeps when ms is above 0.
void sleep_ms(int ms);
// The session is the sysop's own console (-L), not a caller's line.
bool is_local();
// The caller is still there and still has time.
bool connection_alive();

// Animation steps due: 0 until the deadline, then the number of intervals
// begun since it (1-8), advancing the deadline. A zero deadline starts it.
int tick_count(uint64_t& deadline, int interval);
// How long an animated loop should wait for input before its next step.
int tick_wait(uint64_t deadline, int interval);
