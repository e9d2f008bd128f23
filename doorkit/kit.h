// The door kit: the only way to the caller. It reads the BBS drop file, owns
// the caller's connection (inherited socket, stdio pipe or tty, connect-back
// TCP, or the sysop's own terminal in local mode), enforces the time limit,
// keeps the sysop log and ends the process through the before-exit hook.
//
// DESIGN
// Everything above the kit (renderer, input decoder, screens) talks to the
// caller through the functions below. The functions delegate the raw work
// (bytes in and out, carrier, clock, sleeping, ending the process) to a
// KitBackend. The real backend is the Linux transport layer; unit tests install
// a fake backend that records every byte and runs a virtual clock, so timing
// rules are tested exactly and instantly. The kit's own policy (time limit,
// signal flags turned into the normal exit path, before_exit) sits above the
// backend and therefore runs the same way under the fake.
#pragma once

#include <cstddef>
#include <cstdint>

// One input event from the kit: a character, or an extended key from the
// sysop's local keyboard given as a PC scan code.
enum KitEventType : int { KIT_EVENT_CHAR = 0, KIT_EVENT_EXTENDED = 1 };

struct KitInputEvent {
  int type = KIT_EVENT_CHAR;  // KitEventType
  unsigned char key = 0;      // the byte, or the scan code
};

// Option bits of KitControl::option_flags.
constexpr uint16_t KIT_OPT_KEEP_LINE_SPEED = 0x10;   // keep the speed the BBS left
constexpr uint16_t KIT_OPT_NO_LOCAL_LOGIN = 0x100;   // never ask for a name locally

// Status line setting that hides the local status line.
constexpr int KIT_STATUS_NONE = 8;

// Exit codes the sysop can rely on (errorlevels, as classic door kits use).
enum KitExitCode : int {
  KIT_EXIT_NORMAL = 0,
  KIT_EXIT_CARRIER_LOST = 1,
  KIT_EXIT_ERROR = 2,          // the drop file or the connection was unusable
  KIT_EXIT_TIME_UP = 3,
  KIT_EXIT_IDLE = 4,
};

struct KitControl {
  // Set by the game before kit_start.
  char program_name[41] = "";
  uint16_t option_flags = 0;
  uint16_t inactivity_seconds = 200;
  bool page_pausing = true;
  bool inactivity_suspended = false;
  bool emulation_pass_through = false;
  void (*before_exit)() = nullptr;
  // Shows a short notice (the time-limit warnings) over the game's screen;
  // set by the screen layer. Without it the kit writes the notice itself.
  void (*notice)(const char* text) = nullptr;

  // Read by the game after kit_start.
  uint32_t line_speed = 0;           // 0 means a local session
  // The sysop's own terminal (-L), not a caller's line: when it closes there
  // is nobody to unwind for, so the kit leaves at once. Every other session,
  // whatever its line speed, gets the caller's orderly unwind.
  bool local_console = false;
  // Output goes out as UTF-8 (-UTF8, or a local UTF-8 terminal): every code
  // page 437 character, the glyphs at control codes too, reaches the caller
  // as the letter it shows.
  bool output_utf8 = false;
  char caller_real_name[64] = "";
  char caller_alias[64] = "";
  uint16_t caller_user_number = 0;
  uint8_t caller_ansi = 0;
  uint8_t caller_avatar = 0;
  uint8_t caller_rip = 0;
  int node = 1;

  // Session time: seconds left at kit_start (0 = no limit) and the moment the
  // session began on the kit's clock.
  int64_t time_limit_seconds = 0;
  uint64_t start_ms = 0;

  // The line speed (bits per second, 8N1) that output is budgeted against
  // where the device cannot say what is still queued: the sysop's -BPS, or
  // the drop file's speed on a pipe or a modem-speed line. 0: no budget.
  uint32_t pace_bps = 0;
};

// The raw device under the kit. Every member takes the backend's context.
struct KitBackend {
  void* ctx = nullptr;
  // One event, waiting at most wait_ms (0 polls). False when none came; a
  // lost connection is reported through carrier(), never as an event.
  bool (*get_input)(void* ctx, KitInputEvent* event, int wait_ms) = nullptr;
  // Bytes to the caller (CP437, already clean of 0xFF by the renderer).
  void (*send)(void* ctx, const char* bytes, size_t length) = nullptr;
  // Nonzero while the caller is connected.
  int (*carrier)(void* ctx) = nullptr;
  void (*sleep_ms)(void* ctx, int ms) = nullptr;
  // Monotonic milliseconds.
  uint64_t (*now_ms)(void* ctx) = nullptr;
  // Closes the connection and ends the process (the fake ends the test's
  // session instead). Must not return in the real backend.
  void (*terminate)(void* ctx, int exit_code, bool hang_up) = nullptr;
  // Pending signal-style requests (hang-up, terminate): returns a KitExitCode
  // to leave with, or -1 when none is pending. May be null.
  int (*pending_exit)(void* ctx) = nullptr;
  // Bytes sent that the device still holds for the caller (the kernel's send
  // queue), or -1 when it cannot tell. May be null (cannot tell).
  long (*output_queued)(void* ctx) = nullptr;
};

// The process-wide control record.
KitControl& kit_control();

// Replace the backend (tests); nullptr returns to the real Linux backend.
void kit_set_backend(const KitBackend* backend);
const KitBackend& kit_backend();

// The drop file as the BBS named it, when the kit is handed a prepared copy:
// the sysop's messages and log then name the file they know.
void kit_set_drop_file_origin(const char* path);

// Reads the kit's switches (-D, -N, -L, -SOCKET, ...). Once, before start.
void od_parse_cmd_line_cons(int argc, char** argv);
// What the kit makes of one command-line word: KIT_SWITCH_UNKNOWN, a switch
// without a value, or one that takes the next word as its value. Any prefix
// and case the parser accepts ("-", "/", "--"; "-l", "/LOCAL", "--Local").
enum KitSwitchKind : int { KIT_SWITCH_UNKNOWN = -1, KIT_SWITCH_FLAG = 0, KIT_SWITCH_VALUE = 1 };
KitSwitchKind kit_switch_kind(const char* arg);
// "-H", "-h", "/h" or "--h" asks for help unless a descriptor number follows
// (then it is -SOCKET, as some BBS set-ups write it).
bool kit_help_switch(const char* arg, const char* next);
// Reads the drop file and opens the connection. On a hopeless drop file or
// connection it logs and prints one line and ends the process (exit 2).
void kit_start();
// Calls before_exit once, closes everything and ends the process.
[[noreturn]] void kit_exit(int errorlevel, bool hang_up);

bool kit_get_input(KitInputEvent* event, int wait_ms, int flags);
int kit_get_key(bool wait);
void kit_send(const char* bytes, size_t length, bool local_echo);
void kit_send_text(const char* text);
void kit_send_emulated(const char* text, bool remote);
// Nonzero while the caller is connected and still has time: once the time
// limit is reached the game unwinds as from a dropped line (its last run is
// credited), then the kit ends the session with KIT_EXIT_TIME_UP.
int kit_carrier();
// Nonzero while the caller's line is up, time left or not. Only the exit's
// drain asks this: it still reads the terminal's last answers after the time
// ran out, and stops only when the line itself is gone.
int kit_line_connected();
void kit_sleep(int ms);
void kit_set_status_line(int setting);
uint64_t kit_now_ms();
// Bytes sent to the caller that the line has not carried yet, as far as the
// kit can know: the device's own queue, or the pacing budget at `pace_bps`
// (whichever is larger). 0 when neither applies.
size_t kit_output_backlog();
// Bytes a second the caller's line carries as far as the kit knows: the
// pacing speed's, 0 when the kit has none (a fast line, or one whose speed
// only the device's queue shows).
uint32_t kit_line_rate();

// The sysop log's path (data/door.log unless -LOG named another).
const char* kit_log_path();
// A background run of the program that never starts the kit writes its log
// lines to the door's own log as this node.
void kit_log_as(const char* path, int node);

// --- pacing by the terminal's own answers --------------------------------------
//
// Between the door and the caller there may be buffers the device's queue
// never shows (a modem gateway's, a relay's, the far end's receive window),
// and many BBSes write 38400 whatever the line carries. Only the caller's
// terminal knows what has arrived, so on a terminal that answers, the kit
// follows output with a cursor-position request ("\e[6n") and counts the
// bytes before it delivered when its answer comes back. One request is out at
// a time. When an answer shows the line carrying clearly less than its
// declared speed (an answer later than that speed predicts by more than
// KIT_PACE_SLOW_EXCESS_MS), the bytes not yet answered count as backlog and
// the rate the answers show becomes the line's rate, so frames are dropped
// rather than queued and idle frames are sized to the real line. A terminal
// that stops answering falls back to the device's queue and declared speed.
// At full speed only the request bytes change.
constexpr uint64_t KIT_PACE_SLOW_EXCESS_MS = 250;
// Answers to samples smaller than this say more about the round trip than
// about the line's rate.
constexpr uint64_t KIT_PACE_SAMPLE_MIN_BYTES = 64;
// The request itself.
constexpr char KIT_POSITION_REQUEST[] = "\x1b[6n";
// The terminal answered the probe: it may be asked for its position.
void kit_pace_by_answers(bool on);
// A request is out and its answer not in yet: the decoder takes a cursor
// position report as that answer only now (other times the same bytes are a
// key: "\e[1;2R" is Shift+F3).
bool kit_position_request_outstanding();
// The decoder read the answer to the outstanding request.
void kit_position_answered();
// What the answers have shown (tests and benchmarks).
struct KitPaceState {
  bool asking;          // requests are being sent
  bool slow;            // the answers show a line slower than declared
  bool fast;            // an answer has shown the line as fast as declared
  uint32_t rate;        // bytes a second the answers show (0: none yet)
  uint64_t unanswered;  // bytes sent that no answer has confirmed yet
  unsigned long answers;
};
KitPaceState kit_pace_state();

// One line in the sysop log (never to the caller).
void kit_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
