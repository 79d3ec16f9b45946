#include "model/baseline.hpp"

#include <algorithm>
#include <cmath>

namespace pulsebay {

// Selects the middle elements instead of sorting the whole list; the result is the same value a
// full sort would give.
double Baseline::medianOf(std::vector<double> values) {
  const auto n = values.size();
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (n % 2 == 1) return *middle;
  const double lower = *std::max_element(values.begin(), middle);
  return (lower + *middle) / 2;
}

std::optional<Baseline> Baseline::fromLatencies(std::vector<double> latencies) {
  if (latencies.empty()) return std::nullopt;
  Baseline baseline;
  baseline.count = static_cast<int>(latencies.size());
  baseline.median = medianOf(latencies);
  for (double& value : latencies) value = std::fabs(value - baseline.median);
  baseline.mad = medianOf(std::move(latencies));
  return baseline;
}

}  // namespace pulsebay
