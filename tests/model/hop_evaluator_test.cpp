/*
 * Checks how a hop's health is judged from hand-written sample histories. The series hold offsets
 * in seconds, historyOf turns them into a history, and HopEvaluator::evaluate judges it at offset
 * 0 under the standard policy, so the results do not depend on the clock. A table of cases
 * compares whole HopHealth values. Separate tests cover what a plain series cannot carry, namely
 * gaps and a recorded slow stretch, and the last ones pin the median, the deviation, the slow
 * threshold and the policy numbers on which the table's offsets rest.
 */
#include <gtest/gtest.h>

#include "model/baseline.hpp"
#include "model/health_policy.hpp"
#include "model/hop_evaluator.hpp"
#include "sample_series.hpp"

namespace pulsebay {
namespace {

using namespace testing;
using std::nullopt;
using S = HopStatus;
using R = HealthReason;

// Status and reason come first and the later fields default to no value or zero, so a row can stop
// early. What it leaves out is still compared: {S::healthy, nullopt, 10} also demands no baseline,
// no threshold, zero loss and no spikes.
struct Expect {
  HopStatus status;
  std::optional<HealthReason> reason = std::nullopt;
  std::optional<double> currentMs = std::nullopt;
  std::optional<double> baselineMs = std::nullopt;
  std::optional<double> slowAboveMs = std::nullopt;
  double lossRatio = 0;
  int spikeCount = 0;

  // Reorders the fields for HopHealth, where the reason comes last. The initialiser is positional,
  // and a swap among the three latencies would still compile, so a change to the order in
  // HopHealth has to be matched here.
  HopHealth health() const { return {status, currentMs, baselineMs, slowAboveMs, lossRatio, spikeCount, reason}; }
};

// `count` points from `from` every two seconds at 10 ms, with the positions in `lostAt` lost.
Series withLosses(double from, int count, std::initializer_list<int> lostAt) {
  Series series = every(from, count, 10);
  // Each position must be below count. withLosses(-58, 30, {3, 10, 20}) loses the points at -52,
  // -38 and -18 and keeps the answer at 0.
  for (int i : lostAt) series[static_cast<std::size_t>(i)].ms = lost;
  return series;
}

// Answers at even positions and losses at odd ones, so two losses never meet and the rule for
// consecutive losses stays out of play. Of 29 points 14 are lost, yet the table expects a ratio of
// 0, because 29 samples do not fill the loss window of 30.
Series alternating(double from, int count) {
  Series series;
  for (int i = 0; i < count; ++i) series.push_back({from + 2 * i, i % 2 == 0 ? std::optional<double>(10) : lost});
  return series;
}

// One row of the table, often placed on the edge of a rule. With sustain at 6 s, every(-24, 10,
// 10) ends at -6 and its tenth answer misses the baseline. The loss ratio covers the newest 30
// normal samples: 28 answers, a loss, 8 answers and 2 losses give 3 / 30, which reaches the 10 %
// limit exactly and counts as losing packets.
struct Case {
  const char* what;
  Series series;
  Expect expect;
};

// Evaluated at offset 0 with the standard policy: window 300 s, sustain 6 s, baseline from 10
// answers, down after 3 losses, loss over 30 normal samples at 10 %, spikes over 600 s.
const Case cases[] = {
    // Windows and boundaries.
    {"all samples older than the window", every(-400, 50, 10), {S::unknown, nullopt, nullopt}},
    {"a sample exactly at the window start counts", {{-300, 10}}, {S::healthy, nullopt, 10}},
    {"a sample a nanosecond before the window start does not", {{-300.000000001, 10}}, {S::unknown, nullopt}},
    // Nothing answered since the gap.
    {"three lost, never answered", every(-4, 3, lost), {S::unknown, R::neverAnswered}},
    {"two lost, no reason yet", every(-2, 2, lost), {S::unknown, nullopt}},
    // Baseline size and the sustain cut-off.
    {"nine answers give no baseline", every(-30, 9, 10), {S::healthy, nullopt, 10}},
    {"ten answers give a baseline", every(-30, 10, 10), {S::healthy, nullopt, 10, 10, 15}},
    {"the tenth answer exactly sustain ago is not in the baseline", every(-24, 10, 10), {S::healthy, nullopt, 10}},
    {"the tenth answer a nanosecond earlier is", every(-24.000000001, 10, 10), {S::healthy, nullopt, 10, 10, 15}},
    // The slow test.
    {"answers exactly at the threshold are not slow", every(-40, 10, 10) + every(-6, 4, 15),
     {S::healthy, nullopt, 15, 10, 15}},
    {"answers above the threshold are slow", every(-40, 10, 10) + every(-6, 4, 15.5),
     {S::degraded, R::slow, 15.5, 10, 15, 0, 1}},
    {"one answer at the start of the sustain window prevents slow",
     every(-40, 10, 10) + Series{{-6, 10}, {-4, 20}, {-2, 20}, {0, 20}}, {S::healthy, nullopt, 20, 10, 15, 0, 1}},
    {"an answer just before the sustain window does not",
     every(-40, 10, 10) + Series{{-6.000000001, 10}, {-4, 20}, {-2, 20}, {0, 20}},
     {S::degraded, R::slow, 20, 10, 15, 0, 1}},
    {"only lost samples in the sustain window: judged by loss", every(-70, 32, 10) + every(-4, 2, lost),
     {S::healthy, nullopt, 10, 10, 15, 2.0 / 30}},
    {"only lost samples in the sustain window, losing packets",
     every(-80, 28, 10) + Series{{-24, lost}} + every(-22, 8, 10) + every(-4, 2, lost),
     {S::degraded, R::losingPackets, 10, 10, 15, 3.0 / 30}},
    // The loss window.
    {"29 normal samples: healthy whatever their loss", alternating(-56, 29), {S::healthy, nullopt, 10, 10, 15}},
    {"30 samples, 3 lost: losing packets", withLosses(-58, 30, {3, 10, 20}),
     {S::degraded, R::losingPackets, 10, 10, 15, 0.1}},
    {"30 samples, 2 lost: healthy", withLosses(-58, 30, {3, 10}), {S::healthy, nullopt, 10, 10, 15, 2.0 / 30}},
    {"three trailing losses are down, with baseline and loss", every(-66, 30, 10) + every(-6, 4, lost),
     {S::down, R::notResponding, 10, 10, 15, 4.0 / 30}},
    // Speed-test samples.
    {"speed-test samples stay out of the baseline but count as spikes",
     every(-60, 10, 10) + every(-30, 12, 100, speed) + every(-6, 4, 12), {S::healthy, nullopt, 12, 10, 15, 0, 1}},
    {"speed-test samples count for the slow test", every(-40, 10, 10) + every(-6, 4, 50, speed),
     {S::degraded, R::slow, 50, 10, 15, 0, 1}},
    {"speed-test losses count as trailing losses", every(-40, 10, 10) + every(-4, 3, lost, speed),
     {S::down, R::notResponding, 10, 10, 15}},
    {"speed-test losses stay out of the loss window",
     every(-80, 30, 10) + every(-20, 3, lost, speed) + every(-14, 8, 10), {S::healthy, nullopt, 10, 10, 15, 0}},
    {"a speed-test answer is the current latency", every(-40, 10, 10) + Series{{-2, 10}, {0, 30, speed}},
     {S::healthy, nullopt, 30, 10, 15, 0, 1}},
    // Spikes reach over the chart window, not the evaluation window.
    {"spikes are counted over the chart window",
     Series{{-601, 30}, {-500, 30}, {-498, 10}, {-400, 30}} + every(-40, 10, 10) + every(-6, 4, 10),
     {S::healthy, nullopt, 10, 10, 15, 0, 2}},
};

// Steady answers at 10 ms have a deviation of 0, so the limit in these rows is 10 + 5 = 15 ms.
TEST(HopEvaluator, JudgesHistories) {
  for (const auto& c : cases) {
    const auto history = historyOf(c.series);
    // EXPECT lets the remaining rows run after a failure, and the row's text tells which one
    // failed.
    EXPECT_EQ(HopEvaluator::evaluate(history, HealthPolicy::standard(), at(0)), c.expect.health()) << c.what;
  }
}

// Only the stretch since the last gap is judged. The 40 old answers would be enough for a
// baseline, but the two fresh ones are not, so the result carries a current latency of 11 ms and
// nothing else.
TEST(HopEvaluator, SamplesBeforeAGapAreNotJudged) {
  // A slow stretch with a baseline, then a gap and two fresh answers.
  auto history = historyOf(every(-100, 40, 10) + every(-18, 4, 80));
  history.markGap();
  history.append(sampleAt({-2, 12}));
  history.append(sampleAt({0, 11}));
  const auto health = HopEvaluator::evaluate(history, HealthPolicy::standard(), at(0));
  EXPECT_EQ(health, (Expect{S::healthy, nullopt, 11}.health()));

  // Lost samples after a gap: nothing has answered on the new stretch.
  auto quiet = historyOf(every(-100, 40, 10));
  quiet.markGap();
  // On a stretch that had answered, three losses in a row would mean down. With no answer since
  // the gap they give unknown.
  for (double t : {-4, -2, 0}) quiet.append(sampleAt({t, lost}));
  EXPECT_EQ(HopEvaluator::evaluate(quiet, HealthPolicy::standard(), at(0)),
            (Expect{S::unknown, R::neverAnswered}.health()));
}

// The same samples are judged twice, and only the recorded start of the slow stretch differs. At
// first the baseline takes the 47 answers before -6 s; 37 of them are 50 ms, so the median is 50
// and the limit 55.
TEST(HopEvaluator, TheSlowStretchStaysOutOfTheBaseline) {
  // Ten answers at 10 ms, then 50 ms for 80 seconds.
  auto history = historyOf(every(-100, 10, 10) + every(-80, 41, 50));
  const auto& policy = HealthPolicy::standard();

  // Without a slow stretch on record the 50 ms answers have become the baseline.
  EXPECT_EQ(HopEvaluator::evaluate(history, policy, at(0)), (Expect{S::healthy, nullopt, 50, 50, 55}.health()));

  // Slow since 80 seconds ago (noted at −74 s): only answers strictly before −80 s make the baseline.
  history.noteHealth(Expect{S::degraded, R::slow}.health(), at(-74), policy.sustain);
  // The start is the time of the note less sustain: -74 - 6 = -80. ASSERT stops the test here,
  // because another start would give the next check a different baseline. The answer at -80 itself
  // is 50 ms and has to stay out.
  ASSERT_EQ(history.degradedSince(), at(-80));
  EXPECT_EQ(HopEvaluator::evaluate(history, policy, at(0)), (Expect{S::degraded, R::slow, 50, 10, 15, 0.0, 1}.health()));
}

// Counts runs above the limit, not samples. With a limit of 15, the series 20, 20, 10, lost, 20,
// 10, 20 holds three runs, and the last one counts although nothing ends it.
TEST(HopEvaluator, SpikeCountCountsExcursions) {
  struct SpikeCase {
    Series series;
    int spikes;
  } spikeCases[] = {
      {{}, 0},
      {{{0, 20}}, 1},
      {{{0, 15}}, 0},  // at the threshold is not above
      {{{0, 20}, {2, 20}, {4, 10}, {6, lost}, {8, 20}, {10, 10}, {12, 20}}, 3},
      {{{0, 20}, {2, lost}, {4, 20}}, 2},  // a lost sample ends an excursion
      {{{0, lost}, {2, lost}}, 0},
  };
  for (const auto& c : spikeCases) {
    EXPECT_EQ(HopEvaluator::spikeCount(samplesOf(c.series), 15), c.spikes) << c.series.size();
  }
}

TEST(Baseline, MedianAndDeviation) {
  struct MedianCase {
    std::vector<double> values;
    double median;
  } medians[] = {
      {{7}, 7}, {{3, 1, 2}, 2}, {{10, 40, 20, 30}, 25}, {{1, 2, 3, 10}, 2.5}, {{5, 5, 1, 9, 5, 5}, 5},
  };
  // The input need not be sorted. An even count takes the mean of the two middle values: {10, 40,
  // 20, 30} gives (20 + 30) / 2 = 25.
  for (const auto& c : medians) EXPECT_DOUBLE_EQ(Baseline::medianOf(c.values), c.median);

  // No latencies means no baseline, not a baseline of 0 ms.
  EXPECT_EQ(Baseline::fromLatencies({}), std::nullopt);
  // The deviation is the median distance from the median. Around 2.5 the distances are 1.5, 0.5,
  // 0.5 and 7.5, whose median is (0.5 + 1.5) / 2 = 1.0, so the outlier 10 has little pull. The
  // third field is the number of values.
  EXPECT_EQ(Baseline::fromLatencies({1, 2, 3, 10}), (Baseline{2.5, 1.0, 4}));
  EXPECT_EQ(Baseline::fromLatencies({8}), (Baseline{8, 0, 1}));
}

// The threshold is the median plus the larger of minMarginMs, 5, and madMultiplier, 4, times the
// deviation. A deviation of 2 gives 20 + 8 = 28; with a deviation of 0 the margin still keeps the
// limit above the median.
TEST(HealthPolicy, SlowThresholdUsesTheLargerMargin) {
  const auto& policy = HealthPolicy::standard();
  EXPECT_DOUBLE_EQ(policy.slowThreshold(20, 0), 25);     // the margin
  EXPECT_DOUBLE_EQ(policy.slowThreshold(20, 1.25), 25);  // product equal to the margin
  EXPECT_DOUBLE_EQ(policy.slowThreshold(20, 2), 28);     // the product
}

// The offsets in the tests above are worked out from these numbers, so a new sustain or window
// means new offsets there as well.
TEST(HealthPolicy, StandardValue) {
  const auto& policy = HealthPolicy::standard();
  EXPECT_EQ(&policy, &HealthPolicy::standard());
  EXPECT_EQ(policy.probeInterval, std::chrono::seconds(2));
  EXPECT_EQ(policy.baselineWindow, 300);
  EXPECT_EQ(policy.sustain, 6);
  EXPECT_EQ(policy.madMultiplier, 4.0);
  EXPECT_EQ(policy.minMarginMs, 5.0);
  EXPECT_EQ(policy.minBaselineSamples, 10);
  EXPECT_EQ(policy.downAfterConsecutiveLosses, 3);
  EXPECT_EQ(policy.lossWindowSamples, 30);
  EXPECT_EQ(policy.lossDegradedRatio, 0.1);
  EXPECT_EQ(policy.graphWindow, 600);
  EXPECT_EQ(policy.historyWindow, 3600);
  EXPECT_EQ(policy.captiveRecheckLimit, 60);
  EXPECT_EQ(policy.fullLookupInterval, 30);
  EXPECT_EQ(policy.notifyOrangeAfter, 90);
  EXPECT_EQ(policy.notifyMinGap, 300);
}

}  // namespace
}  // namespace pulsebay
