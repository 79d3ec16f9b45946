/*
 * Condenses chart samples into counts and latency extremes, with lost samples counted but kept out
 * of the latencies.
 */
#include "model/graph_summary.hpp"

#include <algorithm>
#include <vector>

#include "model/baseline.hpp"

namespace pulsebay {

GraphSummary GraphSummary::fromSamples(std::span<const Sample> samples) {
  std::vector<double> latencies;
  latencies.reserve(samples.size());
  for (const auto& sample : samples) {
    if (sample.latencyMs) latencies.push_back(*sample.latencyMs);
  }
  GraphSummary summary;
  summary.count = static_cast<int>(samples.size());
  summary.lost = summary.count - static_cast<int>(latencies.size());
  if (!latencies.empty()) {
    const auto [least, most] = std::minmax_element(latencies.begin(), latencies.end());
    summary.minMs = *least;
    summary.maxMs = *most;
    // The median comes last because it takes over the vector that the two iterators above point
    // into.
    summary.medianMs = Baseline::medianOf(std::move(latencies));
  }
  return summary;
}

}  // namespace pulsebay
