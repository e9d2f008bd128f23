// One blocking HTTP(S) exchange with the score hub or the chat hub.
//
// DESIGN
// Every call opens and closes its own libcurl handle and shares nothing, so the
// lobby poller thread and the main thread may call it at the same time. TLS is
// 1.2 or newer with certificate and host-name verification always on; plain
// http is sent only to the loopback forms hub_url_allowed accepts (a port is
// required, nothing else may sit in the authority). Extra trust roots can be
// named with the CURL_CA_BUNDLE environment variable (a PEM file, as for the
// curl tool); that adds a CA, it never turns verification off. Redirects are
// not followed. A reply of any status with a complete body is a result; every
// failure gives no result and status 0. Nothing is retried.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char HTTPS_USER_AGENT[] = "KerluGLINT/1.0.0";
// A reply body must stay below this many bytes; one that reaches it fails.
constexpr size_t HTTPS_BODY_LIMIT = 65536;
// Length of the only signature we put into X-Kerlu-Signature.
constexpr size_t HTTPS_SIGNATURE_LENGTH = 64;

// How long a request may wait. The defaults are the program's; tests pass
// shorter ones so that a dead hub is found out quickly.
struct HttpsLimits {
  long connect_ms = 5000;  // name resolution and connection (TLS handshake too)
  long stall_ms = 10000;   // longest time without a byte sent or received
  long total_ms = 30000;   // the whole exchange, so a trickling peer ends too
  // When set, the exchange is given up (no result) within about a second of
  // this turning true: the lobby's poller stops without waiting for a slow hub.
  const std::atomic<bool>* cancel = nullptr;
};

// Sends a GET (body null) or a POST of the JSON body to url. The signature is
// sent as X-Kerlu-Signature only when it is exactly 64 characters. Returns the
// reply body and sets *status, or returns nothing with *status 0.
std::optional<std::string> https_request(const char* url, const char* body,
                                         const char* signature, uint32_t* status);
std::optional<std::string> https_request_limited(const char* url, const char* body,
                                                 const char* signature, uint32_t* status,
                                                 const HttpsLimits& limits);
