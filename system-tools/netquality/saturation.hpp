#pragma once
// The stability rule of the responsiveness method: a measured series (the aggregate goodput, or the
// responsiveness) is stable once the standard deviation of its last four moving averages, each over
// the last four interval values, is below 5 % of the newest moving average.

#include <cstddef>
#include <deque>
#include <optional>

namespace pulsebay::netquality {

class Saturation {
 public:
  static constexpr std::size_t movingAverageDistance = 4;
  static constexpr double deviationTolerance = 0.05;

  // Adds one interval's value; true when the series is stable with it.
  bool add(double value);
  // The newest moving average (over the values so far, at most the last four); absent before any.
  std::optional<double> average() const;
  bool stable() const { return stable_; }

 private:
  std::deque<double> values_;
  std::deque<double> averages_;  // moving averages over four whole values
  bool stable_ = false;
};

}  // namespace pulsebay::netquality
