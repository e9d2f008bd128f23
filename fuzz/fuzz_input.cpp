// The caller's bytes as they arrive on a telnet socket: the transport's
// telnet filter in front of the input decoder. The bytes go into one end of
// a socket pair that the real transport reads; the kit's clock is virtual, so
// the decoder's time-outs cost nothing.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "input.h"
#include "kit.h"
#include "kit_local.h"
#include "transport.h"

namespace {

int g_peer = -1;
uint64_t g_now = 1000;

// The door's answers to the peer's telnet negotiation are taken off the
// caller's end as they come, as a caller's client would, by a thread of
// their own: one read of refusals asks for hundreds of answers at once, and
// a socket buffer left to fill would stall the transport's writes (and the
// run with them) for its write time-out.
void drain_answers() {
  char sink[4096];
  for (;;) {
    pollfd pf{g_peer, POLLIN, 0};
    if (poll(&pf, 1, -1) < 0 && errno != EINTR) return;
    if (read(g_peer, sink, sizeof sink) == 0) return;
  }
}

bool get_input(void*, KitInputEvent* event, int wait_ms) {
  const KitBackend& real = kit_linux_backend();
  if (real.get_input(real.ctx, event, 0)) return true;
  g_now += static_cast<uint64_t>(wait_ms > 0 ? wait_ms : 1);
  return false;
}
void send(void*, const char*, size_t) {}
int carrier(void*) { return 1; }
void sleep_ms_fake(void*, int ms) { g_now += static_cast<uint64_t>(ms > 0 ? ms : 0); }
uint64_t now(void*) { return g_now; }
void terminate(void*, int, bool) { abort(); }

KitBackend g_backend{nullptr, get_input, send, carrier, sleep_ms_fake, now, terminate, nullptr};

void write_all(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(g_peer, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads keys until the line has been quiet for a while; every key is one the
// decoder may produce.
void read_until_quiet() {
  int quiet = 0;
  for (int guard = 0; guard < 200000 && quiet < 3; ++guard) {
    int key = read_key(100);
    if (key < 0 || key > KEY_HANGUP) abort();
    if (key == KEY_HANGUP) abort();  // the line never dropped
    quiet = key == KEY_NONE ? quiet + 1 : 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
  g_peer = pair[1];
  fcntl(g_peer, F_SETFL, fcntl(g_peer, F_GETFL) | O_NONBLOCK);
  TransportSetup setup;
  setup.kind = TRANSPORT_SOCKET;
  setup.socket_fd = pair[0];
  setup.telnet = true;
  char error[256];
  if (!transport_open(setup, error, sizeof error)) abort();
  std::thread(drain_answers).detach();  // the answers are not looked at
  kit_control().line_speed = 38400;  // a remote caller
  kit_set_backend(&g_backend);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  input_reset();
  size_t done = 0;
  while (done < size) {  // in chunks the socket buffer always takes
    size_t n = size - done < 4096 ? size - done : 4096;
    write_all(data + done, n);
    done += n;
    read_until_quiet();
  }
  // Whatever telnet state the input left, these bytes end it, so the next
  // input starts on plain data.
  static const uint8_t reset[] = {255, 240, 255, 240};
  write_all(reset, sizeof reset);
  read_until_quiet();
  return 0;
}
