#pragma once
// Text from outside the program (web pages, Wi‑Fi and interface names, desktop entries, DNS names,
// tool output) made plain before it is shown or copied: pasted into a terminal or drawn in a label
// it can neither act nor hide what it says.

#include <cstddef>
#include <string>
#include <string_view>

namespace pulsebay {

// The longest outside text shown, in characters; longer texts end in "…".
inline constexpr std::size_t plainTextLimit = 256;

// Valid UTF-8 (invalid sequences become U+FFFD) without C0 and C1 controls, DEL, bidirectional
// embeddings, overrides and isolates, or other invisible format characters (zero-width spaces and
// joiners, the soft hyphen, the byte-order mark, tags, fillers). Tabs and line breaks become one
// space each. At most `limit` characters: a longer text is cut and ends in U+2026 (counted).
std::string plainText(std::string_view text, std::size_t limit = plainTextLimit);

}  // namespace pulsebay
