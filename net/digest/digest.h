// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and what the game derives from
// them: request signatures for the hubs, the lobby's caller token, short ids
// for sessions and chat messages, and the stable id of a queued score. The
// player files use the plain digest for their names.
//
// DESIGN
// The digest keeps one 64-byte block buffer and a running bit count; nothing
// is allocated, and updates may come in pieces of any size. Every text result
// is lower-case hex in a fixed-size record, so a caller cannot get the size
// wrong.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_BYTES = 32;

struct Sha256 {
  uint32_t state[8];
  uint64_t bit_count;     // message length so far, in bits
  uint8_t block[64];      // the block being filled
  size_t block_used;      // bytes of `block` in use
};

void sha256_init(Sha256* ctx);
void sha256_update(Sha256* ctx, const void* bytes, size_t length);
void sha256_final(Sha256* ctx, uint8_t out[SHA256_BYTES]);
// One-shot digest of a whole message.
void sha256(const void* bytes, size_t length, uint8_t out[SHA256_BYTES]);

void hmac_sha256(const void* key, size_t key_length, const void* message, size_t length,
                 uint8_t out[SHA256_BYTES]);

// 64 hex characters and the terminator: a whole digest.
struct DigestHex {
  char text[65];
};
// 32 hex characters and the terminator: half a digest.
struct ShortId {
  char text[33];
};

// Writes 2 x count lower-case hex characters and a terminator to `out`, which
// must hold 2 x count + 1 bytes.
void hex_lower(const uint8_t* bytes, size_t count, char* out);

DigestHex sha256_hex(const void* bytes, size_t length);
// HMAC-SHA256 keyed with the bytes of `key` (without its terminator).
DigestHex hmac_sha256_hex(const char* key, const void* message, size_t length);
// The X-Kerlu-Signature of a request: the HMAC of the exact body bytes, keyed
// with the board's secret.
DigestHex request_signature(const char* secret, const void* body, size_t length);
DigestHex request_signature(const char* secret, const char* body);
// A pseudonymous, stable id for a caller on this board that nobody without
// the board's secret can compute.
DigestHex caller_token(const char* secret, const char* caller_name);
// An opaque id that differs on every call (process-wide counter, time, clock,
// process id): lobby session ids and chat message ids.
ShortId short_id(const char* text);
// The id of one queued score line: the same line at the same offset always
// gets the same id, so a re-sent score is recognised by the hub.
DigestHex score_event_id(const char* bbs, long long offset, const void* line, size_t length);
