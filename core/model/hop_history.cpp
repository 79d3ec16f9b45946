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
    if (!buffer_.empty() && sample.time < buffer_.back().time) ++outOfOrder_;
    buffer_.push_back(sample);
  } else {
    if (capacity_ > 1) {
      // The oldest sample leaves with its pair to the next one; the new one pairs with the newest.
      const Sample& oldest = buffer_[head_];
      const Sample& newest = buffer_[(head_ + capacity_ - 1) % capacity_];
      if (buffer_[(head_ + 1) % capacity_].time < oldest.time) --outOfOrder_;
      if (sample.time < newest.time) ++outOfOrder_;
    }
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
  // This runs several times per hop and round. Samples normally arrive in time order, and then
  // those at or after `since` are a tail of the ring: found by bisection, copied in at most two
  // blocks.
  if (outOfOrder_ == 0) {
    const std::size_t size = buffer_.size();
    const auto at = [&](std::size_t i) -> const Sample& { return buffer_[(head_ + i) % size]; };
    std::size_t low = 0;
    std::size_t high = size;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (at(middle).time < since) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == size) return {};
    const std::size_t first = (head_ + low) % size;
    std::vector<Sample> result;
    result.reserve(size - low);
    if (first >= head_) {
      result.insert(result.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(first), buffer_.end());
      result.insert(result.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    } else {
      result.insert(result.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(first),
                    buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    }
    return result;
  }
  // A clock set back: keep every sample at or after `since`, wherever it stands.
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
