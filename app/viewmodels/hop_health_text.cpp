/*
 * Looks up a hop's health and samples with a fallback for absent hops, and formats numbers for
 * display.
 */
#include "viewmodels/hop_health_text.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "model/verdict_builder.hpp"

namespace pulsebay::app {

HopHealth hopHealth(HopID hop, const EngineSnapshot& snapshot) {
  const auto entry = snapshot.hops.find(hop);
  return entry == snapshot.hops.end() ? HopHealth::unknown() : entry->second;
}

const std::vector<Sample>& hopGraph(HopID hop, const EngineSnapshot& snapshot) {
  // Static because the function returns a reference; a local vector would be gone by the time the
  // caller reads it.
  static const std::vector<Sample> none;
  const auto entry = snapshot.graph.find(hop);
  return entry == snapshot.graph.end() ? none : entry->second;
}

std::string latencyText(double ms) { return VerdictBuilder::latencyText(ms); }

std::string wholeNumberText(double value) {
  if (!std::isfinite(value)) return std::string(glyph::emDash);
  double rounded = std::round(value);
  // -0.4 rounds to negative zero, which equals 0 and is replaced by a plain zero.
  if (rounded == 0) rounded = 0;  // never "-0"
  return fmt::format("{:.0f}", rounded);
}

std::string dBmText(int dBm) {
  // Widened first, since negating the smallest int would overflow.
  const long long value = dBm;
  if (value < 0) return fmt::format("{}{} dBm", glyph::minus, -value);
  return fmt::format("{} dBm", value);
}

}  // namespace pulsebay::app
