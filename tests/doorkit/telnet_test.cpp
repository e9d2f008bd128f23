// The telnet filter of the real socket transport: what a caller's telnet
// client sends between the keys never reaches the game, and nothing it sends
// can keep the keys from reaching it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "kit_local.h"
#include "transport.h"

namespace {

constexpr char IAC = '\xff', SB = '\xfa', SE = '\xf0';

// Sends `stream` from the caller's end of a telnet socket and returns the
// bytes the kit hands the game, read until the line is quiet.
std::string through_telnet_filter(const std::string& stream) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  TransportSetup setup;
  setup.kind = TRANSPORT_SOCKET;
  setup.socket_fd = pair[0];
  setup.telnet = true;
  char error[256];
  EXPECT_TRUE(transport_open(setup, error, sizeof error)) << error;
  EXPECT_EQ(write(pair[1], stream.data(), stream.size()), (ssize_t)stream.size());
  std::string got;
  const KitBackend& b = kit_linux_backend();
  KitInputEvent ev;
  while (b.get_input(b.ctx, &ev, 200)) got.push_back((char)ev.key);
  close(pair[1]);
  close(pair[0]);
  return got;
}

TEST(TelnetFilter, SubnegotiationsAreSwallowedButNeverOutlastTheirBound) {
  const std::string terminal_type = std::string{IAC, SB, 24, 0} + "xterm-256color" + IAC + SE;
  // The bound counts every byte after IAC SB, the closing IAC SE too.
  const std::string junk_within(TRANSPORT_TELNET_SB_MAX - 2, 'x');
  std::string junk_beyond;
  for (int i = 0; i < 4 * TRANSPORT_TELNET_SB_MAX; i++) junk_beyond.push_back((char)('a' + i % 26));
  struct Case {
    const char* what;
    std::string stream;
    std::string keys;
  } cases[] = {
      {"a closed terminal-type answer", "ab" + terminal_type + "cd", "abcd"},
      {"a long but closed one", std::string{IAC, SB} + junk_within + IAC + SE + "q", "q"},
      {"an escaped 255 inside one", std::string{IAC, SB, 24, IAC, IAC, 1} + IAC + SE + "q", "q"},
      // Never closed: past the bound the rest is the caller's again.
      {"one that never closes", std::string{IAC, SB} + junk_beyond + "hello",
       junk_beyond.substr(TRANSPORT_TELNET_SB_MAX) + "hello"},
      {"a later one after a runaway", std::string{IAC, SB} + junk_beyond + terminal_type + "Q",
       junk_beyond.substr(TRANSPORT_TELNET_SB_MAX) + "Q"},
  };
  for (const Case& c : cases) EXPECT_EQ(through_telnet_filter(c.stream), c.keys) << c.what;
}

}  // namespace
