/*
 * Builds a latency chart card from an engine snapshot: figures, line segments, axis ranges, ticks,
 * legend and a spoken summary. HopChartModel::make drives it, reading the hop's health and samples
 * first, then fixing the chart's end and top, from which the ticks are computed. The local time
 * offset comes in as a function, so tick placement can follow any zone. spokenChart works on the
 * finished model, while routerLink stands apart and reads only the snapshot.
 */
#include "viewmodels/hop_chart_model.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "model/health_policy.hpp"
#include "model/router_page.hpp"
#include "viewmodels/hop_health_text.hpp"
#include "viewmodels/status_label_model.hpp"

namespace pulsebay::app {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

std::string fullLookupText(const FullLookup& lookup) {
  // A measured time comes first, then an explicit failure; the dash covers whatever else the
  // look-up's state may be.
  if (const auto ms = lookup.answeredMs()) return latencyText(*ms);
  if (lookup.isNoAnswer()) return "no answer";
  return std::string(glyph::emDash);
}

}  // namespace

long localUtcOffset(Date date) {
  const std::time_t time = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  // localtime_r gives null when the year cannot be represented; the ticks then fall back to UTC.
  if (!localtime_r(&time, &local)) return 0;
  return local.tm_gmtoff;
}

Date chartEnd(std::span<const Sample> samples, Date now) { return samples.empty() ? now : samples.back().time; }

double chartTop(std::span<const Sample> samples, const HopHealth& health) {
  double top = 0;
  for (const auto& sample : samples) {
    // Samples without a latency and non-finite values are skipped, as one infinity would ruin the
    // scale.
    if (sample.latencyMs && std::isfinite(*sample.latencyMs)) top = std::max(top, *sample.latencyMs);
  }
  const std::optional<double> reference = health.slowAboveMs ? health.slowAboveMs : health.baselineMs;
  // With a threshold of 40 ms and a largest answer of 60 ms the top is 69. The reference keeps its
  // rule inside the chart even when all answers are lower.
  if (reference && std::isfinite(*reference)) return std::max(5.0, std::max(*reference, top) * 1.15);
  if (top <= 0) return 5;
  return std::max(5.0, top * 1.15);
}

std::string xLabel(Date tick, Date end) {
  // 29 seconds round to 0 and read "now"; 30 seconds round up to one minute.
  const double minutesBefore = std::round(secondsBetween(tick, end) / 60);
  if (minutesBefore == 0) return "now";
  return fmt::format("{}{:.0f}m", glyph::minus, minutesBefore);
}

std::vector<ChartTick> xTicks(Date end, double window, const UtcOffset& offset) {
  const Date start = end - secondsSpan(window);
  std::vector<ChartTick> ticks;
  // Every whole UTC minute in the range is a candidate; zone offsets are whole minutes, so the even
  // minutes of local time are among them.
  Date candidate = std::chrono::ceil<minutes>(start);
  for (; candidate <= end; candidate += minutes(1)) {
    // The offset is asked for each candidate, so a clock change inside the window is respected. At
    // UTC+5:45, 345 minutes ahead, it is the odd UTC minutes that pass the test below.
    const auto local = std::chrono::floor<minutes>(candidate + seconds(offset(candidate)));
    const auto minuteCount = local.time_since_epoch().count();
    if (minuteCount % 2 != 0) continue;
    // For an end at 12:07:30 and a window of 600 seconds the marks fall on 11:58, 12:00, 12:02,
    // 12:04 and 12:06. The last has the value -90 and the label "−2m", since 1.5 rounds away from
    // zero.
    ticks.push_back({-secondsBetween(candidate, end), xLabel(candidate, end)});
  }
  return ticks;
}

std::vector<ChartTick> yTicks(double top) {
  std::vector<ChartTick> ticks;
  // Written as a negation so that NaN is refused too. Infinity has to be stopped here because no
  // step would ever fit it and the search below would not end.
  if (!(top > 0) || !std::isfinite(top)) return ticks;
  // The smallest step of 1, 2 or 5 times a power of ten that gives at most five marks.
  double step = 1;
  for (double magnitude = 1;; magnitude *= 10) {
    const double candidates[] = {magnitude, 2 * magnitude, 5 * magnitude};
    // The quotient counts the marks above zero, so at most 4 leaves five with the zero mark. For a
    // top of 69, steps 1, 2, 5 and 10 give too many; 20 gives 3, hence marks at 0, 20, 40 and 60.
    const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                   [&](double candidate) { return std::floor(top / candidate) <= 4; });
    if (fits != std::end(candidates)) {
      step = *fits;
      break;
    }
  }
  for (double value = 0; value <= top; value += step) {
    ticks.push_back({value, fmt::format("{}", static_cast<long long>(std::trunc(value)))});
  }
  return ticks;
}

SpokenText spokenChart(const HopChartModel& model) {
  SpokenText spoken{model.name + ", " + model.statePhrase, {}};
  std::vector<std::string> parts;
  for (const auto& figure : model.figures) parts.push_back(figure.label + " " + figure.value);
  for (const auto& item : model.legend) parts.push_back(item.text);
  spoken.description = fmt::format("{}. {}", fmt::join(parts, ", "), model.summary);
  return spoken;
}

std::string accessibilitySummary(const GraphSummary& summary) {
  // The sentence needs all three values, so a single missing one counts as no answers.
  if (!summary.minMs || !summary.medianMs || !summary.maxMs) return "No answers in the last 10 minutes.";
  return "Last 10 minutes: " + latencyText(*summary.minMs) + " to " + latencyText(*summary.maxMs) + ", median " +
         latencyText(*summary.medianMs) + ".";
}

std::optional<RouterLink> routerLink(const EngineSnapshot& snapshot) {
  const auto url = RouterPage::url(snapshot.network, hopHealth(HopID::router, snapshot).status);
  if (!url) return std::nullopt;
  return RouterLink{*url, "Opens " + *url + " in your browser: the router's own status and settings."};
}

HopChartModel HopChartModel::make(HopID hop, const EngineSnapshot& snapshot, Date now, const UtcOffset& offset) {
  const HopHealth health = hopHealth(hop, snapshot);
  // The span borrows the vector inside the snapshot, or hopGraph's shared empty one, so it stays
  // valid throughout this call.
  const std::span<const Sample> samples = hopGraph(hop, snapshot);
  const GraphSummary summary = GraphSummary::fromSamples(samples);

  HopChartModel chart;
  chart.name = std::string(title(hop));
  chart.statePhrase = std::string(hopStatePhrase(health.status, health.reason));
  chart.status = health.status;

  // A hop that is down shows the dash even if its health still holds a current latency.
  const bool nowKnown = health.status != HopStatus::down && health.currentMs;
  chart.figures.push_back({"Now", nowKnown ? latencyText(*health.currentMs) : std::string(glyph::emDash), {}});
  chart.figures.push_back(
      {"Usually", health.baselineMs ? latencyText(*health.baselineMs) : "learning" + std::string(glyph::ellipsis),
       {}});
  chart.figures.push_back({"Lost", fmt::format("{} of {}", summary.lost, summary.count), {}});
  if (hop == HopID::dns) {
    chart.figures.push_back({"Full look-up", fullLookupText(snapshot.dnsFullLookup),
                             "A name no resolver has stored yet, so the answer has to come from further "
                             "upstream. Checked less often than the others."});
  }

  chart.window = HealthPolicy::standard().graphWindow;
  // The end and top must be set before the ticks below, which are computed from them.
  chart.end = chartEnd(samples, now);
  chart.top = chartTop(samples, health);
  chart.segments = ChartSegments::build(samples, health.slowAboveMs);
  chart.hasThreshold = health.slowAboveMs.has_value();
  for (const auto& sample : samples) {
    if (sample.isLost()) chart.lost.push_back(sample.time);
  }
  chart.usualMs = health.baselineMs;
  chart.slowAboveMs = health.slowAboveMs;
  // The app:: prefix is needed: inside this class the plain names xTicks and yTicks find the data
  // members, not the functions.
  chart.xTicks = app::xTicks(chart.end, chart.window, offset);
  chart.yTicks = app::yTicks(chart.top);

  if (health.baselineMs) {
    chart.legend.push_back({LegendItem::Swatch::usualLine, "usual " + latencyText(*health.baselineMs)});
  }
  if (health.slowAboveMs) {
    chart.legend.push_back({LegendItem::Swatch::slowLine, "slow above " + latencyText(*health.slowAboveMs)});
  }
  if (summary.lost >= 1) chart.legend.push_back({LegendItem::Swatch::lostBar, "lost probe"});
  // The threshold decides this, not the baseline, so "usual" and "learning what's usual" can
  // appear together.
  if (!health.slowAboveMs) chart.legend.push_back({LegendItem::Swatch::none, "learning what's usual"});

  chart.summary = accessibilitySummary(summary);
  return chart;
}

}  // namespace pulsebay::app
