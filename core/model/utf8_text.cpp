/*
 * Turns arbitrary bytes into valid UTF-8 by copying well-formed sequences and replacing broken
 * ones. utf8Lossy walks the input, and the sign of sequenceLength's result tells it whether to
 * copy or replace, the magnitude how far to move on.
 */
#include "model/utf8_text.hpp"

namespace pulsebay {

namespace {

constexpr std::string_view replacement = "\uFFFD";

// Length of the well-formed sequence at the start of `b` (1 to 4), or the negated length of its
// maximal ill-formed subpart (at least 1).
int sequenceLength(std::span<const std::uint8_t> b) {
  // The span must not be empty; the loop in utf8Lossy ensures that.
  const std::uint8_t lead = b[0];
  if (lead < 0x80) return 1;
  int need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // These narrower second-byte ranges shut out overlong forms (after E0 and F0), surrogates
    // (after ED) and values above U+10FFFF (after F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  int taken = 1;
  for (int i = 1; i <= need; ++i) {
    if (static_cast<std::size_t>(i) >= b.size()) return -taken;
    const std::uint8_t c = b[static_cast<std::size_t>(i)];
    const std::uint8_t lo = i == 1 ? low : 0x80;
    const std::uint8_t hi = i == 1 ? high : 0xBF;
    // The offending byte is not counted, so it is read again as a new start: E2 82 41 returns -2
    // and gives one U+FFFD, then "A".
    if (c < lo || c > hi) return -taken;
    ++taken;
  }
  return taken;
}

}  // namespace

std::string utf8Lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequenceLength(bytes.subspan(i));
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(replacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string utf8Lossy(std::string_view bytes) {
  return utf8Lossy(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace pulsebay
