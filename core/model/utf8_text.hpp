#pragma once
// Bytes from the network read as UTF-8 text, every invalid sequence replaced by U+FFFD, and such text
// lowercased.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pulsebay {

// Each maximal ill-formed subpart becomes one U+FFFD (the Unicode standard's recommended practice),
// so the result is always valid UTF-8.
std::string utf8Lossy(std::span<const std::uint8_t> bytes);
std::string utf8Lossy(std::string_view bytes);

// Valid UTF-8 text with every letter in lower case by Unicode's full case mapping, the same under
// every locale ("MÜNCHEN" gives "münchen"); ASCII letters only when the mapping is not available.
std::string lowercased(std::string_view text);

}  // namespace pulsebay
