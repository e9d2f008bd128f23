// The check every signed request passes before its handler acts: the board is
// enrolled, approved and enabled, the peer address is allowed, the HMAC of the
// exact body bytes matches, and the body's timestamp is near the hub's clock.
#pragma once

#include "context.h"
#include "json_in.h"
#include "request.h"
#include "store/store.h"

// Largest request body the hub reads: the doors' requests are under 1.2 KB,
// so this protects the hub's memory and parser from anything bigger.
constexpr size_t HUB_BODY_MAX = 4096;
// How far a request's timestamp may be from the hub's clock: bounds how long
// a captured request can be replayed.
constexpr int64_t HUB_CLOCK_WINDOW_S = 15 * 60;
constexpr const char* SIGNATURE_HEADER = "x-kerlu-signature";

struct SignedRequest {
  JsonObject body;
  BoardRecord board;
};

// True when the request passes; otherwise *refusal holds the reply (400, 401,
// 403, 413 or 503). Uses the given connection for the board lookup.
bool verify_signed(const HubRequest& req, HubContext& ctx, DbConn& db, SignedRequest* out,
                   HubReply* refusal);

// Constant-time equality of two texts of the same length.
bool equal_constant_time(const std::string& a, const std::string& b);
