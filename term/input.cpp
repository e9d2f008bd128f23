// The input decoder and the clock: bytes and scan codes from the door kit in,
// key codes out. Escape sequences are parsed with short per-byte time-outs;
// terminal answers are recorded in TermReplies; mouse reports fill `mouse`.
#include "input.h"

#include "kit.h"
#include "screen.h"

namespace {

constexpr int ESC = 27;
constexpr int BEL = 7;
constexpr int CR = 13;
constexpr int LF = 10;

// How long the rest of an escape sequence may take to arrive.
constexpr int LONE_ESC_WAIT_MS = 350;    // a real ESC key press waits this long
constexpr int SEQUENCE_BYTE_WAIT_MS = 120;
constexpr int LATE_BRACKET_WINDOW_MS = 2000;  // "[" this soon after a lone ESC continues it
constexpr int KIT_READ_SLICE_MS = 250;
constexpr int WAIT_KEY_SLICE_MS = 200;

constexpr int STRING_SWALLOW_LIMIT = 65536;  // OSC/DCS/APC/PM/SOS bytes at most
constexpr int CSI_MAX_PARAMS = 12;
constexpr int CSI_PARAM_CAP = 1000000;
constexpr int CSI_ABANDON_AT = 40;        // bytes after "[" before we give up
constexpr int CSI_ABANDON_DISCARD = 256;  // bytes we skip looking for its end

// PC scan codes of the sysop's local keyboard (1-83).
constexpr int SCAN_TABLE_SIZE = 84;
struct ScanTable {
  int key[SCAN_TABLE_SIZE];
};
constexpr ScanTable make_scan_table() {
  ScanTable t{};
  t.key[1] = KEY_ESCAPE;
  t.key[59] = KEY_F1;
  t.key[71] = KEY_HOME;
  t.key[72] = KEY_UP;
  t.key[73] = KEY_PGUP;
  t.key[75] = KEY_LEFT;
  t.key[77] = KEY_RIGHT;
  t.key[79] = KEY_END;
  t.key[80] = KEY_DOWN;
  t.key[81] = KEY_PGDN;
  t.key[83] = KEY_DELETE;
  return t;
}
constexpr ScanTable SCAN_KEYS = make_scan_table();

int key_for_scan(int scan) {
  return scan >= 0 && scan < SCAN_TABLE_SIZE ? SCAN_KEYS.key[scan] : KEY_NONE;
}

// "\e[<n>~" keys by their first parameter.
int key_for_tilde(int param) {
  switch (param) {
    case 1: case 7: return KEY_HOME;
    case 3: return KEY_DELETE;
    case 4: case 8: return KEY_END;
    case 5: return KEY_PGUP;
    case 6: return KEY_PGDN;
    case 11: return KEY_F1;
    default: return KEY_NONE;
  }
}

// Final bytes of "\e[x" and "\eOx" cursor keys.
int key_for_final(int final_byte, bool ss3) {
  switch (final_byte) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'F': return KEY_END;
    case 'H': return KEY_HOME;
    case 'K': return ss3 ? KEY_NONE : KEY_END;
    case 'Z': return ss3 ? KEY_NONE : KEY_TAB;
    case 'P': return ss3 ? KEY_F1 : KEY_NONE;
    default: return KEY_NONE;
  }
}

// --- session state ---------------------------------------------------------

int g_pushback[INPUT_PUSHBACK_CAPACITY];
int g_pushback_head = 0;
int g_pushback_count = 0;

bool g_after_cr = false;
uint64_t g_escape_time = 0;
MouseState g_mouse;
TermReplies g_replies;

void (*g_idle_hook)(void*) = nullptr;
void* g_idle_ctx = nullptr;

uint64_t g_last_key_ms = 0;  // 0: no key yet and nobody asked
bool g_key_unstamped = false;  // a key was returned whose time is not taken yet
// The exit's drain runs: reads go on while the line is up, time left or not.
bool g_draining = false;

void stamp_last_key(uint64_t now) {
  if (!g_key_unstamped) return;
  g_key_unstamped = false;
  g_last_key_ms = now;
}

// Most keys a typeahead discard drops in one go: input that keeps arriving
// faster than that is a flood, and the rest waits for the next read.
constexpr int DISCARD_MAX_KEYS = 65536;

int pushback_pop() {
  int entry = g_pushback[g_pushback_head];
  g_pushback_head = (g_pushback_head + 1) % INPUT_PUSHBACK_CAPACITY;
  g_pushback_count--;
  return entry;
}

void pushback_clear() {
  g_pushback_head = 0;
  g_pushback_count = 0;
}

// One unit of input: a byte, an extended key (scan code) or nothing.
enum class InKind { NOTHING, BYTE, SCAN };
struct In {
  InKind kind;
  int value;
};

In classify_entry(int entry) {
  if (entry >= 0 && entry <= 255) return In{InKind::BYTE, entry};
  if (entry >= INPUT_SCAN_BASE && entry <= INPUT_SCAN_BASE + 255)
    return In{InKind::SCAN, entry - INPUT_SCAN_BASE};
  return In{InKind::NOTHING, 0};  // negative (or meaningless) entries count as silence
}

// The next input: the put-back queue first, else the kit within wait_ms.
In next_input(int wait_ms) {
  if (g_pushback_count > 0) return classify_entry(pushback_pop());
  KitInputEvent ev;
  if (!kit_get_input(&ev, wait_ms < 0 ? 0 : wait_ms, 1)) return In{InKind::NOTHING, 0};
  if (ev.type == KIT_EVENT_EXTENDED) return In{InKind::SCAN, ev.key};
  return In{InKind::BYTE, ev.key};
}

void put_back_in(const In& in) {
  if (in.kind == InKind::BYTE) input_put_back(in.value);
  if (in.kind == InKind::SCAN) input_put_back(INPUT_SCAN_BASE + in.value);
}

// --- escape sequences ------------------------------------------------------

// OSC, DCS, APC, PM and SOS strings end at BEL or ESC "\"; their text is
// never a key, however long it is.
int swallow_string() {
  bool prev_esc = false;
  for (int n = 0; n < STRING_SWALLOW_LIMIT; n++) {
    In in = next_input(SEQUENCE_BYTE_WAIT_MS);
    if (in.kind == InKind::NOTHING) return KEY_NONE;
    if (in.kind == InKind::SCAN) {
      put_back_in(in);  // the sysop's key is not part of the string
      return KEY_NONE;
    }
    if (in.value == BEL) return KEY_NONE;
    if (prev_esc && in.value == '\\') return KEY_NONE;
    prev_esc = in.value == ESC;
  }
  return KEY_NONE;
}

// "\eO" followed by one letter (application cursor keys, F1 as "\eOP").
int decode_ss3() {
  In in = next_input(SEQUENCE_BYTE_WAIT_MS);
  if (in.kind == InKind::NOTHING) {
    input_put_back('O');
    return KEY_ESCAPE;
  }
  if (in.kind == InKind::SCAN) {
    put_back_in(in);
    input_put_back('O');
    return KEY_ESCAPE;
  }
  return key_for_final(in.value, true);
}

void mouse_clear() { g_mouse = MouseState{}; }

// Shared by X10 and SGR reports; b is the button byte without its offset.
int mouse_report(int b, int x, int y, bool sgr_release) {
  mouse_clear();
  g_mouse.x = x;
  g_mouse.y = y;
  if (b & 64) {
    g_mouse.wheel = (b & 1) ? +1 : -1;
    g_mouse.button = -1;
    return KEY_MOUSE;
  }
  g_mouse.motion = (b & 32) != 0;
  int low = b & 3;
  if (low != 3) {
    g_mouse.button = low;
    if (!g_mouse.motion) {
      if (sgr_release)
        g_mouse.released = true;
      else
        g_mouse.pressed = true;
    }
  } else {
    g_mouse.button = -1;
    if (!g_mouse.motion) g_mouse.released = true;
  }
  return KEY_MOUSE;
}

// "\e[M" b cx cy: the classic mouse report, each byte offset by 32.
int decode_x10_mouse() {
  int v[3];
  for (int i = 0; i < 3; i++) {
    In in = next_input(SEQUENCE_BYTE_WAIT_MS);
    if (in.kind == InKind::NOTHING) return KEY_NONE;
    if (in.kind == InKind::SCAN) {
      put_back_in(in);
      return KEY_NONE;
    }
    v[i] = in.value;
  }
  if (v[0] < 32 || v[1] < 33 || v[2] < 33) return KEY_NONE;
  return mouse_report(v[0] - 32, v[1] - 32, v[2] - 32, false);
}

struct Csi {
  int params[CSI_MAX_PARAMS];
  int count;   // parameters given (0 when none)
  int marker;  // '<', '=', '>', '?' or 0
  bool intermediate;
  bool dropped;  // a marker in the wrong place: consumed, but means nothing
  int final_byte;
};

bool params_spell_cterm(const Csi& s) {
  static constexpr int CTERM[5] = {67, 84, 101, 114, 109};  // "CTerm"
  if (s.count < 5) return false;
  for (int i = 0; i < 5; i++)
    if (s.params[i] != CTERM[i]) return false;
  return true;
}

// Answers to our queries: recorded, never keys.
void record_reply(const Csi& s) {
  TermReplies& r = g_replies;
  if (s.marker == '?' && s.final_byte == 'c') {
    r.da_seen = true;
  } else if (s.marker == '=' && s.final_byte == 'c') {
    if (!params_spell_cterm(s)) return;
    r.da_seen = true;
    r.is_cterm = true;
    r.cterm_major = s.count >= 6 ? s.params[5] : 0;
    r.cterm_minor = s.count >= 7 ? s.params[6] : 0;
  } else if (s.marker == '<' && s.final_byte == 'c') {
    if (s.params[0] != 0) return;
    r.caps_seen = true;
    for (int i = 1; i < s.count; i++) {
      switch (s.params[i]) {
        case 2: r.cap_2 = true; break;
        case 3: r.cap_3 = true; break;
        case 4: r.cap_4 = true; break;
        case 7: r.cap_7 = true; break;
        default: break;
      }
    }
  } else if (s.marker == '=' && s.final_byte == 'n') {
    if (s.count < 3 || s.params[0] != 7) return;
    if (s.params[1] == 102) {
      r.midi_reply = s.params[2] != 0 ? 1 : 0;
    } else if (s.params[1] <= 15) {
      r.audio_status[0] = s.params[1];
      r.audio_status[1] = s.params[2];
      r.audio_status_count++;
    }
  }
}

int finish_csi(const Csi& s) {
  if (s.dropped || s.intermediate) return KEY_NONE;
  if (s.marker == 0) {
    // The answer to the kit's position request; only while one is out, so
    // the same bytes stay a key (Shift+F3) at every other time.
    if (s.final_byte == 'R' && s.count >= 2 && kit_position_request_outstanding()) {
      kit_position_answered();
      return KEY_NONE;
    }
    if (s.final_byte == '~') return key_for_tilde(s.params[0]);
    return key_for_final(s.final_byte, false);  // modifiers ("\e[1;5A") are ignored
  }
  if (s.marker == '<' && (s.final_byte == 'M' || s.final_byte == 'm')) {
    if (s.count < 3) return KEY_NONE;
    return mouse_report(s.params[0], s.params[1], s.params[2], s.final_byte == 'm');
  }
  record_reply(s);
  return KEY_NONE;
}

// Skips the rest of an over-long sequence up to its final byte.
int abandon_csi(int byte) {
  if (byte >= 64 && byte <= 126) return KEY_NONE;
  for (int n = 0; n < CSI_ABANDON_DISCARD; n++) {
    In in = next_input(SEQUENCE_BYTE_WAIT_MS);
    if (in.kind == InKind::NOTHING) return KEY_NONE;
    if (in.kind == InKind::SCAN) {
      put_back_in(in);
      return KEY_NONE;
    }
    if (in.value >= 64 && in.value <= 126) return KEY_NONE;
  }
  return KEY_NONE;
}

// After "\e[": parameters, private marker, intermediates, final byte.
int decode_csi() {
  Csi s{};
  int index = 0;
  for (int n = 1;; n++) {
    In in = next_input(SEQUENCE_BYTE_WAIT_MS);
    if (in.kind == InKind::NOTHING) {
      if (n == 1) {
        input_put_back('[');
        return KEY_ESCAPE;
      }
      return KEY_NONE;
    }
    if (in.kind == InKind::SCAN) {
      put_back_in(in);
      return KEY_NONE;
    }
    int b = in.value;
    if (n >= CSI_ABANDON_AT) return abandon_csi(b);
    if (b >= '0' && b <= '9') {
      if (s.count == 0) s.count = 1;
      if (s.params[index] < CSI_PARAM_CAP) s.params[index] = s.params[index] * 10 + (b - '0');
    } else if (b == ';') {
      if (s.count == 0) s.count = 1;
      if (index < CSI_MAX_PARAMS - 1) {
        index++;
        s.count = index + 1;
      } else {
        s.params[index] = 0;  // a thirteenth parameter and on overwrite the twelfth
      }
    } else if (b == '<' || b == '=' || b == '>' || b == '?') {
      if (n == 1)
        s.marker = b;
      else
        s.dropped = true;
    } else if (b >= 32 && b <= 47) {
      s.intermediate = true;
    } else if (b == 'M' && n == 1) {
      return decode_x10_mouse();
    } else {
      s.final_byte = b;
      return finish_csi(s);
    }
  }
}

// After an ESC byte: a key, a recorded answer (0), or KEY_ESCAPE for a lone
// ESC (with whatever followed it put back).
int decode_escape() {
  In in = next_input(LONE_ESC_WAIT_MS);
  if (in.kind == InKind::NOTHING) {
    g_escape_time = now_ms();
    return KEY_ESCAPE;
  }
  if (in.kind == InKind::SCAN) {
    put_back_in(in);
    return KEY_ESCAPE;
  }
  switch (in.value) {
    case 'P': case 'X': case ']': case '^': case '_':
      return swallow_string();
    case 'O':
      return decode_ss3();
    case '[':
      return decode_csi();
    default:
      input_put_back(in.value);  // ESC then "x" is Escape, then "x"
      return KEY_ESCAPE;
  }
}

// A "[" that may be the rest of a sequence whose ESC came late.
int handle_bracket() {
  uint64_t esc = g_escape_time;
  g_escape_time = 0;
  if (esc == 0 || now_ms() - esc >= (uint64_t)LATE_BRACKET_WINDOW_MS) return '[';
  input_put_back('[');
  int key = decode_escape();
  // The ESC was already reported; a second Escape or a stray mouse report
  // from a broken sequence would only confuse the screen.
  if (key == KEY_ESCAPE || key == KEY_MOUSE) return KEY_NONE;
  return key;
}

// DOS programs send extended keys as 0 or 224 followed by a scan code.
int handle_dos_prefix(int prefix, bool was_after_cr) {
  In next = next_input(SEQUENCE_BYTE_WAIT_MS);
  if (prefix == 0 && was_after_cr) {
    put_back_in(next);  // CR NUL is how some terminals send Enter
    return KEY_NONE;
  }
  if (next.kind == InKind::NOTHING) return KEY_NONE;
  return key_for_scan(next.value);
}

int handle_byte(int b) {
  bool was_after_cr = g_after_cr;
  g_after_cr = false;
  if (b != ESC && b != '[') g_escape_time = 0;
  switch (b) {
    case ESC: return decode_escape();
    case '[': return handle_bracket();
    case 0: case 224: return handle_dos_prefix(b, was_after_cr);
    case LF: return was_after_cr ? KEY_NONE : KEY_ENTER;
    case CR: g_after_cr = true; return KEY_ENTER;
    case 8: case 127: return KEY_BACKSPACE;
    case 9: return KEY_TAB;
    default: return b >= 32 && b <= 126 ? b : KEY_NONE;
  }
}

}  // namespace

const MouseState& mouse = g_mouse;

const TermReplies& term_replies() { return g_replies; }

namespace {

// Where ESC "[" digits ";" digits "R" ends when it starts at waiting[at]; -1
// when it does not.
int position_answer_end(const int* waiting, int n, int at) {
  if (at + 1 >= n || waiting[at] != 0x1b || waiting[at + 1] != '[') return -1;
  int fields = 1, digits = 0;
  for (int k = at + 2; k < n; k++) {
    const int c = waiting[k];
    if (c >= '0' && c <= '9') {
      if (++digits > 7) return -1;
    } else if (c == ';' && digits > 0 && fields == 1) {
      fields = 2;
      digits = 0;
    } else {
      return c == 'R' && fields == 2 && digits > 0 ? k : -1;
    }
  }
  return -1;
}

// Whether waiting[0, n) could be the start of such an answer, still coming.
bool position_answer_start(const int* waiting, int n) {
  if (n == 0 || waiting[0] != 0x1b || (n > 1 && waiting[1] != '[')) return false;
  int fields = 1, digits = 0;
  for (int k = 2; k < n; k++) {
    const int c = waiting[k];
    if (c >= '0' && c <= '9') {
      if (++digits > 7) return false;
    } else if (c == ';' && digits > 0 && fields == 1) {
      fields = 2;
      digits = 0;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool input_take_position_answer(bool anywhere) {
  if (!kit_position_request_outstanding()) return false;
  // What waits, the put-back queue first: at the front only, just enough
  // for an answer (a flood of keys costs next to nothing), or as much as the
  // queue can take back.
  constexpr int ANSWER_MAX = 20;
  const int most = anywhere ? INPUT_PUSHBACK_CAPACITY : ANSWER_MAX;
  int waiting[INPUT_PUSHBACK_CAPACITY];
  int n = 0;
  KitInputEvent ev;
  while (n < most) {
    if (g_pushback_count > 0)
      waiting[n++] = pushback_pop();
    else if (kit_get_input(&ev, 0, 1))
      waiting[n++] = ev.type == KIT_EVENT_EXTENDED ? INPUT_SCAN_BASE + ev.key : ev.key;
    else
      break;
    if (!anywhere && waiting[0] != 0x1b) break;  // not an answer at the front
  }
  int from = -1, to = -1;
  for (int i = 0; i < n && from < 0 && (anywhere || i == 0); i++) {
    const int end = position_answer_end(waiting, n, i);
    if (end >= 0) from = i, to = end;
  }
  if (from >= 0) kit_position_answered();
  for (int i = n - 1; i >= 0; i--)
    if (i < from || i > to) input_put_back(waiting[i]);
  return from < 0 && n < most && position_answer_start(waiting, n);
}

bool input_put_back(int entry) {
  if (g_pushback_count >= INPUT_PUSHBACK_CAPACITY) return false;
  g_pushback_head = (g_pushback_head + INPUT_PUSHBACK_CAPACITY - 1) % INPUT_PUSHBACK_CAPACITY;
  g_pushback[g_pushback_head] = entry;
  g_pushback_count++;
  return true;
}

int input_pushback_count() { return g_pushback_count; }

void input_reset() {
  pushback_clear();
  g_after_cr = false;
  g_escape_time = 0;
  g_mouse = MouseState{};
  g_replies = TermReplies{};
  g_idle_hook = nullptr;
  g_idle_ctx = nullptr;
  g_last_key_ms = 0;
  g_key_unstamped = false;
}

uint64_t input_escape_time() { return g_escape_time; }

void input_set_idle_hook(void (*hook)(void* ctx), void* ctx) {
  g_idle_hook = hook;
  g_idle_ctx = ctx;
}

// Input already waiting is read without looking at the clock: a burst of a
// megabyte must not cost a clock read per byte. The read's deadline starts
// when nothing is waiting any more, and a key's time is taken at the next
// moment the clock is read anyway (before any wait), or when it is asked for.
int read_key(int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = 0;
  uint64_t deadline = 0;
  for (;;) {
    if ((g_draining ? kit_line_connected() : kit_carrier()) == 0) return KEY_HANGUP;
    screen_notice_tick();
    In in = next_input(0);
    if (in.kind == InKind::NOTHING) {
      const uint64_t now = now_ms();
      stamp_last_key(now);
      if (deadline == 0) deadline = now + (uint64_t)timeout_ms;
      if (now >= deadline) return KEY_NONE;
      const uint64_t left = deadline - now;
      in = next_input(left < (uint64_t)KIT_READ_SLICE_MS ? (int)left : KIT_READ_SLICE_MS);
      if (in.kind == InKind::NOTHING) {
        if (now_ms() >= deadline) return KEY_NONE;
        continue;
      }
    }
    int key = KEY_NONE;
    if (in.kind == InKind::SCAN) key = key_for_scan(in.value);
    if (in.kind == InKind::BYTE) key = handle_byte(in.value);
    if (key != KEY_NONE) {
      g_key_unstamped = true;
      return key;
    }
    // Input that decoded to nothing (an answer, a stray byte) does not end
    // the read: the next pass polls for more even when the time is up.
  }
}

int wait_key(int timeout_ms) {
  uint64_t start = 0;
  for (;;) {
    int key;
    if (timeout_ms != 0 && input_pending()) {
      key = read_key(0);  // a key already waiting: no clock, no wait
    } else {
      if (start == 0) start = now_ms();
      int slice = WAIT_KEY_SLICE_MS;
      if (timeout_ms >= 0) {
        int64_t left = (int64_t)(start + (uint64_t)timeout_ms) - (int64_t)now_ms();
        if (left <= 0) return KEY_NONE;
        if (left < slice) slice = (int)left;
      }
      key = read_key(slice);
    }
    if (g_idle_hook) g_idle_hook(g_idle_ctx);
    if (key == KEY_NONE) continue;
    if (key == KEY_MOUSE && !g_mouse.pressed && g_mouse.wheel == 0) continue;
    return key;
  }
}

int read_waiting_key() {
  const int key = read_key(0);
  if (g_idle_hook) g_idle_hook(g_idle_ctx);
  if (key == KEY_MOUSE && !g_mouse.pressed && g_mouse.wheel == 0) return KEY_NONE;
  return key;
}

int input_waiting_key() {
  while (input_pending()) {
    const int key = read_waiting_key();
    if (key != KEY_NONE) return key;
  }
  return KEY_NONE;
}

void drain_input(int ms, bool until_audio_reply) {
  screen_send_pending();
  const uint64_t start = now_ms();
  const int audio_count_at_start = g_replies.audio_status_count;
  uint64_t stop_at = 0;
  // Every exit drains alike, also the one at the time limit (whose line still
  // carries the terminal's answers); only a line that is gone ends it early.
  g_draining = true;
  while (now_ms() - start < (uint64_t)(ms > 0 ? ms : 0)) {
    if (kit_line_connected() == 0) break;
    (void)read_key(50);
    uint64_t now = now_ms();
    if (stop_at == 0) {
      // The audio answer (or, without one to wait for, the first read)
      // starts a short grace for whatever is still on its way.
      // The answer to a position request the kit sent also has to come in.
      bool started = until_audio_reply ? g_replies.audio_status_count != audio_count_at_start
                                       : !kit_position_request_outstanding();
      if (started) stop_at = now + 250;
    }
    if (stop_at != 0 && now >= stop_at) break;
  }
  g_draining = false;
  pushback_clear();
}

uint64_t input_last_key_ms() {
  if (g_key_unstamped || g_last_key_ms == 0) {
    g_key_unstamped = false;
    g_last_key_ms = now_ms();
  }
  return g_last_key_ms;
}

int input_idle_left_ms() {
  // The key's time first: a key not stamped yet takes the clock's reading
  // then, and a clock read before that could be a millisecond earlier,
  // which would make the caller look idle for ages.
  const uint64_t last = input_last_key_ms();
  const uint64_t now = now_ms();
  const uint64_t idle = now > last ? now - last : 0;
  return idle >= (uint64_t)INPUT_IDLE_LIMIT_MS ? 0 : INPUT_IDLE_LIMIT_MS - (int)idle;
}

bool input_pending() {
  // The kit's own answer is no input of the caller's, nor is the start of
  // one whose last bytes are still on the line.
  if (input_take_position_answer(false)) return false;
  if (g_pushback_count > 0) return true;
  KitInputEvent ev;
  if (!kit_get_input(&ev, 0, 1)) return false;
  input_put_back(ev.type == KIT_EVENT_EXTENDED ? INPUT_SCAN_BASE + ev.key : ev.key);
  return true;
}

void input_discard_typeahead() {
  for (int n = 0; n < DISCARD_MAX_KEYS && input_pending(); n++) {
    const int key = read_key(0);
    if (key == KEY_NONE || key == KEY_HANGUP) break;
  }
}

uint64_t now_ms() { return kit_now_ms(); }

void sleep_ms(int ms) {
  if (g_key_unstamped) stamp_last_key(now_ms());
  if (ms > 0) kit_sleep(ms);
  screen_notice_tick();
}

bool is_local() { return kit_control().local_console; }

// The sysop's console never reads as lost here: the kit ends the session the
// moment it closes. A caller's line (also one the BBS runs at speed 0 on
// standard I/O) reads as lost when its input ends or its time is up.
bool connection_alive() { return kit_carrier() != 0; }

int tick_count(uint64_t& deadline, int interval) {
  if (interval < 1) interval = 1;  // a zero interval would never advance
  const uint64_t now = now_ms();
  if (deadline == 0) {
    deadline = now + (uint64_t)interval;
    return 0;
  }
  if (now < deadline) return 0;
  uint64_t passed = (now - deadline) / (uint64_t)interval;
  if (passed >= 8) {
    // Too far behind to catch up: take 8 steps and start afresh.
    deadline = now + (uint64_t)interval;
    return 8;
  }
  int n = (int)passed + 1;
  deadline += (uint64_t)n * (uint64_t)interval;
  return n;
}

int tick_wait(uint64_t deadline, int interval) {
  if (deadline == 0) return interval;
  const uint64_t now = now_ms();
  if (now >= deadline) return 0;
  uint64_t to_go = deadline - now;
  return to_go < (uint64_t)interval ? (int)to_go : interval;
}
