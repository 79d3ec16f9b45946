/*
 * Turns latency samples into line segments and shaded rectangles for a box of the given width and
 * height. It first picks the values that set the vertical scale, then maps time to x and latency
 * to y, and finally passes over the samples once for the shading and once for the line. Both
 * passes join neighbours, so the samples must be in time order.
 */
#include "viewmodels/sparkline_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace pulsebay::app {

namespace {

std::vector<double> scaleValues(std::span<const Sample> samples) {
  std::vector<double> values;
  for (const auto& sample : samples) {
    if (sample.latencyMs && sample.tag == SampleTag::normal) values.push_back(*sample.latencyMs);
  }
  // Normal samples alone set the scale, so latencies under a speed test do not flatten the rest.
  // With fewer than two of them, every measured latency counts.
  if (values.size() >= 2) return values;
  values.clear();
  for (const auto& sample : samples) {
    if (sample.latencyMs) values.push_back(*sample.latencyMs);
  }
  return values;
}

}  // namespace

SparklineGeometry sparklineGeometry(std::span<const Sample> samples, Date end, double window,
                                    std::optional<Date> highlightFrom, double width, double height) {
  SparklineGeometry geometry;
  const std::vector<double> values = scaleValues(samples);
  // Written as a negation so that a NaN window is refused as well, before xOf divides by it.
  if (values.size() < 2 || !(window > 0)) return geometry;

  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  const double lo = *least;
  // At least 1 ms, so equal latencies do not divide by zero; they draw a flat line at the bottom.
  const double range = std::max(*most - lo, 1.0);
  const Date start = end - secondsSpan(window);
  const auto xOf = [&](Date t) { return secondsBetween(start, t) / window * width; };
  const auto yOf = [&](double v) {
    // With height 20, lo 10 and range 40, a latency of 30 gives 19 - 0.5 * 18 = 10. The clamp is
    // for samples outside the scale, such as speed-test ones.
    const double y = (height - 1) - (v - lo) / range * (height - 2);
    return std::clamp(y, 1.0, std::max(1.0, height - 1));
  };

  // One rectangle per run of consecutive speed-test samples.
  std::optional<double> runStart;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].tag != SampleTag::speedTest) continue;
    const double x = xOf(samples[i].time);
    if (!runStart) runStart = x;
    const bool last = i + 1 == samples.size() || samples[i + 1].tag != SampleTag::speedTest;
    if (last) {
      // A run of one sample has no width of its own, so 2 is the minimum.
      geometry.shading.push_back({*runStart, 0, std::max(2.0, x - *runStart), height});
      runStart.reset();
    }
  }

  std::optional<SparkPoint> previous;
  for (const auto& sample : samples) {
    if (!sample.latencyMs) {
      // A sample without latency breaks the line; the next measured one starts a new piece.
      previous.reset();
      continue;
    }
    const SparkPoint point{xOf(sample.time), yOf(*sample.latencyMs)};
    if (previous) {
      // The later sample decides, so a segment that crosses highlightFrom is highlighted whole.
      auto& path = highlightFrom && sample.time >= *highlightFrom ? geometry.highlight : geometry.normal;
      path.push_back({*previous, point});
    }
    previous = point;
  }
  return geometry;
}

}  // namespace pulsebay::app
