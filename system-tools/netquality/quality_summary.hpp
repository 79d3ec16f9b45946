#pragma once
// What one run measured, and the summary lines it prints:
//   Downlink capacity: 245.123 Mbps
//   Uplink capacity: 38.400 Mbps
//   Responsiveness: Medium (612 RPM)
//   Idle Latency: 29.750 milliseconds
// A line whose measurement is missing is left out.

#include <cstdint>
#include <optional>
#include <string>

namespace pulsebay::netquality {

struct QualitySummary {
  std::optional<double> downMbps;
  std::optional<double> upMbps;
  std::optional<std::int64_t> rpm;
  std::optional<double> idleLatencyMs;

  // Something a reader can use: a capacity or a responsiveness.
  bool measuredAnything() const { return downMbps || upMbps || rpm; }
  std::string text() const;

  bool operator==(const QualitySummary&) const = default;
};

}  // namespace pulsebay::netquality
