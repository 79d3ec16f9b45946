#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "model/date.hpp"
#include "model/hop_health.hpp"
#include "model/sample.hpp"

namespace pulsebay {

struct HealthPolicy;

// The bounded ring of one hop's recent samples on one network, with where the current stretch of
// probing began, whether the hop answered since the last gap, and since when it has been slow.
// A gap (network change, sleep, new DNS servers) starts a new stretch: samples from before it
// stay in the ring but are no longer judged or charted.
class HopHistory {
 public:
  // A capacity below 1 is 1. Storage for all samples is reserved at once.
  explicit HopHistory(long long capacity);

  // historyWindow ÷ probeInterval, rounded up (1800 for the standard policy). Throws
  // std::logic_error when the result is not finite or does not fit an int.
  static long long capacityFor(const HealthPolicy& policy);

  void append(const Sample& sample);
  // Starts a gap: the next sample begins a new stretch. Samples and stretchStart stay.
  void markGap();
  // Keeps the start of a slow stretch (now − sustain when it begins); any other health clears it.
  void noteHealth(const HopHealth& health, Date now, double sustainSeconds);

  // The stored samples oldest first, keeping those at or after `since`.
  std::vector<Sample> samples(Date since) const;
  // The ring unrolled oldest first.
  std::vector<Sample> ordered() const;

  // Calls `visit` with each stored sample, oldest first, without copying.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = head_; i < buffer_.size(); ++i) visit(buffer_[i]);
    for (std::size_t i = 0; i < head_; ++i) visit(buffer_[i]);
  }

  const std::vector<Sample>& buffer() const { return buffer_; }
  std::size_t head() const { return head_; }
  std::size_t capacity() const { return capacity_; }
  bool gapPending() const { return gapPending_; }
  bool answeredSinceGap() const { return answeredSinceGap_; }
  std::optional<Date> stretchStart() const { return stretchStart_; }
  std::optional<Date> degradedSince() const { return degradedSince_; }

  bool operator==(const HopHistory&) const = default;

 private:
  std::vector<Sample> buffer_;
  std::size_t head_ = 0;
  std::size_t capacity_ = 1;
  bool gapPending_ = true;
  bool answeredSinceGap_ = false;
  std::optional<Date> stretchStart_;
  std::optional<Date> degradedSince_;
  // Neighbouring pairs in the ring (oldest first) whose later sample has the earlier time.
  std::size_t outOfOrder_ = 0;
};

}  // namespace pulsebay
