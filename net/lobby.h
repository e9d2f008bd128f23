// The Kerlu Lobby: the chat room every enrolled board shares, kept present for
// the whole door session by one poller thread.
//
// DESIGN
// The poller thread polls the chat hub (every 2 s while the caller is on the
// lobby screen, every 15 s otherwise, at once after a change), sends the
// caller's queued messages, and keeps the lines and head counts the hub
// returns. The main thread never waits for the network: every function below
// takes one lock for a copy and returns. The lock is never held during network
// I/O. Lines are cleaned before they are stored, so no byte outside
// 0x20-0x7E ever reaches a caller's terminal through the lobby. The ring (80
// lines of 96 bytes) and the queue (4 messages of 161 bytes) are fixed arrays.
//
// The thread's last act is a "leave" exchange. Stopping waits at most 3 s for
// it (1 s once the caller's line is gone); a request in flight is cut short
// when stop is asked, and the "leave" has its own short limits that never
// outlast the stop's wait, so the thread normally ends inside that bound.
// The shared state is never destroyed, and the stop never leaves the
// std::thread object joinable: it is joined once the thread has ended, or
// detached when the stop's wait runs out first, so a process
// that ends while the thread is still inside the network library (the kit ends
// with _exit) never runs a destructor the thread could trip over. The thread
// blocks the hang-up and terminate signals, so those always reach the main
// thread's waits.
//
// A 401 or 403 reply ends the thread for the session (after its "leave"); the
// screens then find the lobby unavailable and show the status text.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int LOBBY_RING_LINES = 80;
constexpr size_t LOBBY_LINE_SIZE = 96;      // a slot; lines hold at most 79 characters
constexpr size_t LOBBY_LINE_MAX = 79;
constexpr int LOBBY_QUEUE_SLOTS = 4;
constexpr size_t LOBBY_MESSAGE_SIZE = 161;  // a slot; messages hold 1-160 characters
constexpr size_t LOBBY_MESSAGE_MAX = 160;
constexpr size_t LOBBY_STATUS_SIZE = 80;
constexpr size_t LOBBY_REPLY_SIZE = 160;
constexpr size_t LOBBY_NAME_MAX = 32;
// A chat line older than this is no longer news for the ticker.
constexpr int64_t LOBBY_TICKER_SECONDS = 300;

using LobbyLine = char[LOBBY_LINE_SIZE];

// ---- main thread: every call returns at once ----------------------------------

// Starts the poller for this caller, once per process (a second call answers
// whether it runs). False when the board is not set up for chat.
bool lobby_start(const char* caller_name);
// How long stopping waits for the "leave": the whole bound for a normal exit,
// and a short one once the caller's line is gone (a hang-up, the time limit,
// a signal from the BBS), when the kit gives the whole exit 2 s and the
// record, the lock and the terminal come first.
constexpr int LOBBY_STOP_MS = 3000;
constexpr int LOBBY_STOP_LINE_GONE_MS = 1000;
// Asks the thread to leave and waits at most `within_ms` for it. From the
// exit hook.
void lobby_stop(int within_ms = LOBBY_STOP_MS);
// Started, running and not stopping.
bool lobby_available();
// The caller is on the lobby screen: "chat" presence and 2 s polls. A change
// makes the thread poll at once.
void lobby_set_chatting(bool chatting);
// Queues a chat message (1-160 characters of 0x20-0x7E, no backquote) when
// fewer than four wait. False when refused.
bool lobby_submit(const char* text);
// The newest `maximum` lines (at most 80), oldest first; `received` gets the
// count of lines received this session. Returns the number copied.
int lobby_lines(LobbyLine* out, int maximum, int32_t* received);
void lobby_counts(int* players, int* bbses, int* chatting);
// Empty when all is well, else the last problem.
void lobby_status(char (&out)[LOBBY_STATUS_SIZE]);
// The newest chat line that is less than 300 s old, cut to `capacity`;
// notices ("[Lobby]", "[Mail]", lines that begin with a space) are passed over.
bool lobby_ticker_line(char* out, size_t capacity);

// ---- shared with the sysop's self-test -----------------------------------------------

// The configuration check and the caller set-up of lobby_start, without the
// thread.
bool lobby_check_and_prepare(const char* caller_name);
// One exchange ("poll", "message" or "leave") in the calling thread. The
// HTTP status, or 0 when nothing was sent or nothing came back.
long lobby_exchange(const char* op, const char* text);
void lobby_reply_text(char (&out)[LOBBY_REPLY_SIZE]);
// The chat address and the board name in use (after a successful prepare).
void lobby_address(char* out, size_t capacity);
void lobby_board_name(char* out, size_t capacity);

// `--chat-test "Player Name" [message]`: the exit code, or a negative value
// when the arguments are not the self-test's.
int lobby_selftest(int argc, char** argv);
