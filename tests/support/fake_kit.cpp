// The fake backend's members: a virtual clock that only moves when the code
// under test waits or sleeps.
#include "fake_kit.h"

#include <cstring>
#include <iterator>

namespace {

bool fake_get_input(void* ctx, KitInputEvent* event, int wait_ms) {
  auto* k = static_cast<FakeKit*>(ctx);
  k->get_input_calls++;
  uint64_t until = k->now + (uint64_t)(wait_ms > 0 ? wait_ms : 0);
  if (k->now >= k->hangup_at) {  // time goes on after the caller has gone
    k->now = until;
    return false;
  }
  if (!k->script.empty() && k->script.front().at_ms <= until &&
      k->script.front().at_ms < k->hangup_at) {
    if (k->script.front().at_ms > k->now) k->now = k->script.front().at_ms;
    *event = k->script.front().event;
    k->script.pop_front();
    return true;
  }
  k->now = until < k->hangup_at ? until : k->hangup_at;
  return false;
}

void fake_send(void* ctx, const char* bytes, size_t length) {
  auto* k = static_cast<FakeKit*>(ctx);
  if (k->now >= k->hangup_at) return;
  k->sent.append(bytes, length);
  fake_kit_record_send(*k, length);
  static const std::string request = KIT_POSITION_REQUEST;
  const std::string chunk(bytes, length);
  for (size_t at = chunk.find(request); at != std::string::npos; at = chunk.find(request, at + 1)) {
    k->position_requests++;
    // The terminal answers once the request is through (the line carries
    // this send's bytes in order, so its end bounds the request's arrival).
    if (k->answers_position) k->arrive_at(k->line_idle_at() + k->answer_delay_ms, "\x1b[12;34R");
  }
}

long fake_output_queued(void* ctx) {
  auto* k = static_cast<FakeKit*>(ctx);
  if (k->line_hidden) return 0;
  return k->line_bps ? (long)k->line_queue() : -1;
}

int fake_carrier(void* ctx) {
  auto* k = static_cast<FakeKit*>(ctx);
  return k->now < k->hangup_at ? 1 : 0;
}

void fake_sleep(void* ctx, int ms) { static_cast<FakeKit*>(ctx)->now += (uint64_t)ms; }

uint64_t fake_now(void* ctx) {
  auto* k = static_cast<FakeKit*>(ctx);
  const uint64_t t = k->now;
  k->now += k->ms_per_clock_read;
  return t;
}

void fake_terminate(void* ctx, int code, bool) {
  auto* k = static_cast<FakeKit*>(ctx);
  k->exit_code = code;
  throw FakeKitExit{code};
}

}  // namespace

void fake_kit_record_send(FakeKit& k, size_t length) {
  k.sends.push_back({k.now, length});
  if (!k.line_bps) return;
  // Microseconds per byte at 10 bits a byte; the line starts on a byte once
  // it is idle and the byte has been sent.
  uint64_t start = k.line_done_at_us_ > k.now * 1000 ? k.line_done_at_us_ : k.now * 1000;
  k.line_done_at_us_ = start + (uint64_t)length * 10 * 1000000 / k.line_bps;
  k.line_done_at_ = (k.line_done_at_us_ + 999) / 1000;
}

size_t FakeKit::line_queue() const {
  if (!line_bps || line_done_at_us_ <= now * 1000) return 0;
  return (size_t)((line_done_at_us_ - now * 1000) * line_bps / 10 / 1000000);
}

void FakeKit::install(bool local) {
  backend_.ctx = this;
  backend_.get_input = fake_get_input;
  backend_.send = fake_send;
  backend_.carrier = fake_carrier;
  backend_.sleep_ms = fake_sleep;
  backend_.now_ms = fake_now;
  backend_.terminate = fake_terminate;
  backend_.pending_exit = nullptr;
  backend_.output_queued = fake_output_queued;
  kit_control() = KitControl{};
  sends.clear();  // a new session starts on an idle line
  line_done_at_us_ = 0;
  line_done_at_ = 0;
  kit_control().line_speed = local ? 0 : 38400;
  kit_control().local_console = local;
  kit_control().caller_ansi = 1;
  kit_set_backend(&backend_);
  kit_control().start_ms = now;
}

void FakeKit::uninstall() { kit_set_backend(nullptr); }

void FakeKit::queue(const std::string& bytes, uint64_t delay_ms) {
  uint64_t at = last_arrival() + delay_ms;
  for (unsigned char c : bytes) script.push_back({at, KitInputEvent{KIT_EVENT_CHAR, c}});
}

void FakeKit::arrive_at(uint64_t at_ms, const std::string& bytes) {
  if (at_ms < now) at_ms = now;
  auto pos = script.begin();
  while (pos != script.end() && pos->at_ms <= at_ms) ++pos;
  for (unsigned char c : bytes) pos = std::next(script.insert(pos, {at_ms, KitInputEvent{KIT_EVENT_CHAR, c}}));
}

void FakeKit::queue_scan(unsigned char scan, uint64_t delay_ms) {
  script.push_back({last_arrival() + delay_ms, KitInputEvent{KIT_EVENT_EXTENDED, scan}});
}
