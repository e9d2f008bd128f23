// An in-process chat hub for the lobby's tests: it records every request the
// poller sends, answers from a script (or with a default reply), can hold a
// request until the test lets it go (or the lobby cancels it), and runs the
// poller's clock virtually so 2 s and 15 s intervals are checked exactly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lobby_local.h"

struct WireReply {
  std::optional<std::string> body;  // none: the hub did not answer
  uint32_t status = 200;
};

struct WireRequest {
  std::string url, body, signature;
  uint64_t at_ms;  // virtual clock when it was sent
  bool leaving;
  long leave_ms;  // the most a "leave" may take; 0 for other requests
};

class LobbyWire {
 public:
  std::atomic<uint64_t> mono{5000000};
  std::atomic<int64_t> wall{1800000000};
  // How much virtual time giving up a held request takes (a real wire only
  // notices the stop within about a second).
  std::atomic<uint64_t> cancel_costs_ms{0};
  // Sleeps of the main thread (the stop's waiting steps).
  std::atomic<int> main_sleeps{0};

  LobbyHooks hooks() {
    LobbyHooks h;
    h.context = this;
    h.wall_seconds = [](void* c) { return static_cast<LobbyWire*>(c)->wall.load(); };
    h.mono_ms = [](void* c) { return static_cast<LobbyWire*>(c)->mono.load(); };
    h.sleep_ms = [](void* c, int ms) { static_cast<LobbyWire*>(c)->sleep(ms); };
    h.send = [](void* c, const char* url, const char* body, const char* sig, uint32_t* status,
                long leave_ms, const std::atomic<bool>* cancel) {
      return static_cast<LobbyWire*>(c)->send(url, body, sig, status, leave_ms, cancel);
    };
    return h;
  }

  // The next replies, in order; afterwards every request gets `fallback`.
  void script(WireReply reply) {
    std::lock_guard<std::mutex> g(m_);
    script_.push_back(std::move(reply));
  }
  WireReply fallback{std::string("{\"ok\":true}"), 200};

  // Requests from now on wait until release() (or the lobby's cancel); a
  // "leave" only with leaves_too.
  void hold(bool leaves_too = false) {
    std::lock_guard<std::mutex> g(m_);
    held_ = true;
    hold_leaves_ = leaves_too;
  }
  void release() {
    std::lock_guard<std::mutex> g(m_);
    held_ = false;
    cv_.notify_all();
  }
  // While holding: lets exactly one request through.
  void pass_one() {
    std::lock_guard<std::mutex> g(m_);
    passes_++;
    cv_.notify_all();
  }
  bool holding_a_request() {
    std::lock_guard<std::mutex> g(m_);
    return waiting_;
  }

  std::vector<WireRequest> requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }
  size_t count() {
    std::lock_guard<std::mutex> g(m_);
    return requests_.size();
  }

  // Waits (real time, generous) until `done` holds for the requests so far.
  template <typename F>
  bool wait_for(F done, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (done(requests())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool wait_requests(size_t n) {
    return wait_for([n](const std::vector<WireRequest>& r) { return r.size() >= n; });
  }

  // The main (test) thread's sleeps are real (lobby_stop's bounded wait); the
  // poller's advance the virtual clock and yield for a moment.
  std::thread::id main_thread = std::this_thread::get_id();

 private:
  void sleep(int ms) {
    if (std::this_thread::get_id() == main_thread) {
      main_sleeps++;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    mono += (uint64_t)ms;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }

  std::optional<std::string> send(const char* url, const char* body, const char* sig,
                                  uint32_t* status, long leave_ms, const std::atomic<bool>* cancel) {
    const bool leaving = leave_ms > 0;
    std::unique_lock<std::mutex> g(m_);
    requests_.push_back({url, body, sig, mono.load(), leaving, leave_ms});
    waiting_ = true;
    bool holds = held_ && (!leaving || hold_leaves_);
    while (holds && passes_ == 0 && !(cancel && *cancel && !leaving)) {
      cv_.wait_for(g, std::chrono::milliseconds(5));
      holds = held_ && (!leaving || hold_leaves_);
    }
    waiting_ = false;
    if (holds && passes_ > 0) {
      passes_--;
    } else if (holds) {  // cancelled by stop
      mono += cancel_costs_ms.load();
      *status = 0;
      return std::nullopt;
    }
    WireReply r = fallback;
    if (!script_.empty()) {
      r = std::move(script_.front());
      script_.pop_front();
    }
    *status = r.body ? r.status : 0;
    return r.body;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<WireReply> script_;
  std::vector<WireRequest> requests_;
  bool held_ = false;
  bool waiting_ = false;
  int passes_ = 0;
  bool hold_leaves_ = false;
};
