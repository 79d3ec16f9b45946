#pragma once
// Text from outside turned into valid UTF-8.

#include <string>
#include <string_view>

namespace pulsebay {

// The replacement character put in place of bytes that are not UTF-8.
inline constexpr std::string_view replacementCharacter = "\uFFFD";

// `bytes` decoded as UTF-8: valid sequences are kept, each maximal invalid part becomes one U+FFFD.
std::string decodeUTF8(std::string_view bytes);

}  // namespace pulsebay
