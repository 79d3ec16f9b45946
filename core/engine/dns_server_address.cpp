#include "engine/dns_server_address.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <array>
#include <string>

#include "engine/split_once.hpp"

namespace pulsebay {

std::optional<DNSServerAddress> DNSServerAddress::parse(std::string_view text) {
  const std::string whole(text);
  std::array<std::uint8_t, 16> buffer{};
  if (inet_pton(AF_INET, whole.c_str(), buffer.data()) == 1) {
    return DNSServerAddress{false, 0, {buffer.begin(), buffer.begin() + 4}};
  }
  // Split once at "%", dropping empty pieces.
  const SplitPieces pieces = splitOnce(whole, '%');
  if (pieces.first.empty()) return std::nullopt;
  const std::string address(pieces.first);
  const std::string scope(pieces.second.value_or(std::string_view{}));
  if (inet_pton(AF_INET6, address.c_str(), buffer.data()) != 1) return std::nullopt;
  std::uint32_t index = 0;
  if (!scope.empty()) {
    index = if_nametoindex(scope.c_str());
    if (index == 0) return std::nullopt;
  }
  return DNSServerAddress{true, index, {buffer.begin(), buffer.end()}};
}

asio::ip::udp::endpoint DNSServerAddress::endpoint(std::uint16_t port) const {
  if (isIPv6 && bytes.size() == 16) {
    asio::ip::address_v6::bytes_type raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return {asio::ip::address_v6(raw, scopeID), port};
  }
  asio::ip::address_v4::bytes_type raw{};
  for (std::size_t i = 0; i < raw.size() && i < bytes.size(); ++i) raw[i] = bytes[i];
  return {asio::ip::address_v4(raw), port};
}

}  // namespace pulsebay
