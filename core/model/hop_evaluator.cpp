/*
 * Turns a hop's history into one judgement. The samples of the current stretch are cut to the
 * evaluation window, older normal ones give a baseline and threshold, and the newest ones are held
 * against that threshold. Trailing losses and the loss share are measured separately, so a hop can
 * be down or losing packets before any baseline exists. Nothing is stored here: the slow stretch
 * is read from degradedSince, which the caller updates afterwards.
 */
#include "model/hop_evaluator.hpp"

#include <algorithm>
#include <vector>

#include "model/baseline.hpp"

namespace pulsebay::HopEvaluator {

namespace {

// Excursions above `threshold` among the samples at or after `from` (all of them without it).
int countSpikes(std::span<const Sample> samples, double threshold, std::optional<Date> from) {
  int count = 0;
  bool wasAbove = false;
  for (const auto& sample : samples) {
    // Skipped samples leave wasAbove false, so an excursion already under way at the start still
    // counts once.
    if (from && sample.time < *from) continue;
    const bool above = sample.latencyMs && *sample.latencyMs > threshold;
    if (above && !wasAbove) ++count;
    wasAbove = above;
  }
  return count;
}

}  // namespace

int spikeCount(std::span<const Sample> samples, double threshold) { return countSpikes(samples, threshold, {}); }

HopHealth evaluate(const HopHistory& history, const HealthPolicy& policy, Date now) {
  // A history without samples has no stretch start; using now leaves the window empty and the
  // result unknown.
  const Date stretchStart = history.stretchStart().value_or(now);
  const Date sustainStart = now - secondsSpan(policy.sustain);

  // The evaluation window: the current stretch, at most `baselineWindow` back.
  const Date windowStart = std::max(stretchStart, now - secondsSpan(policy.baselineWindow));
  const std::vector<Sample> window = history.samples(windowStart);
  if (window.empty()) return HopHealth::unknown();

  int trailingLosses = 0;
  for (auto it = window.rbegin(); it != window.rend() && it->isLost(); ++it) ++trailingLosses;
  const bool unreachable = trailingLosses >= policy.downAfterConsecutiveLosses;

  // Until the hop answers after a gap its status stays unknown, however many probes are lost;
  // enough trailing losses only add the reason.
  if (!history.answeredSinceGap()) {
    HopHealth health;
    if (unreachable) health.reason = HealthReason::neverAnswered;
    return health;
  }

  // Samples of a speed test, of the current slow stretch and of the last `sustain` seconds never
  // enter the baseline.
  Date cutoff = sustainStart;
  // Holding the cutoff at the start of the slow stretch stops slow samples from raising the
  // threshold until the hop looks normal. With a sustain of 6, a stretch first noted at second 100
  // has degradedSince 94, and at second 200 the cutoff is still 94, not 194.
  if (const auto since = history.degradedSince(); since && *since < cutoff) cutoff = *since;

  std::vector<double> latencies;
  latencies.reserve(window.size());
  for (const auto& sample : window) {
    if (sample.tag == SampleTag::normal && sample.latencyMs && sample.time < cutoff) latencies.push_back(*sample.latencyMs);
  }

  HopHealth health;
  // With too few samples there is no threshold, so the hop can't be slow and its spike count stays
  // 0.
  if (static_cast<long long>(latencies.size()) >= policy.minBaselineSamples) {
    if (const auto baseline = Baseline::fromLatencies(std::move(latencies))) {
      health.baselineMs = baseline->median;
      health.slowAboveMs = policy.slowThreshold(baseline->median, baseline->mad);
    }
  }

  // Loss over the last `lossWindowSamples` normal samples, once that many exist.
  bool lossWindowFull = false;
  if (policy.lossWindowSamples > 0) {
    int seen = 0;
    int lost = 0;
    for (auto it = window.rbegin(); it != window.rend() && seen < policy.lossWindowSamples; ++it) {
      // Speed-test samples are passed over without using up a place, so the scan reaches further
      // back to fill the window.
      if (it->tag != SampleTag::normal) continue;
      ++seen;
      if (it->isLost()) ++lost;
    }
    lossWindowFull = seen == policy.lossWindowSamples;
    if (lossWindowFull) health.lossRatio = static_cast<double>(lost) / policy.lossWindowSamples;
  }

  if (health.slowAboveMs) {
    const Date graphStart = std::max(stretchStart, now - secondsSpan(policy.graphWindow));
    // With the standard policy this holds for stretches of up to 300 seconds; a longer one is
    // charted further back than it is evaluated and needs its older samples fetched.
    if (graphStart >= windowStart) {
      // The charted samples are those of the window from graphStart on: no second copy needed.
      health.spikeCount = countSpikes(window, *health.slowAboveMs, graphStart);
    } else {
      health.spikeCount = spikeCount(history.samples(graphStart), *health.slowAboveMs);
    }
  }

  // Takes the newest answer in the window even when later probes were lost, so a hop that is down
  // can still carry a latency.
  for (auto it = window.rbegin(); it != window.rend(); ++it) {
    if (it->latencyMs) {
      health.currentMs = it->latencyMs;
      break;
    }
  }

  bool slow = false;
  if (health.slowAboveMs) {
    bool anyAnswered = false;
    bool allAbove = true;
    for (const auto& sample : window) {
      // Lost samples neither prove nor disprove slowness, but at least one answer is needed. With
      // a threshold of 20, the run 25, lost, 30 is slow; 25, 20 is not, since 20 is not above it.
      if (sample.time < sustainStart || !sample.latencyMs) continue;
      anyAnswered = true;
      if (!(*sample.latencyMs > *health.slowAboveMs)) allAbove = false;
    }
    slow = anyAnswered && allAbove;
  }

  // The first match wins. Slow goes before packet loss because noteHealth keeps degradedSince only
  // for the slow reason; reporting loss instead would clear it and let slow samples into the
  // baseline.
  if (unreachable) {
    health.status = HopStatus::down;
    health.reason = HealthReason::notResponding;
  } else if (slow) {
    health.status = HopStatus::degraded;
    // The limit itself counts: with the standard policy, 3 lost of 30 give 0.1 and degrade the
    // hop, 2 do not.
    health.reason = HealthReason::slow;
  } else if (lossWindowFull && health.lossRatio >= policy.lossDegradedRatio) {
    health.status = HopStatus::degraded;
    health.reason = HealthReason::losingPackets;
  } else {
    health.status = HopStatus::healthy;
  }
  return health;
}

}  // namespace pulsebay::HopEvaluator
