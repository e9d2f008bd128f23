// The route table and the dispatch over it.
#include "routes.h"

#include <chrono>

// Picks a handler by path and method, and keeps the two lock-guarded stores that requests share:
// cached leaderboard replies and request counters. A reply is cached with the write counts seen
// before it was built, and is served only while those counts are unchanged and it is fresh.
// Invalidating therefore just raises a count and never searches the entries. The counters are kept
// in milliseconds and turned into seconds when printed.
const std::vector<Route>& hub_routes() {
  // Built once on the first call; C++ makes that initialization safe when threads race to it.
  static const std::vector<Route> table = {
      {"GET", "/healthz", "healthz", handle_healthz},
      {"GET", "/metrics", "metrics", handle_metrics},
      {"POST", "/v1/enroll/auto", "enroll", handle_enroll},
      {"POST", "/v1/score", "score", handle_score},
      {"GET", "/v1/leaderboard", "leaderboard", handle_leaderboard},
      {"POST", "/v1/chat", "chat", handle_chat},
  };
  return table;
}

HubReply hub_handle(const HubRequest& req, HubContext& ctx, std::string* route_name) {
  bool path_known = false;
  for (const Route& r : hub_routes()) {
    if (req.path != r.path) continue;
    path_known = true;
    if (req.method == r.method) {
      if (route_name) *route_name = r.name;
      return r.handler(req, ctx);
    }
  }
  // A fixed name, so paths made up by clients do not turn into route names of their own.
  if (route_name) *route_name = "unknown";
  if (path_known) {
    HubReply rep = error_reply(405, "method not allowed");
    // A path may be listed under several methods, and each gets its own Allow header.
    for (const Route& r : hub_routes())
      if (req.path == r.path) rep.headers.emplace_back("Allow", r.method);
    return rep;
  }
  return error_reply(404, "no such route");
}

int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool BoardCache::get(const std::string& group, const std::string& key, int64_t now_ms,
                     std::string* body) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  // An entry built at 5000 is served at 5999 but not at 6000. One dated later than the caller's
  // time is refused as well, so setting the clock back cannot keep it alive. A group not seen
  // before is created here with count 0, which matches a stamp taken before its first write.
  if (e.stamp.all != all_ || e.stamp.group != groups_[group] || now_ms - e.built_ms >= CACHE_MS ||
      now_ms < e.built_ms)
    return false;
  *body = e.body;
  return true;
}

BoardCache::Stamp BoardCache::stamp(const std::string& group) {
  std::lock_guard<std::mutex> g(mu_);
  return {all_, groups_[group]};
}

void BoardCache::put(const std::string& key, int64_t now_ms, Stamp stamp, std::string body) {
  std::lock_guard<std::mutex> g(mu_);
  // Stored even if a write has landed since the stamp was taken: the old stamp makes get() refuse
  // it.
  entries_[key] = {std::move(body), now_ms, stamp};
}

void BoardCache::invalidate(const std::string& group) {
  std::lock_guard<std::mutex> g(mu_);
  // Outdated bodies stay in memory until a new reply under the same key replaces them.
  ++groups_[group];
}

void BoardCache::invalidate_all() {
  std::lock_guard<std::mutex> g(mu_);
  // One increment outdates every entry, as each stamp carries this count besides that of its
  // group.
  ++all_;
}

void HubMetrics::record(const std::string& route, int status, double ms) {
  std::lock_guard<std::mutex> g(mu_);
  requests_[{route, status}]++;
  // Buckets are cumulative, as Prometheus expects: 7 ms raises the eight from 10 up. A request of
  // 3000 ms raises none and shows only in the total.
  for (size_t i = 0; i < sizeof(BUCKETS_MS) / sizeof(double); ++i)
    if (ms <= BUCKETS_MS[i]) buckets_[i]++;
  count_++;
  sum_ms_ += ms;
}

std::string HubMetrics::text() {
  // Held for the whole text, so the buckets, sum and count describe the same set of requests.
  std::lock_guard<std::mutex> g(mu_);
  std::string t;
  t += "# HELP kerluglint_hub_requests_total Requests answered, by route and status.\n";
  t += "# TYPE kerluglint_hub_requests_total counter\n";
  for (auto& [k, n] : requests_)
    t += "kerluglint_hub_requests_total{route=\"" + k.first + "\",status=\"" +
         std::to_string(k.second) + "\"} " + std::to_string(n) + "\n";
  t += "# HELP kerluglint_hub_request_seconds Time from a whole request to its reply.\n";
  t += "# TYPE kerluglint_hub_request_seconds histogram\n";
  char buf[160];
  for (size_t i = 0; i < sizeof(BUCKETS_MS) / sizeof(double); ++i) {
    snprintf(buf, sizeof buf, "kerluglint_hub_request_seconds_bucket{le=\"%g\"} %llu\n",
             BUCKETS_MS[i] / 1000.0, static_cast<unsigned long long>(buckets_[i]));
    t += buf;
  }
  // The +Inf bucket takes in every request, so it is the plain count and needs no slot in the
  // array.
  snprintf(buf, sizeof buf,
           "kerluglint_hub_request_seconds_bucket{le=\"+Inf\"} %llu\n"
           "kerluglint_hub_request_seconds_sum %.6f\n"
           "kerluglint_hub_request_seconds_count %llu\n",
           static_cast<unsigned long long>(count_), sum_ms_ / 1000.0,
           static_cast<unsigned long long>(count_));
  t += buf;
  return t;
}
