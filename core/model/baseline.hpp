#pragma once

#include <optional>
#include <vector>

namespace pulsebay {

// A hop's usual latency: the median and the (unscaled) median absolute deviation of its recent
// answers, and how many latencies it was made from.
struct Baseline {
  double median = 0;
  double mad = 0;
  int count = 0;

  // The middle value of the sorted list, or the mean of the two middle values for an even count.
  // The list must not be empty.
  static double medianOf(std::vector<double> values);
  // Absent for an empty list.
  static std::optional<Baseline> fromLatencies(std::vector<double> latencies);

  bool operator==(const Baseline&) const = default;
};

}  // namespace pulsebay
