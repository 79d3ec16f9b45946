/*
 * Writes a Wi-Fi band, with its channel when known, as short display text.
 */
#include "model/wifi_info.hpp"

#include <fmt/format.h>

namespace pulsebay {

std::string_view title(WiFiBand band) {
  switch (band) {
    case WiFiBand::ghz2point4: return "2.4 GHz";
    case WiFiBand::ghz5: return "5 GHz";
    case WiFiBand::ghz6: return "6 GHz";
  }
  // Reached only by a value outside the enumeration, which yields empty text.
  return {};
}

std::optional<std::string> WiFiInfo::bandText() const {
  if (!band) return std::nullopt;
  if (!channel) return std::string(title(*band));
  return fmt::format("{}, ch {}", title(*band), *channel);
}

}  // namespace pulsebay
