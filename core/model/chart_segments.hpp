#pragma once

#include <optional>
#include <span>
#include <vector>

#include "model/date.hpp"
#include "model/sample.hpp"

namespace pulsebay {

struct ChartPoint {
  Date time{};
  double ms = 0;

  bool operator==(const ChartPoint&) const = default;
};

// A run of a latency line drawn without bridging a gap, entirely above or entirely at-or-below the
// slow threshold. `id` is its position in the list the builder returns.
struct ChartSegment {
  int id = 0;
  bool above = false;
  std::vector<ChartPoint> points;

  bool operator==(const ChartSegment&) const = default;
};

namespace ChartSegments {

// Cuts a hop's samples (time order) into segments: a lost sample ends one, and crossing the
// threshold ends one at the crossing point, which also starts the next. Without a threshold the
// segments break only at lost samples and are never above.
std::vector<ChartSegment> build(std::span<const Sample> samples, std::optional<double> threshold);

}  // namespace ChartSegments

}  // namespace pulsebay
