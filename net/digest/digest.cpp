// SHA-256, HMAC-SHA256 and the derived ids and signatures.
#include "digest.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr size_t BLOCK = 64;

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t state[8], const uint8_t block[BLOCK]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + K[i] + w[i];
    uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

DigestHex to_hex(const uint8_t digest[SHA256_BYTES]) {
  DigestHex out;
  hex_lower(digest, SHA256_BYTES, out.text);
  return out;
}

// HMAC as an incremental digest: start with the key, feed the message into
// `inner` in any pieces, finish with the outer hash.
struct Hmac {
  uint8_t key_block[BLOCK];
  Sha256 inner;
};

void hmac_start(Hmac* h, const void* key, size_t key_length) {
  memset(h->key_block, 0, BLOCK);
  if (key_length > BLOCK) {
    sha256(key, key_length, h->key_block);  // long keys are replaced by their digest
  } else if (key_length > 0) {
    memcpy(h->key_block, key, key_length);
  }
  uint8_t pad[BLOCK];
  for (size_t i = 0; i < BLOCK; ++i) pad[i] = h->key_block[i] ^ 0x36;
  sha256_init(&h->inner);
  sha256_update(&h->inner, pad, BLOCK);
}

void hmac_finish(Hmac* h, uint8_t out[SHA256_BYTES]) {
  uint8_t inner_digest[SHA256_BYTES];
  sha256_final(&h->inner, inner_digest);
  uint8_t pad[BLOCK];
  for (size_t i = 0; i < BLOCK; ++i) pad[i] = h->key_block[i] ^ 0x5c;
  Sha256 outer;
  sha256_init(&outer);
  sha256_update(&outer, pad, BLOCK);
  sha256_update(&outer, inner_digest, SHA256_BYTES);
  sha256_final(&outer, out);
}

// Ids are made on the main thread and on the lobby poller thread.
std::atomic<uint32_t> g_short_id_counter{0};

}  // namespace

void sha256_init(Sha256* ctx) {
  memcpy(ctx->state, H0, sizeof H0);
  ctx->bit_count = 0;
  ctx->block_used = 0;
}

void sha256_update(Sha256* ctx, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  ctx->bit_count += static_cast<uint64_t>(length) * 8;
  while (length > 0) {
    size_t take = BLOCK - ctx->block_used;
    if (take > length) take = length;
    memcpy(ctx->block + ctx->block_used, p, take);
    ctx->block_used += take;
    p += take;
    length -= take;
    if (ctx->block_used == BLOCK) {
      compress(ctx->state, ctx->block);
      ctx->block_used = 0;
    }
  }
}

void sha256_final(Sha256* ctx, uint8_t out[SHA256_BYTES]) {
  uint64_t bits = ctx->bit_count;
  ctx->block[ctx->block_used++] = 0x80;
  if (ctx->block_used > BLOCK - 8) {
    memset(ctx->block + ctx->block_used, 0, BLOCK - ctx->block_used);
    compress(ctx->state, ctx->block);
    ctx->block_used = 0;
  }
  memset(ctx->block + ctx->block_used, 0, BLOCK - 8 - ctx->block_used);
  for (int i = 0; i < 8; ++i) ctx->block[BLOCK - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(ctx->state, ctx->block);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(ctx->state[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(ctx->state[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(ctx->state[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(ctx->state[i]);
  }
}

void sha256(const void* bytes, size_t length, uint8_t out[SHA256_BYTES]) {
  Sha256 ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes, length);
  sha256_final(&ctx, out);
}

void hmac_sha256(const void* key, size_t key_length, const void* message, size_t length,
                 uint8_t out[SHA256_BYTES]) {
  Hmac h;
  hmac_start(&h, key, key_length);
  sha256_update(&h.inner, message, length);
  hmac_finish(&h, out);
}

void hex_lower(const uint8_t* bytes, size_t count, char* out) {
  static const char DIGITS[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 0x0f];
  }
  out[2 * count] = '\0';
}

DigestHex sha256_hex(const void* bytes, size_t length) {
  uint8_t d[SHA256_BYTES];
  sha256(bytes, length, d);
  return to_hex(d);
}

DigestHex hmac_sha256_hex(const char* key, const void* message, size_t length) {
  uint8_t d[SHA256_BYTES];
  hmac_sha256(key, key ? strlen(key) : 0, message, length, d);
  return to_hex(d);
}

DigestHex request_signature(const char* secret, const void* body, size_t length) {
  return hmac_sha256_hex(secret, body, length);
}

DigestHex request_signature(const char* secret, const char* body) {
  return hmac_sha256_hex(secret, body, body ? strlen(body) : 0);
}

DigestHex caller_token(const char* secret, const char* caller_name) {
  static const char PREFIX[] = "kerluglint-caller|";
  // Prefix and name go in as two pieces, so no name length can overflow a
  // buffer of ours.
  Hmac h;
  hmac_start(&h, secret, secret ? strlen(secret) : 0);
  sha256_update(&h.inner, PREFIX, sizeof PREFIX - 1);
  if (caller_name) sha256_update(&h.inner, caller_name, strlen(caller_name));
  uint8_t d[SHA256_BYTES];
  hmac_finish(&h, d);
  return to_hex(d);
}

ShortId short_id(const char* text) {
  uint32_t n = ++g_short_id_counter;
  // The formatted text is cut to 299 characters; the id only has to differ.
  char buf[300];
  int len = snprintf(buf, sizeof buf, "%s|%ld|%lu|%p|%ld|%d", text ? text : "",
                     static_cast<long>(static_cast<int32_t>(time(nullptr))),
                     static_cast<unsigned long>(n), static_cast<void*>(&g_short_id_counter),
                     static_cast<long>(static_cast<int32_t>(clock())), static_cast<int>(getpid()));
  if (len < 0) len = 0;
  if (static_cast<size_t>(len) > sizeof buf - 1) len = sizeof buf - 1;
  uint8_t d[SHA256_BYTES];
  sha256(buf, static_cast<size_t>(len), d);
  ShortId out;
  hex_lower(d, 16, out.text);
  return out;
}

DigestHex score_event_id(const char* bbs, long long offset, const void* line, size_t length) {
  char number[24];
  int n = snprintf(number, sizeof number, "%lld", offset);
  const char* name = bbs ? bbs : "";
  Sha256 ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, name, strlen(name) + 1);     // with its zero byte
  sha256_update(&ctx, number, static_cast<size_t>(n) + 1);
  sha256_update(&ctx, line, length);
  uint8_t d[SHA256_BYTES];
  sha256_final(&ctx, d);
  return to_hex(d);
}
