/*
 * Assembles the published snapshot, either from healths that are already known or by judging the
 * stored histories. In build, the order matters: each probed hop is evaluated and charted, the VPN
 * health is derived from those results, and only then are the verdict and menu-bar summary formed
 * from the complete set. Notices depend on the network and the two check results, not on the
 * healths.
 */
#include "model/engine_snapshot.hpp"

#include <algorithm>

#include "model/hop_evaluator.hpp"
#include "model/notice_builder.hpp"
#include "model/verdict_builder.hpp"
#include "model/vpn_hop.hpp"

namespace pulsebay {

EngineSnapshot EngineSnapshot::fromHealths(NetworkSnapshot network, HopHealths hops, HopGraphs graph,
                                           CaptiveResult captive, InterceptionResult interception,
                                           DNSRewriteResult dnsRewrite) {
  EngineSnapshot snapshot;
  // Everything derived must be computed before network and hops are moved from below.
  snapshot.verdict = VerdictBuilder::verdict(network.link, hops, captive);
  snapshot.menuBar = VerdictBuilder::menuBar(network.link, hops, captive);
  snapshot.notices = NoticeBuilder::notices(network, interception, dnsRewrite);
  snapshot.network = std::move(network);
  snapshot.hops = std::move(hops);
  snapshot.graph = std::move(graph);
  snapshot.captive = captive;
  return snapshot;
}

EngineSnapshot EngineSnapshot::build(const NetworkSnapshot& network, HistoryStore& store, CaptiveResult captive,
                                     InterceptionResult interception, DNSRewriteResult dnsRewrite,
                                     const HealthPolicy& policy, bool speedTestRunning, Date now) {
  EngineSnapshot snapshot;
  snapshot.network = network;
  snapshot.captive = captive;

  const auto key = network.key();
  const Duration graphWindow = secondsSpan(policy.graphWindow);
  for (const HopID hop : probedHops) {
    // Without a network key no history can be looked up, so the probed hops all become unknown and
    // get no graph entry.
    const HopHistory* history = key ? store.find(*key, hop) : nullptr;
    if (!history) {
      snapshot.hops[hop] = HopHealth::unknown();
      continue;
    }
    // Evaluating the stored history read-only is the same as evaluating a copy: noting the health
    // below changes only `degradedSince`, which neither the evaluation nor the chart reads after.
    const HopHealth health = HopEvaluator::evaluate(*history, policy, now);
    // The chart starts at the later of the stretch start and the window start: with a 600-second
    // window, a stretch begun 200 seconds ago charts only those 200 seconds.
    snapshot.graph[hop] = history->samples(std::max(history->stretchStart().value_or(now), now - graphWindow));
    store.noteHealth(*key, hop, health, now, policy.sustain);
    snapshot.hops[hop] = health;
  }

  if (network.vpnInterface) {
    // The right side is evaluated before the subscript inserts an entry, so the VPN is judged from
    // the map as the loop left it, without a default entry added for itself.
    snapshot.hops[HopID::vpn] = VPNHop::health(network.vpnTunnelUp, network.isVPNPrimary(), snapshot.hops);
  }

  snapshot.verdict = VerdictBuilder::verdict(network.link, snapshot.hops, captive, speedTestRunning);
  snapshot.menuBar = VerdictBuilder::menuBar(network.link, snapshot.hops, captive);
  snapshot.notices = NoticeBuilder::notices(network, interception, dnsRewrite);
  return snapshot;
}

}  // namespace pulsebay
