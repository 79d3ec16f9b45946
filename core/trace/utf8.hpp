#pragma once
// The UTF-8 check for trace files read from outside.

#include <string>
#include <string_view>

namespace pulsebay::utf8 {

// Well-formed UTF-8: no stray or truncated sequences, no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValid(std::string_view text);
}  // namespace pulsebay::utf8
