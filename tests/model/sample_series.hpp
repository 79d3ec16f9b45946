#pragma once
// Short-hand for sample histories in tests: (offset seconds, latency or lost, tag) points around a
// fixed instant.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <vector>

#include "model/hop_history.hpp"
#include "model/sample.hpp"

namespace pulsebay::testing {

inline constexpr std::optional<double> lost = std::nullopt;
inline constexpr SampleTag speed = SampleTag::speedTest;

// 2025-03-01T12:00:00Z; offsets are seconds from here, fractions exact to the nanosecond.
inline Date at(double seconds) {
  using namespace std::chrono;
  return Date(sys_days(year(2025) / March / 1) + hours(12)) + round<Duration>(duration<double>(seconds));
}

struct Point {
  double offset;
  std::optional<double> ms;
  SampleTag tag = SampleTag::normal;
};

using Series = std::vector<Point>;

// `count` points every `step` seconds from `from`, all with the same latency (or all lost).
inline Series every(double from, int count, std::optional<double> ms, SampleTag tag = SampleTag::normal,
                    double step = 2) {
  Series series;
  for (int i = 0; i < count; ++i) series.push_back({from + i * step, ms, tag});
  return series;
}

inline Series operator+(Series a, const Series& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Sample sampleAt(const Point& point, HopID hop = HopID::router) {
  return Sample{hop, at(point.offset), point.ms, point.tag, std::nullopt};
}

inline std::vector<Sample> samplesOf(const Series& series, HopID hop = HopID::router) {
  std::vector<Sample> samples;
  for (const auto& point : series) samples.push_back(sampleAt(point, hop));
  return samples;
}

// A health with only a status and a reason.
inline HopHealth healthOf(HopStatus status, std::optional<HealthReason> reason = std::nullopt) {
  HopHealth health;
  health.status = status;
  health.reason = reason;
  return health;
}

inline HopHistory historyOf(const Series& series, HopID hop = HopID::router, long long capacity = 1800) {
  HopHistory history(capacity);
  for (const auto& point : series) history.append(sampleAt(point, hop));
  return history;
}

}  // namespace pulsebay::testing
