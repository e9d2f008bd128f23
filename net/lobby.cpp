// The lobby's shared state, its poller thread and the exchange with the chat
// hub (see lobby.h for the guarantees).
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "digest.h"
#include "https_client.h"
#include "json.h"
#include "lobby_local.h"
#include "sys.h"

namespace {

constexpr int POLL_WAKE_MS = 100;
constexpr uint64_t POLL_CHATTING_MS = 2000;
constexpr uint64_t POLL_PLAYING_MS = 15000;
constexpr int STOP_SLEEP_MS = 100;  // stop looks at the thread this often
constexpr int JOIN_WAIT_MS = 1000;
constexpr size_t BODY_SIZE = 1200;
constexpr size_t BBS_ESCAPED = 140;
constexpr size_t PLAYER_ESCAPED = 80;
constexpr size_t TEXT_ESCAPED = 324;
constexpr size_t ERROR_SIZE = 60;
constexpr const char NOT_ANSWERING[] = "The lobby is not answering.";

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

int64_t real_wall(void*) { return sys_now(); }
uint64_t real_mono(void*) {
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
void real_sleep(void*, int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
std::optional<std::string> real_send(void*, const char* url, const char* body,
                                     const char* signature, uint32_t* status, long leave_ms,
                                     const std::atomic<bool>* cancel) {
  // Other requests have the program's limits and are cut short by the stop.
  HttpsLimits limits;
  if (leave_ms > 0) {
    const long wait = leave_ms < LOBBY_LEAVE_WAIT_MS ? leave_ms : LOBBY_LEAVE_WAIT_MS;
    limits = HttpsLimits{wait, wait, leave_ms, nullptr};
  } else {
    limits.cancel = cancel;
  }
  return https_request_limited(url, body, signature, status, limits);
}

// ---- the ring (lock held) ---------------------------------------------------------

int ring_slot(const LobbyState& s, int index) {
  return (s.ring_first + index) % LOBBY_RING_LINES;
}

struct LineVisit {
  LobbyState* state;
  int64_t now;
};

// Appends one `lines` element: the oldest line makes room when the ring is full.
void append_line(void* context, const char* element) {
  auto* v = static_cast<LineVisit*>(context);
  LobbyState& s = *v->state;
  int slot;
  if (s.ring_count == LOBBY_RING_LINES) {
    slot = s.ring_first;
    s.ring_first = (s.ring_first + 1) % LOBBY_RING_LINES;
  } else {
    slot = ring_slot(s, s.ring_count++);
  }
  lobby_clean_line(element, s.ring[slot]);
  s.ring_time[slot] = v->now;
  if (s.received < INT32_MAX) s.received++;
}

// ---- the exchange --------------------------------------------------------------------

void set_status(LobbyState& s, const char* text) { text_cut(s.status, sizeof s.status, text, LOBBY_STATUS_SIZE - 1); }

void apply_ok_reply(LobbyState& s, const char* body) {
  int64_t v;
  if (json_get_int(body, "players", &v)) s.players = (int32_t)v;
  if (json_get_int(body, "bbses", &v)) s.bbses = (int32_t)v;
  if (json_get_int(body, "chatting", &v)) s.chatting_count = (int32_t)v;
  if (json_get_int(body, "cursor", &v) && v >= s.cursor) s.cursor = v;
  LineVisit visit{&s, s.hooks.wall_seconds(s.hooks.context)};
  json_scan_strings(body, "lines", append_line, &visit);
}

void apply_refusal(LobbyState& s, const char* body, long status) {
  char error[ERROR_SIZE];
  if (!json_get_string(body, "error", error, sizeof error)) text_copy(error, sizeof error, "refused");
  size_t n = 0;
  for (; n < LOBBY_REPLY_SIZE - 1 && body[n]; ++n)
    s.reply[n] = printable((unsigned char)body[n]) ? body[n] : ' ';
  s.reply[n] = 0;
  char text[200];
  snprintf(text, sizeof text, "Lobby: %s (HTTP %ld)", error, status);
  set_status(s, text);
  if (status == 401 || status == 403) s.stop = true;
}

// ---- the poller thread ------------------------------------------------------------------

void poller(LobbyState* sp) {
  LobbyState& s = *sp;
  uint64_t last_exchange = 0;
  for (;;) {
    char message[LOBBY_MESSAGE_SIZE];
    bool have_message = false, stopping, poll_now, chatting;
    {
      std::lock_guard<std::mutex> g(s.lock);
      stopping = s.stop;
      poll_now = s.poll_now;
      s.poll_now = false;
      chatting = s.chatting;
      if (s.queue_count > 0) {
        memcpy(message, s.queue[0], sizeof message);
        for (int i = 1; i < s.queue_count; ++i) memcpy(s.queue[i - 1], s.queue[i], LOBBY_MESSAGE_SIZE);
        s.queue_count--;
        have_message = true;
      }
    }
    if (stopping) break;  // a message taken now is dropped
    uint64_t now = s.hooks.mono_ms(s.hooks.context);
    if (have_message) {
      lobby_exchange_on(s, "message", message);
      last_exchange = s.hooks.mono_ms(s.hooks.context);
      continue;
    }
    uint64_t interval = chatting ? POLL_CHATTING_MS : POLL_PLAYING_MS;
    if (poll_now || now - last_exchange >= interval) {
      lobby_exchange_on(s, "poll", nullptr);
      last_exchange = s.hooks.mono_ms(s.hooks.context);
    }
    s.hooks.sleep_ms(s.hooks.context, POLL_WAKE_MS);
  }
  lobby_exchange_on(s, "leave", nullptr);
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.running = false;
  }
  s.thread_done = true;
}

// The thread must not take the signals the door's main thread waits for.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE, SIGQUIT, SIGALRM, SIGCHLD}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

// ---- pure helpers ------------------------------------------------------------------------

bool lobby_clean_name(const char* name, char (&out)[LOBBY_NAME_MAX + 1]) {
  size_t n = 0;
  for (; name && name[n] && n < LOBBY_NAME_MAX; ++n) {
    unsigned char c = (unsigned char)name[n];
    out[n] = (printable(c) && c != '`') ? (char)c : '_';
  }
  out[n] = 0;
  return n > 0;
}

void lobby_clean_line(const char* line, char (&out)[LOBBY_LINE_SIZE]) {
  size_t n = 0;
  for (; line[n] && n < LOBBY_LINE_MAX; ++n) out[n] = printable((unsigned char)line[n]) ? line[n] : '?';
  out[n] = 0;
}

bool lobby_message_valid(const char* text) {
  if (!text) return false;
  size_t n = 0;
  for (; text[n]; ++n) {
    unsigned char c = (unsigned char)text[n];
    if (!printable(c) || c == '`' || n >= LOBBY_MESSAGE_MAX) return false;
  }
  return n >= 1;
}

bool lobby_build_body(const HubConfig& config, const char* session_id, const char* op,
                      int64_t seq, int64_t timestamp, const char* player,
                      const char* caller_token, bool chatting, int64_t cursor,
                      const char* text, char* out, size_t capacity) {
  char bbs[BBS_ESCAPED];
  if (!json_escape(config.bbs, bbs, sizeof bbs)) return false;
  int n;
  if (strcmp(op, "leave") == 0) {
    n = snprintf(out, capacity,
                 "{\"bbs\":\"%s\",\"game\":\"%s\",\"session\":\"%s\",\"op\":\"leave\","
                 "\"seq\":%lld,\"timestamp\":%lld}",
                 bbs, HUB_GAME_ID, session_id, (long long)seq, (long long)timestamp);
    return n > 0 && (size_t)n < capacity;
  }
  char name[PLAYER_ESCAPED];
  if (!json_escape(player, name, sizeof name)) return false;
  n = snprintf(out, capacity,
               "{\"bbs\":\"%s\",\"game\":\"%s\",\"session\":\"%s\",\"op\":\"%s\",\"seq\":%lld,"
               "\"timestamp\":%lld,\"player\":\"%s\",\"caller\":\"%s\",\"location\":\"%s\","
               "\"cursor\":%lld",
               bbs, HUB_GAME_ID, session_id, op, (long long)seq, (long long)timestamp, name,
               caller_token, chatting ? "chat" : "playing", (long long)cursor);
  if (n <= 0 || (size_t)n >= capacity) return false;
  size_t used = (size_t)n;
  if (text) {
    char escaped[TEXT_ESCAPED];
    if (!json_escape(text, escaped, sizeof escaped)) return false;
    ShortId event = short_id(text);
    n = snprintf(out + used, capacity - used, ",\"text\":\"%s\",\"event\":\"%s\"", escaped, event.text);
    if (n <= 0 || (size_t)n >= capacity - used) return false;
    used += (size_t)n;
  }
  if (used + 2 > capacity) return false;
  out[used++] = '}';
  out[used] = 0;
  return true;
}

LobbyHooks lobby_real_hooks() {
  LobbyHooks h;
  h.wall_seconds = real_wall;
  h.mono_ms = real_mono;
  h.sleep_ms = real_sleep;
  h.send = real_send;
  return h;
}

// ---- one instance --------------------------------------------------------------------------

bool lobby_check_and_prepare_on(LobbyState& s, const char* caller_name) {
  HubConfig config;
  if (!hub_config_read(config) || strlen(config.secret) < HUB_SECRET_MIN || hub_chat_disabled())
    return false;
  char url[HUB_CHAT_URL_SIZE];
  hub_chat_url(config, url);
  if (!hub_url_allowed(url)) return false;
  char name[LOBBY_NAME_MAX + 1];
  if (!lobby_clean_name(caller_name, name)) return false;
  DigestHex token = caller_token(config.secret, name);
  ShortId session = short_id(name);
  std::lock_guard<std::mutex> g(s.lock);
  s.config = config;
  memcpy(s.chat_url, url, sizeof url);
  memcpy(s.caller, name, sizeof name);
  memcpy(s.caller_token, token.text, sizeof s.caller_token);
  memcpy(s.session_id, session.text, sizeof s.session_id);
  s.seq = 0;
  s.cursor = 0;
  return true;
}

bool lobby_start_on(LobbyState& s, const char* caller_name) {
  if (s.initialised) {
    std::lock_guard<std::mutex> g(s.lock);
    return s.running;
  }
  if (!s.hooks.send) s.hooks = lobby_real_hooks();
  s.initialised = true;
  if (!lobby_check_and_prepare_on(s, caller_name)) return false;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.running = true;
    s.poll_now = true;
  }
  SignalsBlocked blocked;
  try {
    s.thread = new std::thread(poller, &s);
  } catch (...) {
    delete s.thread;
    s.thread = nullptr;
    std::lock_guard<std::mutex> g(s.lock);
    s.running = false;
    return false;
  }
  return true;
}

// Whatever the stop's wait came to, the thread is never left joinable: one
// that returns within `wait_ms` is joined, one still inside a hung exchange
// is let go (the process is about to end, and a joinable thread at exit is a
// fault).
static void end_thread(LobbyState& s, int wait_ms) {
  for (int waited = 0; !s.thread_done && waited < wait_ms; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!s.thread || !s.thread->joinable()) return;
  if (s.thread_done)
    s.thread->join();
  else
    s.thread->detach();
}

void lobby_stop_on(LobbyState& s, int within_ms) {
  if (!s.initialised) return;
  if (within_ms < STOP_SLEEP_MS) within_ms = STOP_SLEEP_MS;
  bool was_running;
  {
    const uint64_t now = s.hooks.mono_ms ? s.hooks.mono_ms(s.hooks.context) : real_mono(nullptr);
    const uint64_t leave_by = now + (uint64_t)within_ms;
    std::lock_guard<std::mutex> g(s.lock);
    was_running = s.running;
    // A second stop (the process-wide one is asked once) only ever hurries.
    if (s.leave_by_ms == 0 || leave_by < s.leave_by_ms) s.leave_by_ms = leave_by;
    s.stop = true;
  }
  if (!was_running) {
    // A thread that ended by itself (401/403) is joined here.
    end_thread(s, JOIN_WAIT_MS);
    return;
  }
  const int sleeps = within_ms / STOP_SLEEP_MS;
  // Once the thread has said its "leave", its return is waited for at most
  // a second, or a tenth of a short wait.
  const int join_wait_ms = within_ms >= LOBBY_STOP_MS ? JOIN_WAIT_MS : within_ms / 10;
  for (int i = 1; i <= sleeps; ++i) {
    s.hooks.sleep_ms(s.hooks.context, STOP_SLEEP_MS);
    bool running;
    {
      std::lock_guard<std::mutex> g(s.lock);
      running = s.running;
    }
    if (running && i < sleeps) continue;
    // The thread only has to return now; wait for that a little. Once the
    // stop's own wait is over it is not waited for any more.
    end_thread(s, running ? 0 : join_wait_ms);
    return;
  }
}

bool lobby_available_on(LobbyState& s) {
  if (!s.initialised) return false;
  std::lock_guard<std::mutex> g(s.lock);
  return s.running && !s.stop;
}

void lobby_set_chatting_on(LobbyState& s, bool chatting) {
  if (!s.initialised) return;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.chatting != chatting) s.poll_now = true;
  s.chatting = chatting;
}

bool lobby_submit_on(LobbyState& s, const char* text) {
  if (!lobby_available_on(s) || !lobby_message_valid(text)) return false;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.queue_count >= LOBBY_QUEUE_SLOTS) return false;
  text_copy(s.queue[s.queue_count++], LOBBY_MESSAGE_SIZE, text);
  return true;
}

int lobby_lines_on(LobbyState& s, LobbyLine* out, int maximum, int32_t* received) {
  if (received) *received = 0;
  if (!s.initialised || maximum <= 0) return 0;
  std::lock_guard<std::mutex> g(s.lock);
  if (received) *received = s.received;
  int n = maximum < s.ring_count ? maximum : s.ring_count;
  if (n > LOBBY_RING_LINES) n = LOBBY_RING_LINES;
  for (int i = 0; i < n; ++i)
    memcpy(out[i], s.ring[ring_slot(s, s.ring_count - n + i)], LOBBY_LINE_SIZE);
  return n;
}

void lobby_counts_on(LobbyState& s, int* players, int* bbses, int* chatting) {
  int p = 0, b = 0, c = 0;
  if (s.initialised) {
    std::lock_guard<std::mutex> g(s.lock);
    p = s.players;
    b = s.bbses;
    c = s.chatting_count;
  }
  if (players) *players = p;
  if (bbses) *bbses = b;
  if (chatting) *chatting = c;
}

void lobby_status_on(LobbyState& s, char (&out)[LOBBY_STATUS_SIZE]) {
  out[0] = 0;
  if (!s.initialised) return;
  std::lock_guard<std::mutex> g(s.lock);
  memcpy(out, s.status, sizeof out);
}

bool lobby_ticker_line_on(LobbyState& s, char* out, size_t capacity) {
  if (capacity) out[0] = 0;
  if (!s.initialised || capacity == 0) return false;
  int64_t now = s.hooks.wall_seconds ? s.hooks.wall_seconds(s.hooks.context) : sys_now();
  std::lock_guard<std::mutex> g(s.lock);
  for (int i = s.ring_count - 1; i >= 0; --i) {
    int slot = ring_slot(s, i);
    const char* line = s.ring[slot];
    if (line[0] == ' ' || strncmp(line, "[Lobby]", 7) == 0 || strncmp(line, "[Mail]", 6) == 0)
      continue;
    if (now - s.ring_time[slot] >= LOBBY_TICKER_SECONDS) return false;
    text_cut(out, capacity, line, capacity - 1);
    return true;
  }
  return false;
}

long lobby_exchange_on(LobbyState& s, const char* op, const char* text) {
  int64_t seq, cursor;
  bool chatting;
  HubConfig config;
  char url[HUB_CHAT_URL_SIZE], caller[LOBBY_NAME_MAX + 1], token[65], session[33];
  const bool leaving = strcmp(op, "leave") == 0;
  uint64_t leave_by;
  {
    std::lock_guard<std::mutex> g(s.lock);
    leave_by = s.leave_by_ms;
    seq = ++s.seq;
    cursor = s.cursor;
    chatting = s.chatting;
    config = s.config;
    memcpy(url, s.chat_url, sizeof url);
    memcpy(caller, s.caller, sizeof caller);
    memcpy(token, s.caller_token, sizeof token);
    memcpy(session, s.session_id, sizeof session);
  }
  char body[BODY_SIZE];
  int64_t now = s.hooks.wall_seconds(s.hooks.context);
  if (!lobby_build_body(config, session, op, seq, now, caller, token, chatting, cursor, text, body,
                        sizeof body))
    return 0;
  DigestHex signature = request_signature(config.secret, body);
  uint32_t status = 0;
  long leave_ms = 0;
  if (leaving) {
    // Never longer than the stop still waits: past that the process ends.
    leave_ms = LOBBY_LEAVE_MS;
    if (leave_by != 0) {
      const uint64_t mono = s.hooks.mono_ms(s.hooks.context);
      if (mono >= leave_by) return 0;  // nobody waits for it any more: nothing is sent
      if (leave_by - mono < (uint64_t)leave_ms) leave_ms = (long)(leave_by - mono);
    }
  }
  std::optional<std::string> reply =
      s.hooks.send(s.hooks.context, url, body, signature.text, &status, leave_ms, &s.stop);
  std::lock_guard<std::mutex> g(s.lock);
  if (!reply) {
    set_status(s, NOT_ANSWERING);
    return 0;
  }
  if (status == 200) {
    s.status[0] = 0;
    apply_ok_reply(s, reply->c_str());
  } else {
    apply_refusal(s, reply->c_str(), (long)status);
  }
  return (long)status;
}

LobbyState& lobby_instance() {
  // Never destroyed: the poller may outlive main's return (see lobby.h).
  static LobbyState* state = new LobbyState;
  return *state;
}

// ---- the process-wide lobby -------------------------------------------------------------------

bool lobby_start(const char* caller_name) { return lobby_start_on(lobby_instance(), caller_name); }
void lobby_stop(int within_ms) { lobby_stop_on(lobby_instance(), within_ms); }
bool lobby_available() { return lobby_available_on(lobby_instance()); }
void lobby_set_chatting(bool chatting) { lobby_set_chatting_on(lobby_instance(), chatting); }
bool lobby_submit(const char* text) { return lobby_submit_on(lobby_instance(), text); }
int lobby_lines(LobbyLine* out, int maximum, int32_t* received) {
  return lobby_lines_on(lobby_instance(), out, maximum, received);
}
void lobby_counts(int* players, int* bbses, int* chatting) {
  lobby_counts_on(lobby_instance(), players, bbses, chatting);
}
void lobby_status(char (&out)[LOBBY_STATUS_SIZE]) { lobby_status_on(lobby_instance(), out); }
bool lobby_ticker_line(char* out, size_t capacity) {
  return lobby_ticker_line_on(lobby_instance(), out, capacity);
}
bool lobby_check_and_prepare(const char* caller_name) {
  LobbyState& s = lobby_instance();
  if (!s.hooks.send) s.hooks = lobby_real_hooks();
  s.initialised = true;
  return lobby_check_and_prepare_on(s, caller_name);
}
long lobby_exchange(const char* op, const char* text) { return lobby_exchange_on(lobby_instance(), op, text); }
void lobby_reply_text(char (&out)[LOBBY_REPLY_SIZE]) {
  LobbyState& s = lobby_instance();
  std::lock_guard<std::mutex> g(s.lock);
  memcpy(out, s.reply, sizeof out);
}
void lobby_address(char* out, size_t capacity) {
  LobbyState& s = lobby_instance();
  std::lock_guard<std::mutex> g(s.lock);
  text_cut(out, capacity, s.chat_url, capacity - 1);
}
void lobby_board_name(char* out, size_t capacity) {
  LobbyState& s = lobby_instance();
  std::lock_guard<std::mutex> g(s.lock);
  text_cut(out, capacity, s.config.bbs, capacity - 1);
}
