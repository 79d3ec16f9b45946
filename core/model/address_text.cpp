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

}  // namespace pulsebay
