#pragma once

#include <optional>

#include "model/hop_status.hpp"

namespace pulsebay {

// The judgement of one hop. A default value is the health of a hop without data.
struct HopHealth {
  HopStatus status = HopStatus::unknown;
  std::optional<double> currentMs;
  std::optional<double> baselineMs;
  std::optional<double> slowAboveMs;
  double lossRatio = 0;
  int spikeCount = 0;
  std::optional<HealthReason> reason;

  static HopHealth unknown() { return {}; }
  bool operator==(const HopHealth&) const = default;
};

}  // namespace pulsebay
