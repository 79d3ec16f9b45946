/*
 * Keeps the ring histories in a map of networks, each holding a map of hops. Only record adds
 * entries; the other methods look one up and do nothing, or return nothing, when it is missing.
 * All rings share the capacity worked out once from the policy, and construction throws when that
 * capacity can't be computed.
 */
#include "model/history_store.hpp"

#include <utility>

#include "model/health_policy.hpp"

namespace pulsebay {

HistoryStore::HistoryStore(const HealthPolicy& policy) : capacity_(HopHistory::capacityFor(policy)) {}

void HistoryStore::record(const Sample& sample, const NetworkKey& key) {
  auto& hops = histories_[key];
  auto found = hops.find(sample.hop);
  // HopHistory has no default constructor, so the subscript operator can't create it; the capacity
  // has to be passed here.
  if (found == hops.end()) found = hops.emplace(sample.hop, HopHistory(capacity_)).first;
  found->second.append(sample);
}

void HistoryStore::markGap(const NetworkKey& key) {
  auto found = histories_.find(key);
  if (found == histories_.end()) return;
  for (auto& [hop, history] : found->second) history.markGap();
}

void HistoryStore::markGap(const NetworkKey& key, HopID hop) {
  if (auto* history = findStored(key, hop)) history->markGap();
}

void HistoryStore::markGapEverywhere() {
  for (auto& [key, hops] : histories_) {
    for (auto& [hop, history] : hops) history.markGap();
  }
}

std::optional<HopHistory> HistoryStore::history(const NetworkKey& key, HopID hop) const {
  if (const auto* stored = find(key, hop)) return *stored;
  return std::nullopt;
}

const HopHistory* HistoryStore::find(const NetworkKey& key, HopID hop) const {
  auto network = histories_.find(key);
  if (network == histories_.end()) return nullptr;
  auto found = network->second.find(hop);
  return found == network->second.end() ? nullptr : &found->second;
}

HopHistory* HistoryStore::findStored(const NetworkKey& key, HopID hop) {
  // Dropping const is legal because this method is non-const, so the stored history is not a const
  // object; it lets both lookups share one body.
  return const_cast<HopHistory*>(std::as_const(*this).find(key, hop));
}

void HistoryStore::noteHealth(const NetworkKey& key, HopID hop, const HopHealth& health, Date now,
                              double sustainSeconds) {
  if (auto* history = findStored(key, hop)) history->noteHealth(health, now, sustainSeconds);
}

}  // namespace pulsebay
