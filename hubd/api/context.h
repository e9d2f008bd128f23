// What every handler works on: the database pool, the hub's clock, the
// league's settings, the leaderboard cache and the request counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "cidr.h"
#include "store/db.h"

enum class EnrollPolicy { Open, Approval, Closed };

struct HubSettings {
  EnrollPolicy enroll = EnrollPolicy::Open;
  // Enrollment attempts one address may make per hour: a script cannot fill
  // the league with names.
  int64_t enroll_per_hour = 10;
  std::vector<std::string> games = {"kerluglint"};
  std::vector<Cidr> trusted_proxies;
  // Rows sent per leaderboard: more than the door's 8 KB cache can hold of
  // short names, so it is always full.
  int64_t board_rows = 200;
};

// Bodies of leaderboard replies, per board, kept until a local write to that
// board's game and mode, or for at most CACHE_MS (so another hub process's
// writes show within a second). Keys are "GROUP|..." where GROUP is
// "game|mode"; an upload drops only its own group, so reads of the other
// modes stay in memory while scores stream in.
class BoardCache {
 public:
  static constexpr int64_t CACHE_MS = 1000;
  struct Stamp {
    uint64_t all = 0;
    uint64_t group = 0;
  };
  bool get(const std::string& group, const std::string& key, int64_t now_ms, std::string* body);
  // The stamp to build a reply under: taken before reading the database, so
  // a write that lands meanwhile makes the reply stale at once.
  Stamp stamp(const std::string& group);
  void put(const std::string& key, int64_t now_ms, Stamp stamp, std::string body);
  void invalidate(const std::string& group);
  void invalidate_all();

 private:
  struct Entry {
    std::string body;
    int64_t built_ms = 0;
    Stamp stamp;
  };
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, uint64_t> groups_;
  uint64_t all_ = 0;
};

// Prometheus counters: requests by route and status, latency histogram.
class HubMetrics {
 public:
  static constexpr double BUCKETS_MS[] = {1, 2, 5, 10, 25, 50, 100, 250, 500, 1000, 2500};
  void record(const std::string& route, int status, double ms);
  // The text exposition of the counters (gauges are added by the handler).
  std::string text();

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  uint64_t buckets_[sizeof(BUCKETS_MS) / sizeof(double)] = {};
  uint64_t count_ = 0;
  double sum_ms_ = 0;
};

struct HubContext {
  DbPool* pool = nullptr;
  // Milliseconds since 1970 UTC; tests replace it with their own clock.
  std::function<int64_t()> now_ms;
  HubSettings settings;
  BoardCache boards;
  HubMetrics metrics;
  ChatShared chat;  // the lobby's head count cache
};

// The system clock in milliseconds since 1970.
int64_t system_now_ms();
