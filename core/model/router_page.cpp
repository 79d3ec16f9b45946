/*
 * Builds the link to the router's own page from a network snapshot and judges whether an address
 * text is a private IPv4 address. A router that is down or a personal hotspot ends url at once;
 * otherwise one gateway address is chosen, checked with isPrivateIPv4 and percent-encoded into an
 * http link. No state is kept between calls.
 */
#include "model/router_page.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

namespace pulsebay::RouterPage {

namespace {

// A part as an unsigned 8-bit value: an optional sign and decimal digits ("-0" is zero).
std::optional<std::uint8_t> octet(std::string_view part) {
  bool negative = false;
  if (!part.empty() && (part[0] == '+' || part[0] == '-')) {
    negative = part[0] == '-';
    part.remove_prefix(1);
  }
  // After the sign a digit must follow: "+" alone and "+-5" are refused.
  if (part.empty() || part[0] == '+' || part[0] == '-') return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc{} || end != part.data() + part.size() || value > 255) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Characters a URL host may carry as they are; anything else is percent-encoded, so that whatever
// the address text holds it stays the host of the link.
bool plainHostCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

std::string encodedHost(std::string_view address) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string host;
  for (const char c : address) {
    if (plainHostCharacter(c)) {
      host += c;
    } else {
      // Without the cast a byte from 0x80 up could be negative and index outside the table. "%"
      // itself becomes "%25".
      const auto byte = static_cast<unsigned char>(c);
      host += '%';
      host += hex[byte >> 4];
      host += hex[byte & 0x0F];
    }
  }
  return host;
}

}  // namespace

bool isPrivateIPv4(std::string_view address) {
  std::vector<std::uint8_t> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = address.find('.', start);
    const auto part = address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (const auto value = octet(part)) values.push_back(*value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (values.size() != 4) return false;
  // The second octets 16 to 31 share the high half 1: 31 >> 4 is 1, while 32 >> 4 is 2.
  return values[0] == 10 || (values[0] == 172 && (values[1] >> 4) == 1) || (values[0] == 192 && values[1] == 168);
}

std::optional<std::string> url(const NetworkSnapshot& network, HopStatus routerStatus) {
  if (routerStatus == HopStatus::down || network.isPersonalHotspot) return std::nullopt;
  // A local gateway that is present decides alone: if it is not private, the other gateway is not
  // tried.
  const auto& address = network.localGateway ? network.localGateway : network.gateway;
  if (!address || !isPrivateIPv4(*address)) return std::nullopt;
  return "http://" + encodedHost(*address) + "/";
}

}  // namespace pulsebay::RouterPage
