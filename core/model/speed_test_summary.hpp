#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pulsebay {

// One run of the network-quality tool: capacities, responsiveness and idle latency, read from the
// tool's human-readable summary.
struct SpeedTestSummary {
  std::optional<double> downMbps;
  std::optional<double> upMbps;
  std::optional<std::string> responsiveness;        // the one-word rating, letters only
  std::optional<std::int64_t> responsivenessRPM;    // round trips per minute
  std::optional<double> idleLatencyMs;

  // The summary of the tool's standard output; absent when it holds neither a download rate, nor an
  // upload rate, nor a responsiveness count.
  static std::optional<SpeedTestSummary> fromOutput(std::string_view output);

  // "↓ 245 Mbps · ↑ 38 Mbps · Responsiveness: High"; empty when nothing is known.
  std::string line() const;

  // "245.1 Mbps" style values: a number and a kbps, Mbps or Gbps unit, in megabits per second.
  static std::optional<double> parseRate(std::string_view value);
  // The last run of digits before the first " RPM"; absent when there is none or it overflows.
  static std::optional<std::int64_t> parseRPM(std::string_view value);
  // "1.2 Gbps" from 1000 up, "9.5 Mbps" below 10, else the whole number and " Mbps"; "—" for a value
  // that is not a finite number.
  static std::string formatRate(double mbps);

  bool operator==(const SpeedTestSummary&) const = default;
};

}  // namespace pulsebay
