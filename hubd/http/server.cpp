// Boost.Beast sessions over plain TCP or TLS, a connection limit, request
// deadlines, the request log and graceful stop (see server.h).
#include "server.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "api/routes.h"
#include "api/signed.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Request head size cap: the doors send a few hundred bytes of headers.
constexpr size_t HEADER_MAX = 8192;

// After an error reply to a request that was not read whole, what the
// client still sends is read and dropped for at most this long and this
// much before the socket closes (see Session::linger).
constexpr auto LINGER_TIME = std::chrono::seconds(5);
constexpr size_t LINGER_BYTES = 8u << 20;
constexpr size_t LINGER_CHUNK = 16384;

std::string peer_text(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

std::string log_time() {
  using namespace std::chrono;
  auto now = system_clock::now();
  time_t t = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace

struct SessionBase {
  virtual ~SessionBase() = default;
  virtual void shut() = 0;
};

struct HubServer::Impl {
  // Declared before the io_context: sessions still queued in it when it is
  // destroyed (cut off after the grace time) use these on their way out.
  ServerOptions opt;
  HubContext* ctx = nullptr;
  std::atomic<int> open{0};
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::map<uint64_t, std::weak_ptr<SessionBase>> sessions;
  uint64_t next_id = 1;
  uint16_t bound_port = 0;
  std::mutex log_mu;
  std::unique_ptr<asio::ssl::context> tls;
  asio::io_context ioc;
  // Declared after it: they go first.
  std::unique_ptr<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;

  void do_accept();
  void log(const std::string& peer, const std::string& board, const std::string& route,
           int status, double ms) {
    if (!opt.log_requests) return;
    std::string line = log_time() + " " + peer + " " + (board.empty() ? "-" : "\"" + board + "\"") +
                       " " + route + " " + std::to_string(status);
    char buf[32];
    snprintf(buf, sizeof buf, " %.1fms\n", ms);
    line += buf;
    std::lock_guard<std::mutex> g(log_mu);
    fputs(line.c_str(), stderr);
  }
  void forget(uint64_t id) {
    std::lock_guard<std::mutex> g(mu);
    sessions.erase(id);
  }
};

namespace {

template <typename Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(HubServer::Impl* s, Stream stream, std::string peer, uint64_t id)
      : s_(s), stream_(std::move(stream)), peer_(std::move(peer)), id_(id) {}
  ~Session() override {
    s_->open.fetch_sub(1);
    s_->forget(id_);
  }

  void start() {
    auto self = this->shared_from_this();
    asio::dispatch(stream_.get_executor(), [self] { self->begin(); });
  }

  void shut() override {
    auto self = this->shared_from_this();
    asio::post(stream_.get_executor(), [self] {
      self->stop_ = true;
      if (!self->busy_) self->close();
    });
  }

 private:
  auto& tcp_layer() { return beast::get_lowest_layer(stream_); }

  void begin() {
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      tcp_layer().expires_after(std::chrono::milliseconds(s_->opt.request_timeout_ms));
      auto self = this->shared_from_this();
      stream_.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
        if (ec) return self->close();
        self->read();
      });
    } else {
      read();
    }
  }

  void read() {
    if (stop_) return close();
    parser_.emplace();
    parser_->header_limit(HEADER_MAX);
    parser_->body_limit(HUB_BODY_MAX);
    tcp_layer().expires_after(std::chrono::milliseconds(s_->opt.request_timeout_ms));
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, *parser_,
                     [self](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
        ec == asio::error::eof)
      return close();
    started_ = std::chrono::steady_clock::now();
    busy_ = true;
    if (ec == http::error::body_limit) return refuse(413, "request body too large");
    if (ec == http::error::header_limit) return refuse(431, "request header too large");
    if (ec) {
      // A parse error after some bytes: answer once, then close. Nothing of
      // what was received is logged.
      if (buffer_.size() == 0 && !parser_->got_some()) return close();
      return refuse(400, "malformed request");
    }
    auto& msg = parser_->get();
    HubRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (auto& f : msg) {
      std::string name(f.name_string());
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      req.headers.emplace_back(std::move(name), std::string(f.value()));
    }
    req.body = std::move(msg.body());
    // A proxy may add its own X-Forwarded-For line below one the client
    // sent: all lines count, in order, and the rightmost entries are the
    // proxies' own.
    std::string forwarded;
    bool has_forwarded = req.header_list("x-forwarded-for", &forwarded);
    req.peer = client_address(peer_, has_forwarded ? &forwarded : nullptr,
                              s_->ctx->settings.trusted_proxies);
    client_ = req.peer;
    std::string route;
    HubReply rep = hub_handle(req, *s_->ctx, &route);
    send(std::move(rep), route, msg.keep_alive());
  }

  // Answers a request that was cut off unread (too large, malformed): the
  // reply goes out, then the connection lingers.
  void refuse(int status, const char* text) {
    linger_ = true;
    send(error_reply(status, text), "-", false);
  }

  void send(HubReply rep, const std::string& route, bool keep_alive) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                          started_)
                    .count();
    s_->ctx->metrics.record(route, rep.status, ms);
    s_->log(client_.empty() ? peer_ : client_, rep.log_board, route, rep.status, ms);
    client_.clear();
    keep_ = keep_alive && !stop_ && !s_->stopping.load();
    res_.emplace();
    res_->version(11);
    res_->result(static_cast<unsigned>(rep.status));
    res_->set(http::field::server, "kerluglint-hubd");
    res_->set(http::field::content_type, rep.content_type);
    res_->set(http::field::cache_control, "no-store");
    for (auto& [k, v] : rep.headers) res_->set(k, v);
    res_->body() = std::move(rep.body);
    res_->keep_alive(keep_);
    res_->prepare_payload();
    tcp_layer().expires_after(std::chrono::milliseconds(s_->opt.request_timeout_ms));
    auto self = this->shared_from_this();
    http::async_write(stream_, *res_, [self](beast::error_code ec, size_t) {
      self->busy_ = false;
      if (!ec && self->linger_) return self->linger();
      if (ec || !self->keep_) return self->close();
      self->read();
    });
  }

  // Closing a socket whose receive queue still holds the client's bytes
  // makes the kernel send a reset, and a reset can reach the client while
  // it is still sending and throw away the reply before it is read. So the
  // write side is shut (the client sees the reply end), and whatever the
  // client still sends is read and dropped until it stops, for a bounded
  // time and amount, before the socket closes. The bytes are read below
  // TLS: they are never looked at.
  void linger() {
    if (closed_ || stop_) return close();
    beast::error_code ec;
    tcp_layer().socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    scratch_ = std::make_unique<char[]>(LINGER_CHUNK);
    tcp_layer().expires_after(LINGER_TIME);
    drain();
  }

  void drain() {
    auto self = this->shared_from_this();
    tcp_layer().async_read_some(asio::buffer(scratch_.get(), LINGER_CHUNK),
                                [self](beast::error_code ec, size_t n) {
                                  self->lingered_ += n;
                                  if (ec || self->stop_ || self->lingered_ >= LINGER_BYTES)
                                    return self->close();
                                  self->drain();
                                });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      tcp_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
    } else {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }
    tcp_layer().close();
  }

  HubServer::Impl* s_;
  Stream stream_;
  std::string peer_;
  std::string client_;  // the request's client after the trusted-proxy rule
  uint64_t id_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> res_;
  std::chrono::steady_clock::time_point started_;
  bool busy_ = false;
  bool stop_ = false;
  bool keep_ = false;
  bool closed_ = false;
  bool linger_ = false;
  size_t lingered_ = 0;
  std::unique_ptr<char[]> scratch_;
};

}  // namespace

void HubServer::Impl::do_accept() {
  acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket sock) {
    if (ec) {
      if (stopping.load() || ec == asio::error::operation_aborted) return;
      // Out of descriptors and the like: try again after a pause instead of
      // spinning on an accept that fails at once.
      auto timer = std::make_shared<asio::steady_timer>(acceptor->get_executor(),
                                                        std::chrono::milliseconds(100));
      timer->async_wait([this, timer](beast::error_code) {
        if (!stopping.load()) do_accept();
      });
      return;
    }
    if (stopping.load()) return;
    beast::error_code pec;
    auto ep = sock.remote_endpoint(pec);
    if (pec || open.load() >= opt.max_connections) {
      sock.close(pec);
      return do_accept();
    }
    open.fetch_add(1);
    std::shared_ptr<SessionBase> session;
    uint64_t id;
    {
      std::lock_guard<std::mutex> g(mu);
      id = next_id++;
    }
    if (tls) {
      auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
          this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(sock)), *tls),
          peer_text(ep), id);
      session = s;
      {
        std::lock_guard<std::mutex> g(mu);
        sessions[id] = session;
      }
      s->start();
    } else {
      auto s = std::make_shared<Session<beast::tcp_stream>>(
          this, beast::tcp_stream(std::move(sock)), peer_text(ep), id);
      session = s;
      {
        std::lock_guard<std::mutex> g(mu);
        sessions[id] = session;
      }
      s->start();
    }
    do_accept();
  });
}

HubServer::HubServer() : impl_(std::make_unique<Impl>()) {}
HubServer::~HubServer() { stop(); }

bool HubServer::start(const ServerOptions& options, HubContext& ctx, std::string* why) {
  Impl& m = *impl_;
  m.opt = options;
  m.ctx = &ctx;
  try {
    if (!options.tls_cert.empty() || !options.tls_key.empty()) {
      if (options.tls_cert.empty() || options.tls_key.empty()) {
        *why = "--tls-cert and --tls-key go together";
        return false;
      }
      m.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
      m.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
      m.tls->use_certificate_chain_file(options.tls_cert);
      m.tls->use_private_key_file(options.tls_key, asio::ssl::context::pem);
    }
    auto addr = asio::ip::make_address(options.host);
    tcp::endpoint ep(addr, options.port);
    m.acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(m.ioc));
    m.acceptor->open(ep.protocol());
    m.acceptor->set_option(asio::socket_base::reuse_address(true));
    m.acceptor->bind(ep);
    m.acceptor->listen(asio::socket_base::max_listen_connections);
    m.bound_port = m.acceptor->local_endpoint().port();
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  m.do_accept();
  int n = options.workers < 1 ? 1 : options.workers;
  for (int i = 0; i < n; ++i) m.threads.emplace_back([&m] { m.ioc.run(); });
  return true;
}

uint16_t HubServer::port() const { return impl_->bound_port; }

void HubServer::stop() {
  Impl& m = *impl_;
  if (m.threads.empty()) return;
  if (!m.stopping.exchange(true)) {
    asio::post(m.acceptor->get_executor(), [&m] {
      beast::error_code ec;
      m.acceptor->close(ec);
    });
    std::vector<std::shared_ptr<SessionBase>> live;
    {
      std::lock_guard<std::mutex> g(m.mu);
      for (auto& [id, w] : m.sessions)
        if (auto s = w.lock()) live.push_back(s);
    }
    for (auto& s : live) s->shut();
    live.clear();
    // In-flight requests finish; whatever still runs after the grace time
    // is cut off.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(m.opt.shutdown_grace_ms);
    while (m.open.load() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m.ioc.stop();
  }
  for (auto& t : m.threads) t.join();
  m.threads.clear();
}

void HubServer::run_until_signal() {
  asio::io_context sig_ioc;
  asio::signal_set signals(sig_ioc, SIGTERM, SIGINT);
  signals.async_wait([](beast::error_code, int) {});
  sig_ioc.run();
  stop();
}
