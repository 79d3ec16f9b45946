#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pulsebay {

// An IPv4 (AF_INET, 4 bytes) or IPv6 (AF_INET6, 16 bytes) address in network byte order as the
// system writes it; absent for another family or a length that doesn't fit the family.
std::optional<std::string> addressText(int family, std::span<const std::uint8_t> bytes);

}  // namespace pulsebay
