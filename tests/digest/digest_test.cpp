// Digests against the published vectors and against the openssl command, and
// the ids and signatures built on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "digest.h"

namespace {

// The buffer has one character more than the digits need, and the resize drops it. Empty input
// therefore gives an empty string, not a stray zero character.
std::string hex_of(const std::string& bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  hex_lower(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
  out.resize(bytes.size() * 2);
  return out;
}

// The length is passed along with the data, so zero bytes inside a message are hashed like any
// others.
std::string sha_hex(const std::string& m) { return sha256_hex(m.data(), m.size()).text; }

std::string hmac_hex(const std::string& key, const std::string& m) {
  uint8_t d[SHA256_BYTES];
  hmac_sha256(key.data(), key.size(), m.data(), m.size(), d);
  return hex_of(std::string(reinterpret_cast<char*>(d), SHA256_BYTES));
}

struct ShaVector {
  const char* label;
  std::string message;
  const char* digest;
};

// The lengths exercise the padding. 56 bytes plus the marker byte and the 8-byte length make 65,
// one too many for a single block. A million bytes fill exactly 15625 blocks, so the padding gets
// a block to itself.
TEST(Sha256, MatchesFips180Vectors) {
  const ShaVector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits, two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& v : vectors) EXPECT_EQ(sha_hex(v.message), v.digest) << v.label;
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
  std::string m;
  // Since 7 is odd, the bytes repeat only after 256 steps. Neighbouring pieces therefore differ,
  // and one that was lost, repeated or swapped would change the digest.
  for (int i = 0; i < 300; ++i) m.push_back(static_cast<char>(i * 7 + 3));
  const std::string whole = sha_hex(m);
  // Piece sizes that straddle the 64-byte block and the 56-byte padding edge.
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    // Each piece size needs a context of its own, because sha256_final ends the one it is given.
    Sha256 ctx;
    sha256_init(&ctx);
    for (size_t at = 0; at < m.size(); at += piece) {
      // The last piece is cut to what is left: with a piece of 127, the 300 bytes go in as 127,
      // 127 and 46.
      sha256_update(&ctx, m.data() + at, std::min(piece, m.size() - at));
    }
    uint8_t d[SHA256_BYTES];
    sha256_final(&ctx, d);
    EXPECT_EQ(hex_of(std::string(reinterpret_cast<char*>(d), 32)), whole) << "piece " << piece;
  }
}

TEST(HmacSha256, MatchesRfc4231Vectors) {
  struct HmacVector {
    const char* label;
    std::string key, data;
    const char* mac;  // a prefix for the truncated case
  };
  std::string key4;
  // The key is the bytes 1 to 25 in order.
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<char>(i));
  const HmacVector vectors[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", key4, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 5, truncated", std::string(20, '\x0c'), "Test With Truncation",
       "a3b6167473100ee06e0c796c2955552b"},
      {"case 6, key longer than a block", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7, key and data longer than a block", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& v : vectors) {
    std::string mac = hmac_hex(v.key, v.data);
    // Compares only as many digits as the vector gives: 32 for the truncated case, which is 16
    // bytes, and the full 64 for the others.
    EXPECT_EQ(mac.substr(0, strlen(v.mac)), v.mac) << v.label;
  }
}

TEST(HexLower, WritesTwoLowerCaseDigitsPerByteHighNibbleFirst) {
  // The explicit length 5 is needed because the text starts with a zero byte, where a plain
  // literal would end. The byte 0f must keep its leading zero.
  EXPECT_EQ(hex_of(std::string("\x00\x0f\xa0\xff\x5c", 5)), "000fa0ff5c");
  EXPECT_EQ(hex_of(""), "");
}

// ---- against the openssl command on random inputs ----------------------------

class OpensslCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before dir_ is set. TearDown still runs after a skip, and the empty
    // dir_ tells it that there is nothing to delete.
    if (system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    // A writable array rather than a literal pointer, because mkdtemp replaces the X characters in
    // place.
    char dir[] = "/tmp/digest-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  // The first word of the command's output: openssl -r prints "<hex> *file".
  static std::string run(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    // Starts empty so that a command that fails or prints nothing yields an empty string. That can
    // never equal a digest, so the comparison fails instead of passing unnoticed.
    char buf[256] = "";
    if (p) {
      if (!fgets(buf, sizeof buf, p)) buf[0] = '\0';
      pclose(p);
    }
    std::string out = buf;
    size_t cut = out.find_first_of(" \n");
    if (cut != std::string::npos) out.resize(cut);
    return out;
  }
  std::string dir_;
};

TEST_F(OpensslCheck, DigestsAndMacsOfRandomInputsAgree) {
  // A fixed seed gives the same messages and keys on each run, so a failing round can be repeated.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 24; ++round) {
    // Lengths run from 0 to 699, so an empty message is possible; the key below has 1 to 150 bytes
    // and is never empty.
    std::string msg(rng() % 700, '\0');
    for (char& c : msg) c = static_cast<char>(rng());
    std::string key(1 + rng() % 150, '\0');  // short keys and keys beyond a block
    for (char& c : key) c = static_cast<char>(rng());
    // The message reaches openssl through a file and the key as hex digits, so random bytes never
    // pass through the shell, where quotes or zero bytes would break the command.
    std::string file = write_file("m" + std::to_string(round), msg);

    EXPECT_EQ(sha_hex(msg), run("openssl dgst -sha256 -r '" + file + "'")) << "round " << round;
    EXPECT_EQ(hmac_hex(key, msg),
              run("openssl dgst -sha256 -r -mac HMAC -macopt hexkey:" + hex_of(key) + " '" + file +
                  "'"))
        << "round " << round << " key length " << key.size();
  }
}

TEST_F(OpensslCheck, SignatureAndCallerTokenAreHmacsKeyedWithTheSecret) {
  const std::string secret = "0123456789abcdef0123456789abcdef-board-secret";
  const std::string body = "{\"bbs\":\"Kerlu Online\",\"timestamp\":1765843200}";
  const std::string key_opt = " -mac HMAC -macopt hexkey:" + hex_of(secret) + " ";

  std::string f = write_file("body", body);
  // The signature covers the body's bytes alone, so the file holds the body with no newline added.
  EXPECT_EQ(std::string(request_signature(secret.c_str(), body.c_str()).text),
            run("openssl dgst -sha256 -r" + key_opt + "'" + f + "'"));

  // The token's message is a fixed prefix, a bar and the caller's name with its space kept.
  // Changing any of these in caller_token changes every token.
  std::string t = write_file("token", "kerluglint-caller|Bob Smith");
  EXPECT_EQ(std::string(caller_token(secret.c_str(), "Bob Smith").text),
            run("openssl dgst -sha256 -r" + key_opt + "'" + t + "'"));
}

TEST_F(OpensslCheck, ScoreEventIdHashesNameOffsetAndLineWithZeroSeparators) {
  const std::string line = "story\tBob\t1200\t20261216\r\n";
  // The zeros are added as single characters, since a zero inside a literal would cut the string
  // short. The offset goes in as decimal text and the line keeps its CR LF: 12 + 1 + 3 + 1 + 25 =
  // 42 bytes. The separators keep name and offset apart, so "Board1" with 20 cannot match "Board"
  // with 120.
  std::string expected_input = std::string("Kerlu Online") + '\0' + "120" + '\0' + line;
  std::string f = write_file("event", expected_input);
  EXPECT_EQ(std::string(score_event_id("Kerlu Online", 120, line.data(), line.size()).text),
            run("openssl dgst -sha256 -r '" + f + "'"));
}

// ---- ids ---------------------------------------------------------------------

TEST(ScoreEventId, SameLineAtSameOffsetRepeatsAndAnotherOffsetDiffers) {
  const std::string line = "daily\tAlice\t900\n";
  std::string at0 = score_event_id("Board", 0, line.data(), line.size()).text;
  // The id depends on its arguments alone, with no clock or random part, so hashing the same log
  // line again gives the same id.
  EXPECT_EQ(at0, score_event_id("Board", 0, line.data(), line.size()).text);
  EXPECT_NE(at0, score_event_id("Board", 120, line.data(), line.size()).text);
  EXPECT_NE(at0, score_event_id("Board2", 0, line.data(), line.size()).text);
  EXPECT_EQ(at0.size(), 64u);
}

TEST(ShortId, TwoIdsForTheSameTextInTheSameSecondDiffer) {
  // Both calls get the same text and normally fall within one second, so the ids can differ only
  // if something besides text and seconds goes into them.
  ShortId a = short_id("Bob");
  ShortId b = short_id("Bob");
  EXPECT_STRNE(a.text, b.text);
  for (const ShortId& id : {a, b}) {
    EXPECT_EQ(strlen(id.text), 32u);
    // strspn counts the leading characters that are lower-case hex digits; 32 means that the whole
    // id consists of them.
    EXPECT_EQ(strspn(id.text, "0123456789abcdef"), 32u);
  }
}

TEST(ShortId, AnOverlongTextStillGivesAnId) {
  // 5000 characters is far longer than an ordinary name. The check is on the id's length alone,
  // not on how much of the text counts towards it.
  std::string big(5000, 'x');
  ShortId id = short_id(big.c_str());
  EXPECT_EQ(strlen(id.text), 32u);
}

}  // namespace
