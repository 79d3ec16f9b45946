/*
 * Supplies the shared default policy and the slow threshold computed from a baseline.
 */
#include "model/health_policy.hpp"

#include <algorithm>

namespace pulsebay {

const HealthPolicy& HealthPolicy::standard() {
  static const HealthPolicy policy{};
  return policy;
}

double HealthPolicy::slowThreshold(double median, double mad) const {
  // With the standard values, a mad of 1 gives a margin of 5 ms, a mad of 3 gives 12.
  return median + std::max(mad * madMultiplier, minMarginMs);
}

}  // namespace pulsebay
