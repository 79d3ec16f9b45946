#include "engine/dns_server_address.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <array>
#include <string>

#include "engine/split_once.hpp"
#include "model/address_text.hpp"

namespace pulsebay {

std::optional<DNSServerAddress> DNSServerAddress::parse(std::string_view text) {
  // The whole text must be the address: a NUL byte would end it early for the system's parsers.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (auto v4 = addressBytes(AF_INET, text)) return DNSServerAddress{false, 0, std::move(*v4)};
  // Split once at "%", dropping empty pieces.
  const SplitPieces pieces = splitOnce(text, '%');
  if (pieces.first.empty()) return std::nullopt;
  auto v6 = addressBytes(AF_INET6, pieces.first);
  if (!v6) return std::nullopt;
  std::uint32_t index = 0;
  if (pieces.second) {
    index = if_nametoindex(std::string(*pieces.second).c_str());
    if (index == 0) return std::nullopt;
  }
  return DNSServerAddress{true, index, std::move(*v6)};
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
