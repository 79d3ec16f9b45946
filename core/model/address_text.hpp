#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay {

// An IPv4 (AF_INET, 4 bytes) or IPv6 (AF_INET6, 16 bytes) address in network byte order as the
// system writes it; absent for another family or a length that doesn't fit the family.
std::optional<std::string> addressText(int family, std::span<const std::uint8_t> bytes);

// The bytes (4 for AF_INET, 16 for AF_INET6, network order) of an address when the whole of `text`
// is one in the system's notation for that family. A NUL byte anywhere refuses the text, since the
// system's parser would stop there and take a prefix for the whole.
std::optional<std::vector<std::uint8_t>> addressBytes(int family, std::string_view text);

}  // namespace pulsebay
