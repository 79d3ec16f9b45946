/*
 * Checks how a latency series is cut into drawable line segments and how it is summarised. Lost
 * samples end a segment without joining its neighbours, while crossing the threshold ends one at
 * an interpolated point that the next segment repeats, so the line stays unbroken.
 */
#include <gtest/gtest.h>

#include <limits>

#include "model/chart_segments.hpp"
#include "model/graph_summary.hpp"
#include "sample_series.hpp"

namespace pulsebay {
namespace {

using namespace testing;

ChartPoint pt(double offset, double ms) { return {at(offset), ms}; }

// Expected segments are written as id, whether they lie above the threshold, and points.
struct SegmentCase {
  const char* what;
  Series series;
  std::optional<double> threshold;
  std::vector<ChartSegment> segments;
};

// The crossing point is linear in time: from 40 at 0 to 10 at 4, the value 20 is reached after (40
// − 20) / (40 − 10) = 2/3 of the way, at about 2.67.
const SegmentCase segmentCases[] = {
    {"no samples", {}, 20, {}},
    {"only lost samples", every(0, 3, lost), 20, {}},
    {"one answered sample", {{0, 12}}, 20, {{0, false, {pt(0, 12)}}}},
    {"a crossing upwards is shared by both segments",
     {{0, 10}, {2, 30}},
     20,
     {{0, false, {pt(0, 10), pt(1, 20)}}, {1, true, {pt(1, 20), pt(2, 30)}}}},
    {"a crossing downwards, off the middle",
     {{0, 40}, {4, 10}},
     20,
     {{0, true, {pt(0, 40), pt(4.0 * 2 / 3, 20)}}, {1, false, {pt(4.0 * 2 / 3, 20), pt(4, 10)}}}},
    {"a latency at the threshold is not above", {{0, 10}, {2, 20}, {4, 15}}, 20, {{0, false, {pt(0, 10), pt(2, 20), pt(4, 15)}}}},
    {"a segment after a gap starts on its own side",
     {{0, 10}, {2, lost}, {4, 30}},
     20,
     {{0, false, {pt(0, 10)}}, {1, true, {pt(4, 30)}}}},
    {"a gap on the same side adds no crossing",
     {{0, 10}, {2, lost}, {4, 12}},
     20,
     {{0, false, {pt(0, 10)}}, {1, false, {pt(4, 12)}}}},
    {"without a threshold only gaps break the line",
     {{0, 10}, {2, 30}, {4, lost}, {6, 50}},
     std::nullopt,
     {{0, false, {pt(0, 10), pt(2, 30)}}, {1, false, {pt(6, 50)}}}},
    {"ids count across crossings and gaps",
     {{0, 30}, {2, 10}, {4, lost}, {6, 10}, {8, 30}},
     20,
     {{0, true, {pt(0, 30), pt(1, 20)}},
      {1, false, {pt(1, 20), pt(2, 10)}},
      {2, false, {pt(6, 10), pt(7, 20)}},
      {3, true, {pt(7, 20), pt(8, 30)}}}},
};

TEST(ChartSegments, CutsTheSeriesAtGapsAndCrossings) {
  for (const auto& c : segmentCases) {
    EXPECT_EQ(ChartSegments::build(samplesOf(c.series), c.threshold), c.segments) << c.what;
  }
}

// With an infinite end the interpolated fraction isn't a number, so the crossing has to fall back
// to the segment's start, offset 0.
TEST(ChartSegments, NonFiniteLatenciesKeepTheCrossingInsideTheSegment) {
  const auto inf = std::numeric_limits<double>::infinity();
  const auto segments = ChartSegments::build(samplesOf({{0, inf}, {2, 10}}), 20);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].points.back(), pt(0, 20));
  EXPECT_EQ(segments[1].points.front(), pt(0, 20));
}

// Lost samples count in the total but not in the latencies: 40, 10, 30 and 20 with one lost give
// 10, 25 and 40, then 1 lost of 5.
TEST(GraphSummary, SummarisesTheAnsweredLatencies) {
  struct Case {
    Series series;
    GraphSummary summary;
  } cases[] = {
      {{}, {std::nullopt, std::nullopt, std::nullopt, 0, 0}},
      {every(0, 3, lost), {std::nullopt, std::nullopt, std::nullopt, 3, 3}},
      {{{0, 12}}, {12, 12, 12, 0, 1}},
      {{{0, 40}, {2, lost}, {4, 10}, {6, 30}, {8, 20}}, {10, 25, 40, 1, 5}},
      {{{0, 7}, {2, 3}, {4, 5}, {6, lost, speed}}, {3, 5, 7, 1, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphSummary::fromSamples(samplesOf(c.series)), c.summary) << c.series.size();
}

}  // namespace
}  // namespace pulsebay
