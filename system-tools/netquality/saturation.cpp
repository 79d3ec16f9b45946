/*
 * Decides when a series of measurements has levelled off. Each added value enters a sliding
 * window, whose mean enters a second window of the same length; the spread of those means sets the
 * verdict. Values must be added in time order.
 */
#include "saturation.hpp"

#include <cmath>
#include <numeric>

namespace pulsebay::netquality {

namespace {

double mean(const std::deque<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

bool Saturation::add(double value) {
  values_.push_back(value);
  if (values_.size() > movingAverageDistance) values_.pop_front();
  // Stability is judged afresh on each call, so a later jump can revoke it.
  stable_ = false;
  if (values_.size() < movingAverageDistance) return false;
  averages_.push_back(mean(values_));
  if (averages_.size() > movingAverageDistance) averages_.pop_front();
  if (averages_.size() == movingAverageDistance) {
    const double center = mean(averages_);
    double squares = 0;
    for (const double average : averages_) squares += (average - center) * (average - center);
    const double deviation = std::sqrt(squares / static_cast<double>(averages_.size()));
    const double newest = averages_.back();
    // The limit scales with the newest mean, so a run of zeros never counts as stable.
    stable_ = newest > 0 && deviation < deviationTolerance * newest;
  }
  return stable_;
}

std::optional<double> Saturation::average() const {
  if (values_.empty()) return std::nullopt;
  return mean(values_);
}

}  // namespace pulsebay::netquality
