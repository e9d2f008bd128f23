// IPv4/IPv6 addresses and CIDR ranges: the per-board address lists and the
// trusted proxies whose X-Forwarded-For is believed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IpAddr {
  std::array<uint8_t, 16> bytes{};  // IPv4 as ::ffff:a.b.c.d
};

struct Cidr {
  IpAddr base;
  int prefix = 128;  // over the 128-bit form (an IPv4 /24 is stored as /120)
};

bool ip_parse(const std::string& text, IpAddr* out);
// "a.b.c.d", "a.b.c.d/n", "v6", "v6/n". False on anything else.
bool cidr_parse(const std::string& text, Cidr* out);
// A comma-separated list (spaces allowed around items); empty text: empty list.
bool cidr_list_parse(const std::string& text, std::vector<Cidr>* out, std::string* bad);
bool cidr_contains(const Cidr& range, const IpAddr& addr);
bool cidr_list_contains(const std::vector<Cidr>& list, const IpAddr& addr);

// The client's address: the peer, unless the peer is a trusted proxy and the
// request carries X-Forwarded-For; then the rightmost listed address that is
// not itself a trusted proxy (addresses further left are the client's own
// claims). An unreadable header leaves the peer.
std::string client_address(const std::string& peer, const std::string* forwarded_for,
                           const std::vector<Cidr>& trusted);
