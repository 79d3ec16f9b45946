/*
 * Checks how latency samples become line segments and shaded boxes in a small chart. Samples built
 * by the helpers go through draw, which fixes the time window and the size, so each expected
 * coordinate can be worked out by hand. Time gives x, latency gives y on a scale taken from the
 * samples, and a lost sample breaks the line. Speed-test samples are shaded, and may only set the
 * scale when there are too few normal ones.
 */
#include "viewmodels/sparkline_geometry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"

namespace pulsebay::app {
namespace {

using hop_fixtures::at;

constexpr double W = 84;
// Lines keep one point clear of both edges: the smallest value lies at y = 21 and the largest at y
// = 1, which leaves 20 points for the scale.
constexpr double H = 22;

Sample answered(double t, double ms, SampleTag tag = SampleTag::normal) {
  return {HopID::router, at(t), ms, tag, std::nullopt};
}
// A sample without a latency is a lost one.
Sample lostAt(double t) { return {HopID::router, at(t), std::nullopt, SampleTag::normal, std::nullopt}; }

// The window is 600 s long and ends at 600, so a sample at t seconds lies at x = t / 600 * 84; t =
// 500 gives 70.
SparklineGeometry draw(const std::vector<Sample>& samples, std::optional<Date> highlightFrom = {}) {
  return sparklineGeometry(samples, at(600), 600, highlightFrom, W, H);
}

TEST(SparklineGeometry, FewerThanTwoAnswersDrawNothing) {
  EXPECT_TRUE(draw({}).empty());
  EXPECT_TRUE(draw({answered(500, 10)}).empty());
  EXPECT_TRUE(draw({lostAt(500), lostAt(502), lostAt(504)}).empty());
  // Not even the shading of a speed test.
  EXPECT_TRUE(draw({answered(500, 10, SampleTag::speedTest), lostAt(502)}).empty());
}

TEST(SparklineGeometry, TimeAxisAndScale) {
  const auto geometry = draw({answered(300, 10), answered(600, 20)});
  ASSERT_EQ(geometry.normal.size(), 1u);
  // 300 s before the end of a 600 s window on 84 points is the middle; the largest value is at the
  // top edge, the smallest at the bottom.
  EXPECT_EQ(geometry.normal[0], (SparkLine{{42, H - 1}, {84, 1}}));
}

TEST(SparklineGeometry, EqualValuesLieFlatOnTheBottom) {
  // With equal values the range is zero, so there is nothing to divide by; the line goes to the
  // bottom, y = 21.
  const auto geometry = draw({answered(500, 7), answered(502, 7), answered(504, 7)});
  ASSERT_EQ(geometry.normal.size(), 2u);
  for (const auto& line : geometry.normal) {
    EXPECT_EQ(line.from.y, H - 1);
    EXPECT_EQ(line.to.y, H - 1);
  }
}

TEST(SparklineGeometry, ScaleFromNormalSamplesPinsSpeedTestOnesToTheEdges) {
  // The normal samples 10, 20 and 15 set the scale to 10 to 20 ms. 15 ms is halfway, so it lies at
  // 21 - 0.5 * 20 = 11.
  const auto geometry = draw({answered(500, 10), answered(502, 20), answered(504, 400, SampleTag::speedTest),
                              answered(506, 0.5, SampleTag::speedTest), answered(508, 15)});
  ASSERT_EQ(geometry.normal.size(), 4u);
  EXPECT_EQ(geometry.normal[1].to.y, 1);      // 400 ms clamped to the top
  EXPECT_EQ(geometry.normal[2].to.y, H - 1);  // 0.5 ms clamped to the bottom
  EXPECT_DOUBLE_EQ(geometry.normal[3].to.y, (H - 1) - 0.5 * (H - 2));
}

TEST(SparklineGeometry, ScaleFallsBackToAllAnswersWhenTooFewNormalOnes) {
  // One normal answer gives no range, so all three count and the scale runs from 10 to 90 ms, with
  // 50 ms halfway at y = 11.
  const auto geometry = draw({answered(500, 10), answered(502, 50, SampleTag::speedTest),
                              answered(504, 90, SampleTag::speedTest)});
  ASSERT_EQ(geometry.normal.size(), 2u);
  EXPECT_EQ(geometry.normal[0].from.y, H - 1);
  EXPECT_EQ(geometry.normal[1].to.y, 1);
  EXPECT_DOUBLE_EQ(geometry.normal[0].to.y, (H - 1) - 0.5 * (H - 2));
}

TEST(SparklineGeometry, SpeedTestRunsAreShadedAtLeastTwoPointsWide) {
  // The lone speed-test sample at 400 s has no length of its own and is widened to 2 points from x
  // = 56. The run from 450 to 550 s spans x = 63 to 77, which is 14 points.
  const auto geometry = draw({answered(300, 10), answered(400, 12, SampleTag::speedTest), answered(402, 11),
                              answered(450, 13, SampleTag::speedTest), answered(500, 13, SampleTag::speedTest),
                              answered(550, 13, SampleTag::speedTest)});
  ASSERT_EQ(geometry.shading.size(), 2u);
  EXPECT_EQ(geometry.shading[0], (SparkRect{56, 0, 2, H}));
  EXPECT_DOUBLE_EQ(geometry.shading[1].x, 63);
  EXPECT_DOUBLE_EQ(geometry.shading[1].width, 14);
}

TEST(SparklineGeometry, LostSamplesBreakTheLine) {
  const auto geometry = draw({answered(500, 10), lostAt(502), answered(504, 12), lostAt(506), answered(508, 14),
                              answered(510, 16)});
  // Only the last two answers are neighbours; the lone one between two losses draws nothing.
  ASSERT_EQ(geometry.normal.size(), 1u);
  EXPECT_DOUBLE_EQ(geometry.normal[0].from.x, 508.0 / 600 * W);
  EXPECT_DOUBLE_EQ(geometry.normal[0].to.x, 510.0 / 600 * W);
}

TEST(SparklineGeometry, HighlightTakesTheSegmentsEndingAtOrAfterItsStart) {
  std::vector<Sample> samples;
  // Samples at 500 to 510 s give five segments. A highlight from 508 s takes those ending at 508
  // and 510 and leaves three normal; one nanosecond later the one ending at 508 drops out.
  for (int i = 0; i < 6; ++i) samples.push_back(answered(500 + 2 * i, 10 + i));
  // A segment belongs to the sample it ends at, and the start is inclusive.
  const auto geometry = draw(samples, samples[samples.size() - 2].time);
  EXPECT_EQ(geometry.normal.size(), 3u);
  ASSERT_EQ(geometry.highlight.size(), 2u);
  EXPECT_DOUBLE_EQ(geometry.highlight[0].to.x, 508.0 / 600 * W);
  EXPECT_EQ(draw(samples, samples[samples.size() - 2].time + std::chrono::nanoseconds(1)).highlight.size(), 1u);
  EXPECT_TRUE(draw(samples).highlight.empty());
}

}  // namespace
}  // namespace pulsebay::app
