#pragma once

#include <optional>
#include <unordered_map>

#include "model/hop_history.hpp"
#include "model/hop_id.hpp"
#include "model/network_key.hpp"

namespace pulsebay {

// One sample history per hop per network, so that two networks never share a history. Networks
// and hops are added on first record and never removed. A plain value: its owner serialises access.
class HistoryStore {
 public:
  using HopHistories = std::unordered_map<HopID, HopHistory>;

  explicit HistoryStore(const HealthPolicy& policy);

  // Appends the sample to the history of its hop under `key`, creating the history when needed.
  void record(const Sample& sample, const NetworkKey& key);
  // Marks a gap in every history under `key`; creates nothing.
  void markGap(const NetworkKey& key);
  void markGap(const NetworkKey& key, HopID hop);
  void markGapEverywhere();

  // A copy of the stored history; absent when the key or the hop has none.
  std::optional<HopHistory> history(const NetworkKey& key, HopID hop) const;
  // The stored history itself, or null; valid until the store changes.
  const HopHistory* find(const NetworkKey& key, HopID hop) const;
  // `HopHistory::noteHealth` on the stored history when it exists; creates nothing.
  void noteHealth(const NetworkKey& key, HopID hop, const HopHealth& health, Date now, double sustainSeconds);

  const std::unordered_map<NetworkKey, HopHistories>& histories() const { return histories_; }
  long long capacity() const { return capacity_; }

  bool operator==(const HistoryStore&) const = default;

 private:
  HopHistory* findStored(const NetworkKey& key, HopID hop);

  std::unordered_map<NetworkKey, HopHistories> histories_;
  long long capacity_;
};

}  // namespace pulsebay
