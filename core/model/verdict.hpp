#pragma once

#include <optional>
#include <string>

#include "model/hop_id.hpp"
#include "model/hop_status.hpp"

namespace pulsebay {

// The panel's sentence: what is wrong, an optional detail line, the hop to look at and how bad it is.
struct Verdict {
  std::string headline;
  std::optional<std::string> detail;
  std::optional<HopID> focus;
  HopStatus severity = HopStatus::unknown;

  bool operator==(const Verdict&) const = default;
};

}  // namespace pulsebay
