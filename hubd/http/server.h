// The hub's HTTP(S) server: the only code that knows the server library
// (Boost.Beast on asio, TLS through OpenSSL). It turns each request into a
// HubRequest, answers it through the route table and logs one line for it.
//
// Why Beast: it is Boost's (kept up, in Debian as libboost-dev), made for
// serving, asynchronous (an idle or slow connection holds a socket, never a
// worker thread), its parser caps head and body sizes, beast::tcp_stream
// gives each read a deadline for the whole request (not an inactivity timer,
// so a byte a second does not keep a client alive), and TLS is asio::ssl over
// OpenSSL.
//
// DESIGN
// A few worker threads run one io_context; each connection is a session on
// its own strand, reading one request at a time under one deadline for the
// whole request, then answering it synchronously through the route table
// (handlers are short and talk only to the database). A request refused
// before it was read whole (too large, malformed) is answered, then the
// connection lingers: the write side is shut and what the client still
// sends is read and dropped for a bounded time and amount, so the client
// reads the reply instead of a reset. Stopping closes the
// acceptor, closes sessions that wait for a request, lets sessions that are
// answering finish their reply, and joins the workers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/context.h"

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 8790;  // 0: any free port (tests)
  std::string tls_cert;  // both set: HTTPS
  std::string tls_key;
  int workers = 2;
  // Open connections at once; further ones are closed at once so idle or
  // slow clients cannot take every file descriptor.
  int max_connections = 1024;
  // Whole time a client has to send one request (head and body), and to
  // start the next one on a kept-alive connection: a client sending a byte a
  // second is dropped when it runs out.
  int request_timeout_ms = 10000;
  // How long in-flight requests may take to finish after SIGTERM.
  int shutdown_grace_ms = 10000;
  bool log_requests = true;
};

class HubServer {
 public:
  HubServer();
  ~HubServer();
  // Binds and starts the worker threads. False with *why on failure.
  bool start(const ServerOptions& options, HubContext& ctx, std::string* why);
  uint16_t port() const;
  // Stops accepting, lets in-flight requests finish (up to the grace time),
  // closes idle connections, and joins the workers.
  void stop();
  // Blocks until SIGTERM or SIGINT arrives, then stops.
  void run_until_signal();

  struct Impl;  // the sessions reach the server's state through it

 private:
  std::unique_ptr<Impl> impl_;
};
