// The name servers of a NetworkManager IP configuration object, from its property values.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/network_manager_client.hpp"

namespace pulsebay {
namespace {

using Servers = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Each value gets a one-key dictionary of its own, the array-of-dictionaries shape in which
// NetworkManager publishes NameserverData. The values stay variants so that a case can put a
// number where a string belongs.
NMProperties nameserverData(const std::vector<sdbus::Variant>& addresses) {
  std::vector<NMProperties> entries;
  for (const auto& address : addresses) entries.push_back({{"address", address}});
  return {{"NameserverData", sdbus::Variant(entries)}};
}

std::uint32_t v4(const char* text) {
  std::uint32_t raw = 0;
  EXPECT_EQ(inet_pton(AF_INET, text, &raw), 1);
  return raw;
}

// The vector needs its 16 bytes before the call, because inet_pton writes through the pointer and
// can't grow it.
Bytes v6(const char* text) {
  Bytes bytes(16);
  EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1);
  return bytes;
}

TEST(NMConfigServers, FromProperties) {
  // The two properties hold different addresses, so the result shows which one was read; a merge
  // of both would give two servers.
  NMProperties both = nameserverData({sdbus::Variant(std::string("203.0.113.53"))});
  both["Nameservers"] = sdbus::Variant(std::vector<std::uint32_t>{v4("198.51.100.1")});
  // An empty expected list stands both for nothing configured and for values that can't be used.
  // In the row of skipped entries five of six drop out under AF_INET: an IPv6 address, a host
  // name, an empty string, an octet of 300 and an integer variant.
  const struct {
    const char* what;
    int family;
    NMProperties config;
    Servers expected;
  } cases[] = {
      {"address entries in order", AF_INET,
       nameserverData({sdbus::Variant(std::string("198.51.100.1")), sdbus::Variant(std::string("203.0.113.53"))}),
       {"198.51.100.1", "203.0.113.53"}},
      {"IPv6 entry with its zone kept", AF_INET6,
       nameserverData({sdbus::Variant(std::string("fe80::1%wlan0")), sdbus::Variant(std::string("2001:db8::53"))}),
       {"fe80::1%wlan0", "2001:db8::53"}},
      {"repeated entry once", AF_INET,
       nameserverData({sdbus::Variant(std::string("198.51.100.1")), sdbus::Variant(std::string("198.51.100.1"))}),
       {"198.51.100.1"}},
      {"entries that aren't addresses of the family skipped", AF_INET,
       nameserverData({sdbus::Variant(std::string("2001:db8::53")), sdbus::Variant(std::string("dns.example")),
                       sdbus::Variant(std::string("")), sdbus::Variant(std::string("198.51.100.300")),
                       sdbus::Variant(std::uint32_t{5}), sdbus::Variant(std::string("203.0.113.9"))}),
       {"203.0.113.9"}},
      {"entry without an address skipped", AF_INET, {{"NameserverData", sdbus::Variant(std::vector<NMProperties>{{}})}}, {}},
      {"entries win over the older list", AF_INET, both, {"203.0.113.53"}},
      {"older IPv4 list in network byte order", AF_INET,
       {{"Nameservers", sdbus::Variant(std::vector<std::uint32_t>{v4("198.51.100.1"), v4("203.0.113.53"), v4("198.51.100.1")})}},
       {"198.51.100.1", "203.0.113.53"}},
      {"older IPv6 list, short arrays skipped", AF_INET6,
       {{"Nameservers", sdbus::Variant(std::vector<Bytes>{v6("2001:db8::53"), Bytes{1, 2, 3, 4}, Bytes{}})}},
       {"2001:db8::53"}},
      {"older list of the wrong type", AF_INET6,
       {{"Nameservers", sdbus::Variant(std::vector<std::uint32_t>{v4("198.51.100.1")})}}, {}},
      {"entries of the wrong type fall back to the older list", AF_INET,
       {{"NameserverData", sdbus::Variant(std::string("198.51.100.1"))},
        {"Nameservers", sdbus::Variant(std::vector<std::uint32_t>{v4("203.0.113.1")})}},
       {"203.0.113.1"}},
      {"no properties", AF_INET, {}, {}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row by its
  // text.
  for (const auto& c : cases) EXPECT_EQ(NetworkManagerClient::configServers(c.family, c.config), c.expected) << c.what;
}

}  // namespace
}  // namespace pulsebay
