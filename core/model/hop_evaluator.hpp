#pragma once

#include <span>

#include "model/health_policy.hpp"
#include "model/hop_health.hpp"
#include "model/hop_history.hpp"

namespace pulsebay::HopEvaluator {

// Judges one hop from its history: unknown, healthy, slow, losing packets or not responding.
// A pure function; keeping `degradedSince` up to date is the caller's (`HopHistory::noteHealth`).
HopHealth evaluate(const HopHistory& history, const HealthPolicy& policy, Date now);

// Excursions above `threshold`: answered samples strictly above it whose predecessor was not
// (a lost sample is not above; a first sample above counts).
int spikeCount(std::span<const Sample> samples, double threshold);

}  // namespace pulsebay::HopEvaluator
