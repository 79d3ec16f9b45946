#pragma once
// UTF-8 checks for text read from outside (trace files, journal entries).

#include <string>
#include <string_view>

namespace pulsebay::utf8 {

// Well-formed UTF-8: no stray or truncated sequences, no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValid(std::string_view text);
// The text with every ill-formed byte replaced by U+FFFD.
std::string repaired(std::string_view text);

}  // namespace pulsebay::utf8
