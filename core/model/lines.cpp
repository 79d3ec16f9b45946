/*
 * Splits text by scanning it byte by byte for line breaks, and trims blanks; both functions return
 * views into the caller's text, which must outlive them.
 */
#include "model/lines.hpp"

namespace pulsebay {

namespace {

// Length of the line break starting at `at`, or 0.
std::size_t breakLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x0A && byte <= 0x0D) return 1;
  // Gives 0 past the end, so a break sequence cut off by the end of the text counts as ordinary
  // bytes.
  const auto next = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  if (byte == 0xC2 && next(1) == 0x85) return 2;                                         // U+0085
  if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;  // U+2028/9
  return 0;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = breakLength(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    // Drops empty lines: in "a\r\nb" the CR ends "a", then the LF finds `i == start` and adds
    // nothing.
    if (i > start) result.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace pulsebay
