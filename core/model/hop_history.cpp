#include "model/hop_history.hpp"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "model/health_policy.hpp"

namespace pulsebay {

HopHistory::HopHistory(long long capacity) : capacity_(capacity < 1 ? 1 : static_cast<std::size_t>(capacity)) {
  buffer_.reserve(capacity_);
}

long long HopHistory::capacityFor(const HealthPolicy& policy) {
  const double interval = std::chrono::duration<double>(policy.probeInterval).count();
  const double count = std::ceil(policy.historyWindow / interval);
  if (!std::isfinite(count) || count > static_cast<double>(INT_MAX) || count < static_cast<double>(INT_MIN)) {
    throw std::logic_error("history capacity of the policy is not a whole number");
  }
  return static_cast<long long>(count);
}

void HopHistory::append(const Sample& sample) {
  if (gapPending_) {
    stretchStart_ = sample.time;
    gapPending_ = false;
  }
  if (sample.latencyMs) answeredSinceGap_ = true;
  if (buffer_.size() < capacity_) {
    buffer_.push_back(sample);
  } else {
    buffer_[head_] = sample;
    head_ = (head_ + 1) % capacity_;
  }
}

void HopHistory::markGap() {
  gapPending_ = true;
  answeredSinceGap_ = false;
  degradedSince_.reset();
}

void HopHistory::noteHealth(const HopHealth& health, Date now, double sustainSeconds) {
  if (health.status == HopStatus::degraded && health.reason == HealthReason::slow) {
    if (!degradedSince_) degradedSince_ = now - secondsSpan(sustainSeconds);
  } else {
    degradedSince_.reset();
  }
}

std::vector<Sample> HopHistory::samples(Date since) const {
  // Counted first, so the copy is one allocation (this runs several times per hop and round).
  std::size_t count = 0;
  for (const Sample& sample : buffer_) count += sample.time >= since ? 1 : 0;
  std::vector<Sample> result;
  result.reserve(count);
  forEach([&](const Sample& sample) {
    if (sample.time >= since) result.push_back(sample);
  });
  return result;
}

std::vector<Sample> HopHistory::ordered() const {
  std::vector<Sample> result;
  result.reserve(buffer_.size());
  forEach([&](const Sample& sample) { result.push_back(sample); });
  return result;
}

}  // namespace pulsebay
