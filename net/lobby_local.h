// The lobby's state and its operations on a given instance. The public
// functions of lobby.h work on the one process-wide instance; tests make
// their own instances with their own clocks and wire.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hub_config.h"
#include "lobby.h"

// The outside world of one lobby: clocks, the pause of the poller loop and the
// exchange on the wire. `cancel` turns true when a request in flight should be
// given up; the wire must notice it within about a second. `leave_ms` is 0
// for a poll or a message; for a "leave" it is the most the whole exchange
// may take (it is not cancelled: it is the thread's last act).
struct LobbyHooks {
  void* context = nullptr;
  int64_t (*wall_seconds)(void* context) = nullptr;  // seconds since 1970
  uint64_t (*mono_ms)(void* context) = nullptr;      // monotonic milliseconds
  void (*sleep_ms)(void* context, int ms) = nullptr;
  std::optional<std::string> (*send)(void* context, const char* url, const char* body,
                                     const char* signature, uint32_t* status, long leave_ms,
                                     const std::atomic<bool>* cancel) = nullptr;
};

// The "leave" gets at most this long in all, and each of its connection and
// its silences at most LOBBY_LEAVE_WAIT_MS, so it fits inside the stop's
// wait together with noticing the stop. A stop that waits less trims it to
// what is left of its wait.
constexpr long LOBBY_LEAVE_MS = 2000;
constexpr long LOBBY_LEAVE_WAIT_MS = 1500;
// The program's own: the system clocks and HTTPS.
LobbyHooks lobby_real_hooks();

struct LobbyState {
  LobbyHooks hooks;
  std::atomic<bool> initialised{false};  // written once before the thread exists

  std::mutex lock;  // guards everything below unless noted
  bool running = false;
  std::atomic<bool> stop{false};  // also read by the wire while a request is in flight
  uint64_t leave_by_ms = 0;  // when the stop stops waiting (mono clock); 0 before a stop
  bool poll_now = false;
  bool chatting = false;
  HubConfig config{};
  char chat_url[HUB_CHAT_URL_SIZE] = "";
  char caller[LOBBY_NAME_MAX + 1] = "";
  char caller_token[65] = "";
  char session_id[33] = "";
  int64_t seq = 0;
  int64_t cursor = 0;
  int32_t players = 0, bbses = 0, chatting_count = 0;
  char status[LOBBY_STATUS_SIZE] = "";
  char reply[LOBBY_REPLY_SIZE] = "";
  // The ring is circular: ring_first is the oldest line's slot.
  char ring[LOBBY_RING_LINES][LOBBY_LINE_SIZE] = {};
  int64_t ring_time[LOBBY_RING_LINES] = {};
  int ring_first = 0;
  int ring_count = 0;
  int32_t received = 0;
  char queue[LOBBY_QUEUE_SLOTS][LOBBY_MESSAGE_SIZE] = {};
  int queue_count = 0;

  // The thread object; never destroyed while joinable (see lobby.h).
  std::thread* thread = nullptr;
  std::atomic<bool> thread_done{false};  // the thread function's last act
};

bool lobby_start_on(LobbyState& s, const char* caller_name);
void lobby_stop_on(LobbyState& s, int within_ms = LOBBY_STOP_MS);
bool lobby_available_on(LobbyState& s);
void lobby_set_chatting_on(LobbyState& s, bool chatting);
bool lobby_submit_on(LobbyState& s, const char* text);
int lobby_lines_on(LobbyState& s, LobbyLine* out, int maximum, int32_t* received);
void lobby_counts_on(LobbyState& s, int* players, int* bbses, int* chatting);
void lobby_status_on(LobbyState& s, char (&out)[LOBBY_STATUS_SIZE]);
bool lobby_ticker_line_on(LobbyState& s, char* out, size_t capacity);
bool lobby_check_and_prepare_on(LobbyState& s, const char* caller_name);
long lobby_exchange_on(LobbyState& s, const char* op, const char* text);

// The process-wide instance (never destroyed).
LobbyState& lobby_instance();

// Pure helpers, exposed for their tests.
// The caller name as the lobby sends it: bytes outside 0x20-0x7E and the
// backquote become '_', at most 32 characters. False when empty.
bool lobby_clean_name(const char* name, char (&out)[LOBBY_NAME_MAX + 1]);
// A line from the hub as the ring keeps it: bytes outside 0x20-0x7E become
// '?', at most 79 characters.
void lobby_clean_line(const char* line, char (&out)[LOBBY_LINE_SIZE]);
// A message the caller may send: 1-160 characters of 0x20-0x7E, no backquote.
bool lobby_message_valid(const char* text);
// The request body; false when a value cannot be escaped or it does not fit.
bool lobby_build_body(const HubConfig& config, const char* session_id, const char* op,
                      int64_t seq, int64_t timestamp, const char* player,
                      const char* caller_token, bool chatting, int64_t cursor,
                      const char* text, char* out, size_t capacity);
