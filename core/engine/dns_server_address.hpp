#pragma once
// A DNS server's address parsed from its text: IPv4, or IPv6 with an optional "%interface" scope.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/ip/udp.hpp>

namespace pulsebay {

struct DNSServerAddress {
  bool isIPv6 = false;
  std::uint32_t scopeID = 0;       // interface index of an IPv6 scope, 0 when none
  std::vector<std::uint8_t> bytes;  // network order: 4 bytes for IPv4, 16 for IPv6

  // Absent when the text is not an address, or names a scope interface that does not exist.
  static std::optional<DNSServerAddress> parse(std::string_view text);

  // The socket address of this server at `port`.
  asio::ip::udp::endpoint endpoint(std::uint16_t port) const;

  bool operator==(const DNSServerAddress&) const = default;
};

}  // namespace pulsebay
