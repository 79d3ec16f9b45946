#pragma once

#include <array>
#include <optional>
#include <string>

#include "model/hop_status.hpp"

namespace pulsebay {

// The tray's status dots (router, DNS, internet, in that order) and the short text beside them.
struct MenuBarSummary {
  std::array<HopStatus, 3> dots{HopStatus::unknown, HopStatus::unknown, HopStatus::unknown};
  std::optional<std::string> text;

  bool operator==(const MenuBarSummary&) const = default;
};

}  // namespace pulsebay
