/*
 * Reads the state's variant: the accessors return pointers into it, valid until the state changes
 * or ends, and `label` picks the text by case, with Ethernet as the remaining one.
 */
#include "model/link_state.hpp"

#include "model/glyphs.hpp"

namespace pulsebay {

const WiFiInfo* LinkState::wifiInfo() const {
  const auto* wifi = std::get_if<WiFi>(&value_);
  return wifi ? &wifi->info : nullptr;
}

const std::string* LinkState::otherName() const {
  const auto* other = std::get_if<Other>(&value_);
  return other ? &other->name : nullptr;
}

std::string LinkState::label() const {
  if (isWiFi()) return std::string(glyph::wiFi);
  if (const auto* name = otherName()) return *name;
  if (isDown()) return "No network";
  return "Ethernet";
}

}  // namespace pulsebay
