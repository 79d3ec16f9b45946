#pragma once
// Engine snapshots for the panel's views: a few networks and the hop histories a user would meet
// (all good, a slow hop, lost probes, a router that is down, a captive portal, a split-tunnel VPN),
// with verdicts and notices built by the model itself. Header-only, for tests, pictures and benches.

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "model/engine_snapshot.hpp"

namespace pulsebay::hop_fixtures {

// 2025-03-01T12:00:00Z plus `seconds`.
inline Date at(double seconds) {
  using namespace std::chrono;
  return Date(sys_days(year(2025) / March / 1) + hours(12)) + round<Duration>(duration<double>(seconds));
}

// The instant the fixtures' last samples are taken.
inline Date end() { return at(600); }

inline NetworkSnapshot wifiNetwork() {
  WiFiInfo info;
  info.ssid = "Harbour Street 12";
  info.rssi = -61;
  info.noise = -92;
  info.txRateMbps = 866.7;
  info.band = WiFiBand::ghz5;
  info.channel = 36;
  info.channelWidthMHz = 80;
  info.security = WiFiSecurity::wpa2();
  NetworkSnapshot network;
  network.primaryInterface = "wlan0";
  network.link = LinkState::wifi(info);
  network.gateway = "192.168.1.1";
  network.dnsServers = {"192.168.1.1"};
  network.ownDNSServers = {"192.168.1.1"};
  network.routerMAC = "a4:2b:b0:11:22:33";
  return network;
}

inline NetworkSnapshot cableNetwork() {
  NetworkSnapshot network;
  network.primaryInterface = "enp3s0";
  network.link = LinkState::ethernet();
  network.linkName = "Intel I219-V";
  network.gateway = "10.0.0.1";
  network.dnsServers = {"10.0.0.1"};
  network.ownDNSServers = {"10.0.0.1"};
  return network;
}

// A split tunnel: the VPN interface exists but the default route stays on Wi-Fi.
inline NetworkSnapshot splitTunnelNetwork() {
  NetworkSnapshot network = wifiNetwork();
  network.vpnInterface = "wg0";
  network.localGateway = "192.168.1.1";
  return network;
}

// 300 samples every 2 s up to `end()`, latency `base` with a small wobble; `lostEvery` > 0 loses
// every n-th sample, `slowFrom` (seconds) raises latency to `slowMs` from there on.
inline std::vector<Sample> history(HopID hop, double base, int lostEvery = 0, std::optional<double> slowFrom = {},
                                   double slowMs = 0) {
  std::vector<Sample> samples;
  for (int i = 1; i <= 300; ++i) {
    const double t = i * 2.0;
    Sample sample{hop, at(t), base * (1 + 0.12 * std::sin(i * 0.09) + 0.05 * std::sin(i * 0.61)), SampleTag::normal, std::nullopt};
    if (slowFrom && t >= *slowFrom) sample.latencyMs = slowMs * (1 + 0.08 * std::sin(i * 0.4));
    if (lostEvery > 0 && i % lostEvery == 0) sample.latencyMs.reset();
    samples.push_back(sample);
  }
  return samples;
}

inline HopHealth healthy(double current, double baseline, double slowAbove, int spikes = 0) {
  return {HopStatus::healthy, current, baseline, slowAbove, 0, spikes, std::nullopt};
}

inline EngineSnapshot snapshotOf(NetworkSnapshot network, HopHealths hops, HopGraphs graph,
                                 CaptiveResult captive = CaptiveResult::open) {
  return EngineSnapshot::fromHealths(std::move(network), std::move(hops), std::move(graph), captive,
                                     InterceptionResult::clear, DNSRewriteResult::untouched);
}

// The snapshot built again from its own healths and graphs (verdict, notices), keeping the lookup.
inline EngineSnapshot rebuilt(const EngineSnapshot& snapshot, CaptiveResult captive = CaptiveResult::open) {
  EngineSnapshot result = snapshotOf(snapshot.network, snapshot.hops, snapshot.graph, captive);
  result.dnsFullLookup = snapshot.dnsFullLookup;
  return result;
}

inline EngineSnapshot allGood(NetworkSnapshot network = wifiNetwork()) {
  HopHealths hops{{HopID::link, {HopStatus::healthy, std::nullopt, std::nullopt, std::nullopt, 0, 0, std::nullopt}},
                  {HopID::router, healthy(3.2, 3.0, 8.0)},
                  {HopID::dns, healthy(11.6, 12.0, 17.0)},
                  {HopID::internet, healthy(18.4, 18.0, 24.0, 2)}};
  HopGraphs graph{{HopID::router, history(HopID::router, 3)},
                  {HopID::dns, history(HopID::dns, 12)},
                  {HopID::internet, history(HopID::internet, 18)}};
  auto snapshot = snapshotOf(std::move(network), std::move(hops), std::move(graph));
  snapshot.dnsFullLookup = FullLookup::answered(41.2);
  return snapshot;
}

// The DNS hop has been slow for the last minute.
inline EngineSnapshot dnsSlow() {
  EngineSnapshot snapshot = allGood();
  snapshot.hops[HopID::dns] = {HopStatus::degraded, 86, 12, 17, 0, 0, HealthReason::slow};
  snapshot.graph[HopID::dns] = history(HopID::dns, 12, 0, 540, 86);
  return rebuilt(snapshot);
}

// The internet hop loses one probe in six.
inline EngineSnapshot internetLosing() {
  EngineSnapshot snapshot = allGood();
  snapshot.hops[HopID::internet] = {HopStatus::degraded, 19, 18, 24, 1.0 / 6, 0, HealthReason::losingPackets};
  snapshot.graph[HopID::internet] = history(HopID::internet, 18, 6);
  return rebuilt(snapshot);
}

inline EngineSnapshot routerDown() {
  EngineSnapshot snapshot = allGood();
  auto samples = history(HopID::router, 3);
  for (std::size_t i = samples.size() - 8; i < samples.size(); ++i) samples[i].latencyMs.reset();
  snapshot.graph[HopID::router] = samples;
  snapshot.graph[HopID::dns] = history(HopID::dns, 12, 1);
  snapshot.graph[HopID::internet] = history(HopID::internet, 18, 1);
  snapshot.hops[HopID::router] = {HopStatus::down, 3.1, 3, 8, 0.27, 0, HealthReason::notResponding};
  snapshot.hops[HopID::dns] = {HopStatus::down, std::nullopt, 12, 17, 1, 0, HealthReason::notResponding};
  snapshot.hops[HopID::internet] = {HopStatus::down, std::nullopt, 18, 24, 1, 0, HealthReason::notResponding};
  return rebuilt(snapshot);
}

inline EngineSnapshot captivePortal() {
  EngineSnapshot snapshot = allGood();
  auto network = snapshot.network;
  auto* info = std::get_if<LinkState::WiFi>(&network.link.value());
  WiFiInfo open = info ? info->info : WiFiInfo{};
  open.ssid = "Airport Free WiFi";
  open.security = WiFiSecurity::open();
  network.link = LinkState::wifi(open);
  snapshot.hops[HopID::internet] = {HopStatus::degraded, 18, 18, 24, 0, 0, HealthReason::captivePortal};
  snapshot.network = network;
  return rebuilt(snapshot, CaptiveResult::captive);
}

inline EngineSnapshot vpnSplitTunnel() {
  EngineSnapshot snapshot = allGood(splitTunnelNetwork());
  snapshot.hops[HopID::vpn] = HopHealth::unknown();
  return rebuilt(snapshot);
}

}  // namespace pulsebay::hop_fixtures
