#include "model/plain_text.hpp"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <utility>

#include "model/utf8_text.hpp"

namespace pulsebay {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// Invisible characters: Unicode's format characters (Cf) and the default-ignorable fillers that
// draw nothing, as closed ranges.
constexpr std::pair<char32_t, char32_t> invisible[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2},
    {0x115F, 0x1160},    // Hangul fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, non-joiner, joiner, left-to-right and right-to-left marks
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // bidirectional isolates, deprecated format characters
    {0x3164, 0x3164},    // Hangul filler
    {0xFEFF, 0xFEFF},    // byte-order mark, zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},  // musical format characters
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tags
};

bool isInvisible(char32_t c) {
  return std::any_of(std::begin(invisible), std::end(invisible),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Breaks and tabs that separate words: kept as one space.
bool isSpacing(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// One character of valid UTF-8 at `at`: its value and length.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
  if (lead < 0xF0) {
    return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)), 3};
  }
  return {static_cast<char32_t>(((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                (byte(3) & 0x3F)),
          4};
}

}  // namespace

std::string plainText(std::string_view text, std::size_t limit) {
  // Read only what can be shown: four bytes a character at most, and the bytes just after, so that
  // a cut text is known to be one.
  std::size_t end = std::min(text.size(), limit * 4 + 4);
  const bool cutBytes = end < text.size();
  // Not inside a character: continuation bytes that would be left without their lead go too.
  for (int back = 0; cutBytes && back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
  const std::string valid = utf8Lossy(text.substr(0, end));
  std::string out;
  out.reserve(std::min(valid.size(), limit * 4));
  std::size_t count = 0;
  std::size_t lastFitting = 0;  // bytes of `out` when it held limit - 1 characters
  bool cut = false;
  for (std::size_t at = 0; at < valid.size();) {
    const auto [c, length] = decode(valid, at);
    const std::string_view piece = std::string_view(valid).substr(at, length);
    at += length;
    if (isInvisible(c)) continue;
    if (isSpacing(c)) {
      if (!out.empty() && out.back() == ' ') continue;
    } else if (isControl(c)) {
      continue;
    }
    if (count == limit) {
      cut = true;
      break;
    }
    if (count + 1 == limit) lastFitting = out.size();
    out.append(isSpacing(c) ? std::string_view(" ") : piece);
    ++count;
  }
  if ((cut || cutBytes) && limit > 0) {
    out.resize(count == limit ? lastFitting : out.size());
    out.append(ellipsis);
  }
  return out;
}

}  // namespace pulsebay
