/*
 * Appends sample lines to the caller's string. The header text is the parser's own constant, so
 * both sides agree on it. For connections to be attributed, each process must be written before
 * its connections. Only process names are cleaned.
 */
#include "tools/nettop_writer.hpp"

#include <fmt/format.h>

#include "tools/nettop_parser.hpp"
#include "model/utf8_text.hpp"

namespace pulsebay::NettopWriter {

namespace {

constexpr char safe = '_';

// Length of the line break at `at` of valid UTF-8 text (LF, VT, FF, CR, U+0085, U+2028, U+2029), or 0.
std::size_t breakLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    // Reads past the end give 0, so a sequence cut short matches nothing.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  if (byte(0) >= 0x0A && byte(0) <= 0x0D) return 1;
  if (byte(0) == 0xC2 && byte(1) == 0x85) return 2;
  if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) return 3;
  return 0;
}

}  // namespace

std::string safeName(std::string_view name) {
  // Made valid first, since breakLength expects valid UTF-8.
  const std::string text = utf8Lossy(name);
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const auto length = breakLength(text, at); length > 0) {
      result.push_back(safe);
      at += length;
      continue;
    }
    const char c = text[at];
    // Neighbours are looked up in the source text; "a<->b" becomes "a<_>b".
    const bool arrow = c == '-' && at > 0 && text[at - 1] == '<' && at + 1 < text.size() && text[at + 1] == '>';
    result.push_back(c == ',' || arrow ? safe : c);
    ++at;
  }
  return result;
}

void appendHeader(std::string& out) {
  out.append(NettopParser::header);
  out.push_back('\n');
}

void appendProcess(std::string& out, std::string_view name, std::int32_t pid, std::uint64_t bytesIn,
                   std::uint64_t bytesOut) {
  // Dots in the name may stay, as the parser splits at the last one.
  fmt::format_to(std::back_inserter(out), "{}.{},{},{},\n", safeName(name), pid, bytesIn, bytesOut);
}

void appendConnection(std::string& out, std::string_view proto, std::string_view local,
                      std::string_view remote, std::uint64_t bytesIn, std::uint64_t bytesOut) {
  // Endpoints go out unchanged, so they must hold no comma, line break or "<->".
  fmt::format_to(std::back_inserter(out), "{} {}<->{},{},{},\n", proto, local, remote, bytesIn, bytesOut);
}

}  // namespace pulsebay::NettopWriter
