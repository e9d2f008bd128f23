// The HTTP(S) exchange over libcurl (see https_client.h).
#include "https_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hub_config.h"

namespace {

// Limits of the request target, as the hub has always been addressed: longer
// addresses are refused rather than sent.
constexpr size_t URL_UNITS_MAX = 1023;  // UTF-16 units of the whole address
constexpr size_t HOST_MAX = 255;
constexpr size_t PATH_MAX_CHARS = 767;
constexpr size_t QUERY_MAX_CHARS = 511;  // with its leading '?'

void curl_start_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Length of a UTF-8 text in UTF-16 units: four-byte sequences take two.
size_t utf16_units(const char* s) {
  size_t units = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if ((*p & 0xC0) == 0x80) continue;
    units += (*p >= 0xF0) ? 2 : 1;
  }
  return units;
}

// Owns what libcurl hands out, so every path releases it.
struct CurlParts {
  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
  ~CurlParts() {
    if (easy) curl_easy_cleanup(easy);
    if (url) curl_url_cleanup(url);
    if (headers) curl_slist_free_all(headers);
  }
};

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

bool url_part(CURLU* url, CURLUPart part, CurlText& out) {
  return curl_url_get(url, part, &out.text, 0) == CURLUE_OK && out.text;
}

bool part_absent(CURLU* url, CURLUPart part) {
  CurlText t;
  return !url_part(url, part, t);
}

// Parses the address and decides whether it may be used: https to anywhere,
// plain http only to the loopback host with an explicit port and nothing else
// in the authority. Sets loopback for the proxy choice.
bool parse_target(const char* address, CURLU* url, bool* loopback) {
  if (!hub_url_allowed(address)) return false;
  if (utf16_units(address) > URL_UNITS_MAX) return false;
  if (curl_url_set(url, CURLUPART_URL, address, 0) != CURLUE_OK) return false;
  CurlText scheme, host, path;
  if (!url_part(url, CURLUPART_SCHEME, scheme) || !url_part(url, CURLUPART_HOST, host))
    return false;
  if (strlen(host.text) > HOST_MAX) return false;
  if (url_part(url, CURLUPART_PATH, path) && strlen(path.text) > PATH_MAX_CHARS) return false;
  CurlText query;
  if (url_part(url, CURLUPART_QUERY, query) && strlen(query.text) + 1 > QUERY_MAX_CHARS)
    return false;
  *loopback = strcmp(host.text, "127.0.0.1") == 0 || strcmp(host.text, "localhost") == 0;
  if (strcmp(scheme.text, "https") == 0) return true;
  if (strcmp(scheme.text, "http") != 0 || !*loopback) return false;
  CurlText port;
  return url_part(url, CURLUPART_PORT, port) && part_absent(url, CURLUPART_USER) &&
         part_absent(url, CURLUPART_PASSWORD);
}

struct BodySink {
  std::string body;
  bool overflow = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* context) {
  auto* sink = static_cast<BodySink*>(context);
  size_t n = size * count;
  // The body and its terminator must fit the 64 KiB the callers expect.
  if (sink->body.size() + n >= HTTPS_BODY_LIMIT) {
    sink->overflow = true;
    return 0;  // makes libcurl abort the transfer
  }
  sink->body.append(data, n);
  return n;
}

// Ends a request when no byte has moved for the stall time, while waiting for
// the reply as much as while sending or receiving. libcurl's own low-speed
// check averages over several seconds, so a few hundred bytes sent at the
// start would keep a silent hub alive for longer than we allow.
struct StallWatch {
  using Clock = std::chrono::steady_clock;
  long stall_ms = 0;
  const std::atomic<bool>* cancel = nullptr;
  curl_off_t down = -1;
  curl_off_t up = -1;
  Clock::time_point last_move = Clock::now();
};

int watch_progress(void* context, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* w = static_cast<StallWatch*>(context);
  if (w->cancel && w->cancel->load()) return 1;
  auto now = StallWatch::Clock::now();
  if (down != w->down || up != w->up) {
    w->down = down;
    w->up = up;
    w->last_move = now;
    return 0;
  }
  auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - w->last_move);
  return idle.count() > w->stall_ms ? 1 : 0;  // nonzero aborts the transfer
}

bool signature_sendable(const char* signature) {
  if (!signature || strlen(signature) != HTTPS_SIGNATURE_LENGTH) return false;
  // Never let a header value carry a line break or another control byte.
  for (const char* p = signature; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x21 || static_cast<unsigned char>(*p) > 0x7E)
      return false;
  return true;
}

bool add_header(curl_slist** list, const char* line) {
  curl_slist* grown = curl_slist_append(*list, line);
  if (!grown) return false;
  *list = grown;
  return true;
}

}  // namespace

std::optional<std::string> https_request(const char* url, const char* body,
                                         const char* signature, uint32_t* status) {
  return https_request_limited(url, body, signature, status, HttpsLimits{});
}

std::optional<std::string> https_request_limited(const char* url, const char* body,
                                                 const char* signature, uint32_t* status,
                                                 const HttpsLimits& limits) {
  uint32_t dummy = 0;
  if (!status) status = &dummy;
  *status = 0;
  if (!url) return std::nullopt;
  curl_start_once();

  CurlParts c;
  c.url = curl_url();
  c.easy = curl_easy_init();
  if (!c.url || !c.easy) return std::nullopt;
  bool loopback = false;
  if (!parse_target(url, c.url, &loopback)) return std::nullopt;

  if (!add_header(&c.headers, "Content-Type: application/json")) return std::nullopt;
  // libcurl would otherwise wait for a "100 Continue" before larger bodies.
  if (!add_header(&c.headers, "Expect:")) return std::nullopt;
  if (signature_sendable(signature)) {
    std::string line = std::string("X-Kerlu-Signature: ") + signature;
    if (!add_header(&c.headers, line.c_str())) return std::nullopt;
  }

  BodySink sink;
  StallWatch watch;
  watch.stall_ms = limits.stall_ms;
  watch.cancel = limits.cancel;
  CURL* e = c.easy;
  bool ok = curl_easy_setopt(e, CURLOPT_CURLU, c.url) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_USERAGENT, HTTPS_USER_AGENT) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, c.headers) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, watch_progress) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &watch) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limits.total_ms) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect_body) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  // A loopback hub is never reached through a proxy.
  if (ok && loopback) ok = curl_easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK;
  const char* ca_bundle = getenv("CURL_CA_BUNDLE");
  if (ok && ca_bundle && *ca_bundle) ok = curl_easy_setopt(e, CURLOPT_CAINFO, ca_bundle) == CURLE_OK;
  if (ok && body) {
    ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(strlen(body))) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_POSTFIELDS, body) == CURLE_OK;
  } else if (ok) {
    ok = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!ok) return std::nullopt;

  if (curl_easy_perform(e) != CURLE_OK || sink.overflow) return std::nullopt;
  long code = 0;
  if (curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0)
    return std::nullopt;
  *status = static_cast<uint32_t>(code);
  return std::move(sink.body);
}
