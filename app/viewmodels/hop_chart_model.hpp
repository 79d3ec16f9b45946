#pragma once
// The latency card of a router, DNS or internet hop: header, figures, the ten-minute chart's
// segments, rules, ticks and legend, and the one-line summary.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/chart_segments.hpp"
#include "model/engine_snapshot.hpp"
#include "model/graph_summary.hpp"
#include "viewmodels/spoken_text.hpp"

namespace pulsebay::app {

// Seconds east of UTC of the local time zone at a date.
using UtcOffset = std::function<long(Date)>;
// The system's local time zone (the TZ environment variable, else /etc/localtime).
long localUtcOffset(Date date);

struct ChartFigure {
  std::string label;
  std::string value;
  std::string help;  // tooltip; empty for none
  bool operator==(const ChartFigure&) const = default;
};

struct ChartTick {
  double value = 0;  // seconds before the chart's end (≤ 0) on the x axis, milliseconds on the y axis
  std::string label;
  bool operator==(const ChartTick&) const = default;
};

struct LegendItem {
  enum class Swatch { usualLine, slowLine, lostBar, none };
  Swatch swatch = Swatch::none;
  std::string text;
  bool operator==(const LegendItem&) const = default;
};

struct HopChartModel {
  std::string name;
  std::string statePhrase;
  HopStatus status = HopStatus::unknown;  // colour of the state phrase
  std::vector<ChartFigure> figures;
  Date end{};
  double window = 600;                    // seconds shown, ending at `end`
  double top = 5;                         // the y axis runs from 0 to here
  std::vector<ChartSegment> segments;     // one line each; `above` is drawn orange when a threshold exists
  bool hasThreshold = false;
  std::vector<Date> lost;                 // times of lost samples, in order
  std::optional<double> usualMs;
  std::optional<double> slowAboveMs;
  std::vector<ChartTick> xTicks;
  std::vector<ChartTick> yTicks;
  std::vector<LegendItem> legend;
  std::string summary;

  // `now` stands for the current date where the hop has no samples.
  static HopChartModel make(HopID hop, const EngineSnapshot& snapshot, Date now,
                            const UtcOffset& offset = localUtcOffset);
  bool operator==(const HopChartModel&) const = default;
};

// The last sample's time, or `now` without samples.
Date chartEnd(std::span<const Sample> samples, Date now);
// The top of the y range: 15 % above the largest of the slow threshold (else the usual latency) and
// the largest answer, and never below 5 ms.
double chartTop(std::span<const Sample> samples, const HopHealth& health);
// "now" within half a minute of the end, else "−Nm" with the whole minutes before it.
std::string xLabel(Date tick, Date end);
// Marks at every even minute of local time from `end` − `window` to `end`, inclusive.
std::vector<ChartTick> xTicks(Date end, double window, const UtcOffset& offset);
// Marks at round steps from 0 to `top`, labelled in whole milliseconds.
std::vector<ChartTick> yTicks(double top);
std::string accessibilitySummary(const GraphSummary& summary);
// What the card says to a screen reader: named by its hop and state; its figures, legend and summary,
// which move with every round, in the description.
SpokenText spokenChart(const HopChartModel& model);

struct RouterLink {
  std::string url;
  std::string tooltip;
  bool operator==(const RouterLink&) const = default;
};

// The router's own page, for a router at a private address that is not down, off a personal hotspot.
std::optional<RouterLink> routerLink(const EngineSnapshot& snapshot);

}  // namespace pulsebay::app
