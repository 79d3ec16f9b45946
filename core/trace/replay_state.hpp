#pragma once
// What a replay keeps between events: the histories, the network it is on and whether the link
// answered last. Events change it as the engine's own rounds would have.

#include <optional>

#include "engine/trace_event.hpp"
#include "model/health_policy.hpp"
#include "model/history_store.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay {

struct ReplayState {
  explicit ReplayState(const HealthPolicy& policy) : store(policy) {}
  HistoryStore store;
  std::optional<NetworkKey> currentKey;
  bool linkUp = true;

  void apply(const TraceEvent& event) {
    if (const auto* e = event.as<TraceEvent::SampleEvent>()) {
      store.record(e->sample, e->key);
      currentKey = e->key;
      if (e->sample.hop == HopID::link) linkUp = e->sample.latencyMs.has_value();
    } else if (const auto* e = event.as<TraceEvent::NetworkEvent>()) {
      currentKey = e->key;
      if (e->key) store.markGap(*e->key);
    } else if (event.as<TraceEvent::GapEvent>()) {
      store.markGapEverywhere();
    }
    // Link readings and probe lists change nothing that a snapshot shows.
  }

  // The network the replay is on: only the key's parts and the link state are known.
  NetworkSnapshot network() const {
    if (!currentKey) return NetworkSnapshot::empty();
    NetworkSnapshot network;
    network.primaryInterface = currentKey->interface;
    network.link = linkUp ? LinkState::ethernet() : LinkState::down();
    network.routerMAC = currentKey->routerMAC;
    network.vpnInterface = currentKey->vpn;
    network.vpnTunnelUp = true;
    return network;
  }
};

}  // namespace pulsebay
