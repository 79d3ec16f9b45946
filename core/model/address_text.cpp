/*
 * Converts addresses between bytes and text through the system's inet_ntop and inet_pton, checking
 * beforehand what those calls can't see, such as the length of the bytes.
 */
#include "model/address_text.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <array>

namespace pulsebay {

std::optional<std::string> addressText(int family, std::span<const std::uint8_t> bytes) {
  if (!((family == AF_INET && bytes.size() == 4) || (family == AF_INET6 && bytes.size() == 16))) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (inet_ntop(family, bytes.data(), text.data(), text.size()) == nullptr) return std::nullopt;
  return std::string(text.data());
}

std::optional<std::vector<std::uint8_t>> addressBytes(int family, std::string_view text) {
  if (family != AF_INET && family != AF_INET6) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // inet_pton needs a terminating NUL, which a string_view doesn't promise.
  const std::string whole(text);
  std::array<std::uint8_t, 16> buffer{};
  if (inet_pton(family, whole.c_str(), buffer.data()) != 1) return std::nullopt;
  const std::size_t size = family == AF_INET ? 4 : 16;
  return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace pulsebay
