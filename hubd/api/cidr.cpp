// Address parsing and range tests (see cidr.h).
#include "cidr.h"

#include <arpa/inet.h>

#include <cstring>

// Turns address text into one 16-byte form, with IPv4 mapped into IPv6, so that a single prefix
// comparison serves both families. Range parsing builds on address parsing, and list parsing
// applies it to each item. The forwarded-address lookup uses the same parser and range test as it
// walks its header, and gives back the peer when it meets an entry it cannot read.
bool ip_parse(const std::string& text, IpAddr* out) {
  if (text.empty() || text.size() > 45) return false;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out->bytes = {};
    out->bytes[10] = 0xff;
    out->bytes[11] = 0xff;
    memcpy(&out->bytes[12], &v4, 4);
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    memcpy(out->bytes.data(), &v6, 16);
    return true;
  }
  return false;
}

bool cidr_parse(const std::string& text, Cidr* out) {
  size_t slash = text.find('/');
  std::string addr = text.substr(0, slash);
  if (!ip_parse(addr, &out->base)) return false;
  bool v4 = addr.find(':') == std::string::npos;
  int max = v4 ? 32 : 128;
  int prefix = max;
  if (slash != std::string::npos) {
    std::string p = text.substr(slash + 1);
    // At most three digits keep the sum at 999 or less, so it cannot overflow before the range
    // check.
    if (p.empty() || p.size() > 3) return false;
    prefix = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      prefix = prefix * 10 + (c - '0');
    }
    if (prefix > max) return false;
  }
  out->prefix = v4 ? prefix + 96 : prefix;
  return true;
}

bool cidr_list_parse(const std::string& text, std::vector<Cidr>* out, std::string* bad) {
  out->clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(pos, comma - pos);
    size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
    item = a == std::string::npos ? "" : item.substr(a, b - a + 1);
    Cidr c;
    // An empty item between two commas fails here. The ranges read before the bad item stay in the
    // output.
    if (!cidr_parse(item, &c)) {
      if (bad) *bad = item;
      return false;
    }
    out->push_back(c);
    pos = comma + 1;
  }
  return true;
}

bool cidr_contains(const Cidr& range, const IpAddr& addr) {
  int bits = range.prefix;
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // An IPv4 /12 is stored as 108: thirteen whole bytes use up 104 bits, and the 4 left give the
    // mask 0xf0 for byte 13.
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((range.base.bytes[i] & mask) != (addr.bytes[i] & mask)) return false;
  }
  return true;
}

bool cidr_list_contains(const std::vector<Cidr>& list, const IpAddr& addr) {
  for (auto& c : list)
    if (cidr_contains(c, addr)) return true;
  return false;
}

std::string client_address(const std::string& peer, const std::string* forwarded_for,
                           const std::vector<Cidr>& trusted) {
  IpAddr p;
  if (!forwarded_for || !ip_parse(peer, &p) || !cidr_list_contains(trusted, p)) return peer;
  // Walk from the right: each hop that is a trusted proxy passes the question
  // on to the address it was given.
  const std::string& h = *forwarded_for;
  size_t end = h.size();
  while (true) {
    size_t comma = h.rfind(',', end == 0 ? std::string::npos : end - 1);
    size_t start = comma == std::string::npos ? 0 : comma + 1;
    // Reached when the header begins with a comma and every address after it was trusted.
    if (end < start) return peer;
    std::string item = h.substr(start, end - start);
    size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
    item = a == std::string::npos ? "" : item.substr(a, b - a + 1);
    IpAddr ip;
    if (!ip_parse(item, &ip)) return peer;
    char buf[INET6_ADDRSTRLEN];
    std::string canonical = item;
    // Printing the parsed bytes gives one spelling per address: "2001:DB8:0::1" comes out as
    // "2001:db8::1".
    if (inet_ntop(item.find(':') == std::string::npos ? AF_INET : AF_INET6,
                  item.find(':') == std::string::npos ? static_cast<const void*>(&ip.bytes[12])
                                                      : static_cast<const void*>(ip.bytes.data()),
                  buf, sizeof buf))
      canonical = buf;
    // When every listed hop is trusted, the leftmost one is the answer.
    if (!cidr_list_contains(trusted, ip) || comma == std::string::npos) return canonical;
    end = comma;
  }
}
