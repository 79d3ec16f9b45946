#pragma once

#include <optional>
#include <span>

#include "model/sample.hpp"

namespace pulsebay {

// The smallest, median and largest answered latency of a hop's chart samples, and how many of
// them were lost. The three latencies are absent when nothing answered.
struct GraphSummary {
  std::optional<double> minMs;
  std::optional<double> medianMs;
  std::optional<double> maxMs;
  int lost = 0;
  int count = 0;

  static GraphSummary fromSamples(std::span<const Sample> samples);

  bool operator==(const GraphSummary&) const = default;
};

}  // namespace pulsebay
