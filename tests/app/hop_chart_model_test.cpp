/*
 * Checks how a hop's samples and health become a chart: first the functions for scale, ticks and
 * spoken summary on small inputs, then HopChartModel::make on whole snapshots, and last the link
 * to the router's page. The snapshots come from shared fixtures, and each test alters its own copy
 * to isolate one condition. Times are seconds passed to at(), and the UTC offset is handed in as a
 * function, so only the test of the system's zone depends on TZ.
 */
#include "viewmodels/hop_chart_model.hpp"

#include <cstdlib>
#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"

namespace pulsebay::app {
namespace {

using hop_fixtures::at;
using ::testing::ElementsAre;

// The third field is the latency in milliseconds; a sample without one is a lost probe. Both
// helpers label samples as DNS, even where a test files them under another hop.
Sample answered(double t, double ms) { return {HopID::dns, at(t), ms, SampleTag::normal, std::nullopt}; }
Sample lostAt(double t) { return {HopID::dns, at(t), std::nullopt, SampleTag::normal, std::nullopt}; }

HopHealth withReferences(std::optional<double> baseline, std::optional<double> slowAbove) {
  HopHealth health;
  health.baselineMs = baseline;
  health.slowAboveMs = slowAbove;
  return health;
}

// The reference is the slow threshold if there is one, else the usual latency. The top never falls
// below 5 ms, which keeps a scale for a very fast or silent hop.
TEST(ChartTop, FifteenPercentAboveTheLargerOfReferenceAndLargestAnswer) {
  const std::vector<Sample> upTo30{answered(1, 12), answered(3, 30), lostAt(5)};
  const std::vector<Sample> upTo4{answered(1, 4)};
  const std::vector<Sample> upTo3{answered(1, 3)};
  const std::vector<Sample> upTo10{answered(1, 10)};
  // The answer of 30 beats the threshold of 20, and 30 × 1.15 = 34.5. Next, the usual 10 beats the
  // answer of 4 and gives 11.5. An answer of 3 alone would give 3.45 and a threshold of 2 only
  // 2.3, so both are raised to 5.
  EXPECT_DOUBLE_EQ(chartTop(upTo30, withReferences(10, 20)), 34.5);
  EXPECT_DOUBLE_EQ(chartTop(upTo4, withReferences(10, std::nullopt)), 11.5);
  EXPECT_DOUBLE_EQ(chartTop(upTo3, withReferences(std::nullopt, std::nullopt)), 5);
  EXPECT_DOUBLE_EQ(chartTop(upTo10, withReferences(std::nullopt, std::nullopt)), 11.5);
  EXPECT_DOUBLE_EQ(chartTop({}, withReferences(std::nullopt, std::nullopt)), 5);
  EXPECT_DOUBLE_EQ(chartTop(std::vector<Sample>{lostAt(1)}, withReferences(std::nullopt, 2)), 5);
  // The threshold wins over the usual latency.
  EXPECT_DOUBLE_EQ(chartTop(upTo4, withReferences(40, 20)), 23);
}

// 29 s is 0.48 minutes and rounds to 0, which reads "now"; 30 s is exactly half and becomes 1, 89
// s is 1.48 and stays 1, 90 s becomes 2. The labels use the true minus sign U+2212, so a hyphen
// wouldn't match.
TEST(XLabel, RoundsMinutesHalvesAwayFromZero) {
  const Date end = at(1000);
  using std::chrono::seconds;
  EXPECT_EQ(xLabel(end, end), "now");
  EXPECT_EQ(xLabel(end - seconds(29), end), "now");
  EXPECT_EQ(xLabel(end - seconds(30), end), "\u22121m");
  EXPECT_EQ(xLabel(end - seconds(89), end), "\u22121m");
  EXPECT_EQ(xLabel(end - seconds(90), end), "\u22122m");
  EXPECT_EQ(xLabel(end - seconds(120), end), "\u22122m");
  EXPECT_EQ(xLabel(end - seconds(600), end), "\u221210m");
}

std::vector<std::string> labels(const std::vector<ChartTick>& ticks) {
  std::vector<std::string> result;
  for (const auto& tick : ticks) result.push_back(tick.label);
  return result;
}

// Tick values are seconds relative to the end, zero or negative. Marks sit on even minutes of the
// local clock, not at fixed distances from the end, so their labels depend on both the zone and
// the end.
TEST(XTicks, EvenMinutesOfLocalTimeUpToTheEnd) {
  // at(600) is 12:10:00 UTC.
  const auto utc = xTicks(at(600), 600, [](Date) { return 0L; });
  EXPECT_THAT(labels(utc), ElementsAre("\u221210m", "\u22128m", "\u22126m", "\u22124m", "\u22122m", "now"));
  EXPECT_DOUBLE_EQ(utc.front().value, -600);
  EXPECT_DOUBLE_EQ(utc.back().value, 0);

  // In a +05:45 zone, 12:10 UTC is 17:55: the even local minutes are the odd UTC minutes.
  const auto nepal = xTicks(at(600), 600, [](Date) { return 5 * 3600L + 45 * 60L; });
  EXPECT_THAT(labels(nepal), ElementsAre("\u22129m", "\u22127m", "\u22125m", "\u22123m", "\u22121m"));
  EXPECT_DOUBLE_EQ(nepal.back().value, -60);

  // An end between minutes: 12:10:40 UTC; marks at 12:02 … 12:10, the last 40 s before the end.
  const auto offMinute = xTicks(at(640), 600, [](Date) { return 0L; });
  EXPECT_THAT(labels(offMinute), ElementsAre("\u22129m", "\u22127m", "\u22125m", "\u22123m", "\u22121m"));
  EXPECT_DOUBLE_EQ(offMinute.back().value, -40);
}

TEST(XTicks, FollowTheTimeZoneOfTheSystem) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the text getenv pointed to. Afterwards saved
  // only tells an unset TZ from an empty one.
  const std::string previous = saved ? saved : "";
  // POSIX zone rules, so that the test needs no time-zone database: five hours 45 minutes east.
  setenv("TZ", "NPT-5:45", 1);
  // Makes the C library take up the changed TZ; it is needed after each change, the restoring one
  // included.
  tzset();
  const auto kathmandu = labels(xTicks(at(600), 600, localUtcOffset));
  setenv("TZ", "UTC0", 1);
  tzset();
  const auto utc = labels(xTicks(at(600), 600, localUtcOffset));
  // TZ belongs to the whole process, so it is put back before the checks, for the tests that
  // follow.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_THAT(utc, ElementsAre("\u221210m", "\u22128m", "\u22126m", "\u22124m", "\u22122m", "now"));
  EXPECT_THAT(kathmandu, ElementsAre("\u22129m", "\u22127m", "\u22125m", "\u22123m", "\u22121m"));
}

// The steps here are 2, 5, 10 and 500, and the last tick stays below the top: 11.5 gives 0, 5, 10
// because 15 would lie outside. A top of 0 gives no ticks.
TEST(YTicks, RoundStepsFromZeroLabelledInWholeMilliseconds) {
  EXPECT_THAT(labels(yTicks(5)), ElementsAre("0", "2", "4"));
  EXPECT_THAT(labels(yTicks(11.5)), ElementsAre("0", "5", "10"));
  EXPECT_THAT(labels(yTicks(34.5)), ElementsAre("0", "10", "20", "30"));
  EXPECT_THAT(labels(yTicks(1150)), ElementsAre("0", "500", "1000"));
  EXPECT_TRUE(yTicks(0).empty());
}

TEST(AccessibilitySummary, AnswersOrNone) {
  EXPECT_EQ(accessibilitySummary(GraphSummary{}), "No answers in the last 10 minutes.");
  // The smallest, median and largest latencies come first: 0.4 reads "<1 ms", 12.5 rounds up to 13
  // and 30.2 down to 30.
  EXPECT_EQ(accessibilitySummary(GraphSummary{0.4, 12.5, 30.2, 1, 20}),
            "Last 10 minutes: <1 ms to 30 ms, median 13 ms.");
}

std::vector<std::string> figureTexts(const HopChartModel& chart) {
  std::vector<std::string> texts;
  for (const auto& figure : chart.figures) texts.push_back(figure.label + "=" + figure.value);
  return texts;
}

std::vector<std::string> legendTexts(const HopChartModel& chart) {
  std::vector<std::string> texts;
  for (const auto& item : chart.legend) texts.push_back(item.text);
  return texts;
}

const auto utcOffset = [](Date) { return 0L; };

// With no samples the end falls back to the time passed in, and the top to its floor of 5.
TEST(HopChartModel, HopWithoutHealthOrSamples) {
  EngineSnapshot snapshot = hop_fixtures::allGood();
  snapshot.hops.erase(HopID::internet);
  snapshot.graph.erase(HopID::internet);
  const auto chart = HopChartModel::make(HopID::internet, snapshot, at(5000), utcOffset);
  EXPECT_EQ(chart.name, "Internet");
  EXPECT_EQ(chart.statePhrase, "not checked yet");
  EXPECT_EQ(chart.status, HopStatus::unknown);
  EXPECT_THAT(figureTexts(chart), ElementsAre("Now=\u2014", "Usually=learning\u2026", "Lost=0 of 0"));
  EXPECT_THAT(legendTexts(chart), ElementsAre("learning what's usual"));
  EXPECT_EQ(chart.summary, "No answers in the last 10 minutes.");
  EXPECT_EQ(chart.end, at(5000));
  EXPECT_DOUBLE_EQ(chart.top, 5);
  EXPECT_TRUE(chart.segments.empty());
}

TEST(HopChartModel, EveryProbeLost) {
  EngineSnapshot snapshot = hop_fixtures::allGood();
  snapshot.graph[HopID::router] = {lostAt(590), lostAt(592), lostAt(594)};
  // The current latency of 3 must not show: a hop that is down has a dash for "Now".
  snapshot.hops[HopID::router] = {HopStatus::down, 3, std::nullopt, std::nullopt, 1, 0, HealthReason::notResponding};
  const auto chart = HopChartModel::make(HopID::router, snapshot, at(5000), utcOffset);
  EXPECT_EQ(chart.lost, (std::vector<Date>{at(590), at(592), at(594)}));
  EXPECT_TRUE(chart.segments.empty());
  // The last sample sets the end even when it was lost; the time passed in, 5000, is ignored.
  EXPECT_EQ(chart.end, at(594));
  EXPECT_THAT(figureTexts(chart), ElementsAre("Now=\u2014", "Usually=learning\u2026", "Lost=3 of 3"));
  EXPECT_THAT(legendTexts(chart), ElementsAre("lost probe", "learning what's usual"));
  EXPECT_EQ(chart.summary, "No answers in the last 10 minutes.");
  EXPECT_EQ(chart.statePhrase, "not responding");
}

TEST(HopChartModel, SlowDNSHop) {
  const EngineSnapshot snapshot = hop_fixtures::dnsSlow();
  const auto chart = HopChartModel::make(HopID::dns, snapshot, at(5000), utcOffset);
  EXPECT_EQ(chart.statePhrase, "slow");
  EXPECT_EQ(chart.status, HopStatus::degraded);
  EXPECT_THAT(figureTexts(chart), ElementsAre("Now=86 ms", "Usually=12 ms", "Lost=0 of 300", "Full look-up=41 ms"));
  EXPECT_EQ(chart.figures[3].help,
            "A name no resolver has stored yet, so the answer has to come from further upstream. Checked less "
            "often than the others.");
  EXPECT_THAT(legendTexts(chart), ElementsAre("usual 12 ms", "slow above 17 ms"));
  EXPECT_TRUE(chart.hasThreshold);
  // Stops the test here if there are too few segments, since front() and back() need a non-empty
  // list. The line is split where it crosses the threshold, so it starts below and ends above.
  ASSERT_GE(chart.segments.size(), 2u);
  EXPECT_FALSE(chart.segments.front().above);
  EXPECT_TRUE(chart.segments.back().above);
  EXPECT_EQ(chart.end, hop_fixtures::end());
  EXPECT_EQ(chart.xTicks.back().label, "now");
}

TEST(HopChartModel, FullLookUpFigureOnlyForDNS) {
  EngineSnapshot snapshot = hop_fixtures::allGood();
  const std::vector<std::pair<FullLookup, std::string>> cases{{FullLookup::notYet(), "\u2014"},
                                                              {FullLookup::noAnswer(), "no answer"},
                                                              {FullLookup::answered(0.3), "<1 ms"}};
  for (const auto& [lookup, text] : cases) {
    snapshot.dnsFullLookup = lookup;
    const auto dns = HopChartModel::make(HopID::dns, snapshot, at(0), utcOffset);
    ASSERT_EQ(dns.figures.size(), 4u);
    EXPECT_EQ(dns.figures[3].value, text);
  }
  // The snapshot still holds the last look-up answer, yet the other hops keep to three figures.
  EXPECT_EQ(HopChartModel::make(HopID::router, snapshot, at(0), utcOffset).figures.size(), 3u);
  EXPECT_EQ(HopChartModel::make(HopID::internet, snapshot, at(0), utcOffset).figures.size(), 3u);
}

TEST(RouterLink, OnlyForAReachableRouterAtAPrivateAddress) {
  const EngineSnapshot home = hop_fixtures::allGood();
  const auto link = routerLink(home);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->url, "http://192.168.1.1/");
  EXPECT_EQ(link->tooltip, "Opens http://192.168.1.1/ in your browser: the router's own status and settings.");

  // Each refusal changes the working home case in one respect: the router is down, the network is
  // a personal hotspot, or the gateway lies outside the private ranges.
  EXPECT_FALSE(routerLink(hop_fixtures::routerDown()));
  EngineSnapshot hotspot = home;
  hotspot.network.isPersonalHotspot = true;
  EXPECT_FALSE(routerLink(hotspot));
  EngineSnapshot publicRouter = home;
  publicRouter.network.gateway = "203.0.113.1";
  EXPECT_FALSE(routerLink(publicRouter));
}

}  // namespace
}  // namespace pulsebay::app
