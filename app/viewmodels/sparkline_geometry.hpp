#pragma once
// The lines and shading of a hop's small latency chart, in the canvas's own coordinates (origin top
// left, y growing downwards).

#include <optional>
#include <span>
#include <vector>

#include "model/date.hpp"
#include "model/sample.hpp"

namespace pulsebay::app {

struct SparkPoint {
  double x = 0;
  double y = 0;
  bool operator==(const SparkPoint&) const = default;
};

struct SparkLine {
  SparkPoint from;
  SparkPoint to;
  bool operator==(const SparkLine&) const = default;
};

struct SparkRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const SparkRect&) const = default;
};

struct SparklineGeometry {
  std::vector<SparkRect> shading;     // stretches measured during a speed test
  std::vector<SparkLine> normal;      // in the secondary colour
  std::vector<SparkLine> highlight;   // at or after `highlightFrom`, in the status colour

  bool empty() const { return shading.empty() && normal.empty() && highlight.empty(); }
  bool operator==(const SparklineGeometry&) const = default;
};

// Time runs left to right over `window` seconds ending at `end`; the scale comes from the normal
// answered samples (all answered ones when fewer than two), and lost samples break the line.
// Fewer than two answered samples draw nothing at all.
SparklineGeometry sparklineGeometry(std::span<const Sample> samples, Date end, double window,
                                    std::optional<Date> highlightFrom, double width, double height);

}  // namespace pulsebay::app
