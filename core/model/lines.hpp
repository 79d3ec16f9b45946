#pragma once

#include <string_view>
#include <vector>

namespace pulsebay {

// The non-empty lines of a UTF-8 text, split at LF, VT, FF, CR, U+0085, U+2028 and U+2029
// (a CR LF pair is one break). Invalid UTF-8 is kept as it is.
std::vector<std::string_view> lines(std::string_view text);

// The text without blanks (spaces and tabs) at either end.
std::string_view trimmed(std::string_view text);

}  // namespace pulsebay
