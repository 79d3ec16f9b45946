/*
 * Formats one run's measurements as the lines printed on standard output, with capacities and
 * latency to three decimals and the responsiveness with its rating.
 */
#include "quality_summary.hpp"

#include <cmath>

#include <fmt/format.h>

#include "responsiveness.hpp"

namespace pulsebay::netquality {

std::string QualitySummary::text() const {
  std::string out;
  // Infinity and NaN are left out like a missing value.
  const auto finite = [](const std::optional<double>& value) { return value && std::isfinite(*value); };
  if (finite(downMbps)) out += fmt::format("Downlink capacity: {:.3f} Mbps\n", *downMbps);
  if (finite(upMbps)) out += fmt::format("Uplink capacity: {:.3f} Mbps\n", *upMbps);
  if (rpm) out += fmt::format("Responsiveness: {} ({} RPM)\n", Responsiveness::rating(*rpm), *rpm);
  if (finite(idleLatencyMs)) out += fmt::format("Idle Latency: {:.3f} milliseconds\n", *idleLatencyMs);
  return out;
}

}  // namespace pulsebay::netquality
