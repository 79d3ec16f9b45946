#include "model/chart_segments.hpp"

namespace pulsebay::ChartSegments {

namespace {

// The point where the line from `from` to `to` meets the threshold, by linear interpolation in
// time. The fraction is kept within the segment, also for latencies that are not finite.
ChartPoint crossing(const ChartPoint& from, const ChartPoint& to, double threshold) {
  double fraction = (threshold - from.ms) / (to.ms - from.ms);
  if (!(fraction >= 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  const auto span = std::chrono::duration<double, Duration::period>(to.time - from.time) * fraction;
  return {from.time + std::chrono::round<Duration>(span), threshold};
}

}  // namespace

std::vector<ChartSegment> build(std::span<const Sample> samples, std::optional<double> threshold) {
  std::vector<ChartSegment> result;
  // The previous point is always the last point of the current segment, so it needs no state.
  std::optional<ChartSegment> current;
  auto startSegment = [&](bool above) {
    current = ChartSegment{static_cast<int>(result.size()), above, {}};
  };

  for (const auto& sample : samples) {
    if (!sample.latencyMs) {
      if (current) result.push_back(std::move(*current));
      current.reset();
      continue;
    }
    const ChartPoint point{sample.time, *sample.latencyMs};
    const bool above = threshold && point.ms > *threshold;
    if (!current) {
      startSegment(above);
    } else if (threshold && current->above != above) {
      const ChartPoint cross = crossing(current->points.back(), point, *threshold);
      current->points.push_back(cross);
      result.push_back(std::move(*current));
      startSegment(above);
      current->points.push_back(cross);
    }
    current->points.push_back(point);
  }
  if (current) result.push_back(std::move(*current));
  return result;
}

}  // namespace pulsebay::ChartSegments
