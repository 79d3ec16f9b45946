#include "engine/lowercased.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

namespace pulsebay {

std::string lowercased(std::string_view text) {
  std::string out(text);
  auto asciiOnly = [&out] {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) return asciiOnly();
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no language's special rules, whatever the process locale is.
  const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status) || !map) return asciiOnly();
  const auto length = static_cast<int32_t>(text.size());
  // A lowercase form is at most three times as long in UTF-8 (U+0130 grows from 2 to 3 bytes).
  out.resize(text.size() * 3 + 1);
  const int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               length, &status);
  if (U_FAILURE(status) || written < 0) {
    out.assign(text);
    return asciiOnly();
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace pulsebay
