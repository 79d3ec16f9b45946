#pragma once
// Bytes from the network read as UTF-8 text, every invalid sequence replaced by U+FFFD.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pulsebay {

// Each maximal ill-formed subpart becomes one U+FFFD (the Unicode standard's recommended practice),
// so the result is always valid UTF-8.
std::string utf8Lossy(std::span<const std::uint8_t> bytes);
std::string utf8Lossy(std::string_view bytes);

}  // namespace pulsebay
