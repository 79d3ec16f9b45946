#pragma once

#include "model/date.hpp"

namespace pulsebay {

// Every number that paces the engine and judges a hop. Spans are in seconds except the probe
// interval; code that compares dates turns them into durations once with `secondsSpan`.
// The default member values are the standard policy; the last two are always 90 and 300 unless
// a caller sets them.
struct HealthPolicy {
  Duration probeInterval = std::chrono::seconds(2);  // wait between the end of a round and the next
  double baselineWindow = 300;         // how far back a hop's samples are evaluated
  double sustain = 6;                  // how long a hop must stay above its threshold to be slow
  double madMultiplier = 4.0;          // deviations allowed above the median
  double minMarginMs = 5.0;            // smallest margin above the median
  int minBaselineSamples = 10;         // answered samples needed before a baseline exists
  int downAfterConsecutiveLosses = 3;  // trailing losses that make a hop down
  int lossWindowSamples = 30;          // most recent normal samples over which loss is measured
  double lossDegradedRatio = 0.1;      // loss share at or above which a hop is degraded
  double graphWindow = 600;            // span of the charts and of the spike count
  double historyWindow = 3600;         // span the sample histories keep
  double captiveRecheckLimit = 60;     // largest back-off between captive-portal rechecks
  double fullLookupInterval = 30;      // interval of the uncached DNS lookup
  double notifyOrangeAfter = 90;       // how long a degraded verdict lasts before it is notified
  double notifyMinGap = 300;           // least time between two notifications

  // The one policy the application uses; made on first use.
  static const HealthPolicy& standard();

  // The slow threshold: the median plus the larger of `mad` × `madMultiplier` and `minMarginMs`.
  double slowThreshold(double median, double mad) const;

  bool operator==(const HealthPolicy&) const = default;
};

}  // namespace pulsebay
