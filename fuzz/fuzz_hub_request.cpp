// The league hub's request handling on hostile requests: method, path and
// query, headers and body, through the route table on a throw-away database.
// Input: first byte picks the method, then the target up to a line feed,
// then header lines up to an empty line, then the body. A header
// "x-kerlu-signature: ok" is replaced by the body's true signature, so the
// fuzzer gets past the signature check to the fields behind it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/json_in.h"
#include "api/routes.h"
#include "digest.h"
#include "store/migrations.h"
#include "store/store.h"

namespace {

constexpr const char* SECRET = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int64_t NOW_MS = 1799150400000;

HubContext* hub() {
  static HubContext* ctx = [] {
    const char* tmp = getenv("TMPDIR");
    std::string url = std::string("sqlite:") + (tmp ? tmp : "/tmp") + "/fuzz-hub.sqlite";
    static std::unique_ptr<DbPool> pool = db_pool(url);
    DbError err;
    auto db = pool->lease(&err);
    if (!db || !migrate(*db, &err)) abort();
    BoardRecord b;
    b.name = "Fuzz BBS";
    b.secret = SECRET;
    b.state = "active";
    store_add_board(*db, b, &err);  // already there on a second process start
    auto* c = new HubContext;
    c->pool = pool.get();
    c->now_ms = [] { return NOW_MS; };
    return c;
  }();
  return ctx;
}

void check_reply(const HubReply& r) {
  if (r.status < 200 || r.status > 599) abort();
  if (r.content_type != "application/json") return;  // the metrics text
  JsonObject o;
  if (!json_parse_object(r.body, &o)) abort();
  if (r.status >= 400) {
    const std::string* e = o.str("error");
    if (!e || o.members.size() != 1 || e->empty() || e->size() > 60) abort();
    for (char c : *e)
      if (c < 0x20 || c > 0x7e) abort();
  }
  for (char c : r.log_board)
    if (c < 0x20 || c > 0x7e || c == '"') abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* methods[] = {"GET", "POST", "PUT", "HEAD", "DELETE", "OPTIONS"};
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  HubRequest req;
  req.method = methods[data[0] % 6];
  size_t nl = in.find('\n');
  req.target = in.substr(0, nl);
  size_t q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  size_t pos = nl == std::string::npos ? in.size() : nl + 1;
  bool sign = false;
  while (pos < in.size()) {
    size_t end = in.find('\n', pos);
    if (end == std::string::npos) end = in.size();
    std::string line = in.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (name == "x-kerlu-signature" && value == "ok") sign = true;
    else req.headers.emplace_back(name, value);
  }
  req.body = pos < in.size() ? in.substr(pos) : "";
  if (sign)
    req.headers.emplace_back("x-kerlu-signature",
                             request_signature(SECRET, req.body.data(), req.body.size()).text);
  req.peer = "192.0.2.1";
  std::string route;
  check_reply(hub_handle(req, *hub(), &route));
  return 0;
}
