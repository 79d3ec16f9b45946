#pragma once
// Text from outside in lower case, the same under every locale.

#include <string>
#include <string_view>

namespace pulsebay {

// Valid UTF-8 text with every letter in lower case by Unicode's full case mapping in the root
// locale ("MÜNCHEN" gives "münchen"); ASCII letters only when the mapping is not available.
std::string lowercased(std::string_view text);

}  // namespace pulsebay
