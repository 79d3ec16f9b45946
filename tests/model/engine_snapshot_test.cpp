/*
 * Checks how one picture of network health is assembled from a network description, a store of
 * recorded samples and the results of the captive, interception and DNS-rewrite checks. The
 * helpers build a network, fill a store under that network's key and call build with a fixed time,
 * so results depend on the recorded offsets alone. The store is passed by mutable reference:
 * evaluation keeps the start of a slow stretch in it, yet must never add a history. The last tests
 * cover the rule for the VPN hop and the comparison of lookup results.
 */
#include <gtest/gtest.h>

#include "model/engine_snapshot.hpp"
#include "model/hop_evaluator.hpp"
#include "model/notice_builder.hpp"
#include "model/verdict_builder.hpp"
#include "model/vpn_hop.hpp"
#include "sample_series.hpp"

namespace pulsebay {
namespace {

using namespace testing;
using S = HopStatus;

// Shared by the stores, the builds and the expected values, so both sides of a comparison use the
// same thresholds.
const HealthPolicy& policy = HealthPolicy::standard();

// With a VPN name the tunnel becomes the primary interface, and eth0 and its router move to
// linkInterface and localGateway; without one those two stay unset.
NetworkSnapshot wired(std::optional<std::string> vpn = std::nullopt) {
  NetworkSnapshot network;
  network.primaryInterface = vpn ? *vpn : "eth0";
  network.link = LinkState::ethernet();
  network.gateway = "198.51.100.1";
  network.routerMAC = "aa:bb:cc:dd:ee:ff";
  network.dnsServers = {"198.51.100.1"};
  network.vpnInterface = vpn;
  if (vpn) {
    network.linkInterface = "eth0";
    network.localGateway = "198.51.100.1";
  }
  return network;
}

// Samples are filed under the given key, so a later build finds them only if its network yields an
// equal key.
HistoryStore storeWith(const NetworkKey& key, std::initializer_list<std::pair<HopID, Series>> hops) {
  HistoryStore store(policy);
  for (const auto& [hop, series] : hops) {
    for (const auto& point : series) store.record(sampleAt(point, hop), key);
  }
  return store;
}

// Fixes the interception and rewrite results at their harmless values; a test that needs others
// calls EngineSnapshot::build directly.
EngineSnapshot build(const NetworkSnapshot& network, HistoryStore& store, double now, bool speedTest = false,
                     CaptiveResult captive = CaptiveResult::open) {
  return EngineSnapshot::build(network, store, captive, InterceptionResult::clear, DNSRewriteResult::untouched, policy,
                               speedTest, at(now));
}

// Keeps the graph's iteration order, so comparing with a list checks the order of the hops as well
// as their presence.
std::vector<HopID> keysOf(const HopGraphs& graph) {
  std::vector<HopID> keys;
  for (const auto& [hop, samples] : graph) keys.push_back(hop);
  return keys;
}

TEST(EngineSnapshot, WithoutANetworkKeyEveryHopIsUnknown) {
  auto network = wired("wg0");
  // Leaves the network without a key, while the store still holds router samples under the plain
  // wired one; they must not leak into the result.
  network.primaryInterface.reset();
  auto store = storeWith(*wired().key(), {{HopID::router, every(-20, 11, 10)}});
  const auto before = store;

  const auto snapshot = build(network, store, 0);
  // Five hops, because wg0 is still named as the VPN interface even though nothing about it is
  // known.
  const HopHealths expected{{HopID::link, {}}, {HopID::router, {}}, {HopID::vpn, {}}, {HopID::dns, {}}, {HopID::internet, {}}};
  EXPECT_EQ(snapshot.hops, expected);
  EXPECT_TRUE(snapshot.graph.empty());
  EXPECT_EQ(store, before);
}

TEST(EngineSnapshot, NeverCreatesHistories) {
  auto store = storeWith(*wired().key(), {{HopID::router, every(-20, 11, 10)}});
  const auto before = store;
  auto elsewhere = wired();
  // Another router address makes another key, so the lookup misses. The miss must not leave an
  // empty history behind, which the comparison with the earlier copy would reveal.
  elsewhere.routerMAC = "11:22:33:44:55:66";

  const auto snapshot = build(elsewhere, store, 0);
  EXPECT_EQ(store, before);
  EXPECT_TRUE(snapshot.graph.empty());
  // Without a VPN interface the VPN hop is left out altogether, not listed as unknown.
  EXPECT_EQ(snapshot.hops.size(), 4u);
  for (const auto& [hop, health] : snapshot.hops) EXPECT_EQ(health, HopHealth::unknown()) << rawValue(hop);
}

TEST(EngineSnapshot, EvaluatesTheProbedHopsAndTheirCharts) {
  const auto network = wired();
  // Samples lie two seconds apart: 351 of them from −700 end at 0, and ten from −900 end at −882.
  auto store = storeWith(*network.key(), {
                                             {HopID::router, every(-700, 351, 10)},  // −700 … 0
                                             {HopID::dns, every(-900, 10, 10)},      // outside every window
                                             {HopID::internet, every(-40, 21, 20)},
                                         });
  // Copied before the build, which takes the store by mutable reference, so the expected health
  // comes from the history as it was recorded.
  const auto router = *store.history(*network.key(), HopID::router);

  const auto snapshot = build(network, store, 0);

  EXPECT_EQ(snapshot.hops.at(HopID::link), HopHealth::unknown());
  EXPECT_EQ(snapshot.hops.at(HopID::router), HopEvaluator::evaluate(router, policy, at(0)));
  EXPECT_EQ(snapshot.hops.at(HopID::router).status, S::healthy);
  EXPECT_EQ(snapshot.hops.at(HopID::dns), HopHealth::unknown());
  EXPECT_EQ(snapshot.hops.at(HopID::internet).currentMs, 20);
  EXPECT_FALSE(snapshot.hops.contains(HopID::vpn));

  // Charts: no entry without a history, an empty one when nothing is in the window, and the
  // router's from exactly ten minutes back.
  EXPECT_EQ(keysOf(snapshot.graph), (std::vector<HopID>{HopID::router, HopID::dns, HopID::internet}));
  EXPECT_TRUE(snapshot.graph.at(HopID::dns).empty());
  EXPECT_EQ(snapshot.graph.at(HopID::router), router.samples(at(-600)));
  // Both ends count: from −600 to 0 in steps of two gives 600 / 2 + 1 = 301 samples.
  EXPECT_EQ(snapshot.graph.at(HopID::router).size(), 301u);
  EXPECT_EQ(snapshot.graph.at(HopID::internet).size(), 21u);

  EXPECT_EQ(snapshot.verdict, VerdictBuilder::verdict(network.link, snapshot.hops, CaptiveResult::open));
  EXPECT_EQ(snapshot.verdict.headline, "All good: 20 ms to the internet.");
  EXPECT_EQ(snapshot.menuBar, VerdictBuilder::menuBar(network.link, snapshot.hops, CaptiveResult::open));
  EXPECT_EQ(snapshot.captive, CaptiveResult::open);
  EXPECT_TRUE(snapshot.notices.empty());
  EXPECT_EQ(snapshot.dnsFullLookup, FullLookup::notYet());
  EXPECT_FALSE(snapshot.speedTestRunning);
  EXPECT_EQ(snapshot.network, network);

  // The same healths through the deriving constructor give the same snapshot.
  EXPECT_EQ(EngineSnapshot::fromHealths(network, snapshot.hops, snapshot.graph, CaptiveResult::open,
                                        InterceptionResult::clear, DNSRewriteResult::untouched),
            snapshot);
}

TEST(EngineSnapshot, ChartsBeginAtTheLastGap) {
  const auto network = wired();
  auto store = storeWith(*network.key(), {{HopID::router, every(-100, 30, 10)}});
  // The first run ends at −42 and the second starts at −20. The marker is what separates them;
  // otherwise all 41 samples would fall within the ten-minute chart.
  store.markGap(*network.key());
  for (const auto& point : every(-20, 11, 12)) store.record(sampleAt(point), *network.key());

  const auto snapshot = build(network, store, 0);
  const auto& chart = snapshot.graph.at(HopID::router);
  ASSERT_EQ(chart.size(), 11u);
  EXPECT_EQ(chart.front().time, at(-20));
  EXPECT_EQ(snapshot.hops.at(HopID::router).baselineMs, std::nullopt);  // the old baseline is not brought back
}

TEST(EngineSnapshot, KeepsTheSlowStretchWhileItLasts) {
  const auto network = wired();
  const auto key = *network.key();
  // Quick samples from −40 to −22 form the baseline, then four slow ones at −6, −4, −2 and 0 make
  // the hop degraded.
  auto store = storeWith(key, {{HopID::router, every(-40, 10, 10) + every(-6, 4, 50)}});
  // Looks the history up anew on each call, so the value reflects the latest build.
  auto degradedSince = [&] { return store.find(key, HopID::router)->degradedSince(); };

  EXPECT_EQ(build(network, store, 0).hops.at(HopID::router).reason, HealthReason::slow);
  // The stretch starts at its first slow sample, −6, not at the time of the build. Building again
  // at the same moment must not move it.
  EXPECT_EQ(degradedSince(), at(-6));
  build(network, store, 0);
  EXPECT_EQ(degradedSince(), at(-6));

  // One more slow sample lengthens the stretch to 2 and leaves its start where it was.
  store.record(sampleAt({2, 50}), key);
  EXPECT_EQ(build(network, store, 2).hops.at(HopID::router).reason, HealthReason::slow);
  EXPECT_EQ(degradedSince(), at(-6));

  // Three quick samples in a row end the stretch, and its start is cleared so that a later
  // slowdown gets a start of its own.
  for (double t : {4, 6, 8}) store.record(sampleAt({t, 10}), key);
  EXPECT_EQ(build(network, store, 8).hops.at(HopID::router).status, S::healthy);
  EXPECT_EQ(degradedSince(), std::nullopt);
}

TEST(EngineSnapshot, ASpeedTestReplacesAVerdictThatIsNotDown) {
  const auto network = wired();
  const auto key = *network.key();
  auto slow = storeWith(key, {{HopID::router, every(-40, 10, 10) + every(-6, 4, 50)},
                              {HopID::internet, every(-40, 21, 20)}});
  const auto snapshot = build(network, slow, 0, true);
  EXPECT_EQ(snapshot.verdict,
            (Verdict{"Speed test running: latency under load is expected", std::nullopt, std::nullopt, S::degraded}));
  // Only the verdict's wording gives way to the speed test. The menu bar keeps the measured state
  // and shows the slow router's 50 ms, not the internet's 20.
  EXPECT_EQ(snapshot.menuBar.dots[0], S::degraded);
  EXPECT_EQ(snapshot.menuBar.text, "50 ms");
  EXPECT_FALSE(snapshot.speedTestRunning);  // set by the caller

  // Three lost samples at −4, −2 and 0 take the router down. An outage isn't explained by load, so
  // the usual verdict stands even during a speed test.
  auto down = storeWith(key, {{HopID::router, every(-40, 10, 10) + every(-4, 3, lost)}});
  const auto downSnapshot = build(network, down, 0, true);
  EXPECT_EQ(downSnapshot.verdict.severity, S::down);
  EXPECT_EQ(downSnapshot.verdict, VerdictBuilder::verdict(network.link, downSnapshot.hops, CaptiveResult::open));
}

TEST(EngineSnapshot, DerivesTheVPNHopAndNotices) {
  auto network = wired("wg0");
  WiFiInfo cafe;
  cafe.ssid = "Cafe";
  cafe.security = WiFiSecurity::open();
  network.link = LinkState::wifi(cafe);
  // Taken after the link is changed to Wi-Fi, so the store is filled under the key that the
  // finished network yields.
  const auto key = *network.key();
  auto store = storeWith(key, {{HopID::router, every(-40, 21, 5)}, {HopID::dns, every(-40, 21, 30)}});

  const auto snapshot = EngineSnapshot::build(network, store, CaptiveResult::open, InterceptionResult::intercepted,
                                              DNSRewriteResult::rewritten, policy, false, at(0));
  EXPECT_EQ(snapshot.hops.at(HopID::vpn).status, S::healthy);  // DNS answers through the tunnel
  EXPECT_EQ(snapshot.notices,
            NoticeBuilder::notices(network, InterceptionResult::intercepted, DNSRewriteResult::rewritten));
  EXPECT_EQ(snapshot.notices.size(), 3u);

  // A tunnel known to be gone outweighs the DNS answers still in the store, which made the same
  // hop healthy a moment ago.
  network.vpnTunnelUp = false;
  EXPECT_EQ(build(network, store, 0).hops.at(HopID::vpn).status, S::down);
}

// The rows fix an order of precedence. A tunnel that isn't primary is unknown, even when gone; a
// primary one that is gone is down. After that an answer from DNS or the internet, even a slow
// one, makes it healthy. It is down only if the router answers while both hops beyond are down,
// and unknown otherwise.
TEST(VPNHop, FollowsTheHopsBeyondTheTunnel) {
  const HopHealths routerOnly{{HopID::router, healthOf(S::healthy)},
                              {HopID::dns, healthOf(S::down)},
                              {HopID::internet, healthOf(S::down)}};
  // With the router down as well, silence beyond it says nothing about the tunnel, hence unknown.
  const HopHealths allDown{{HopID::router, healthOf(S::down)},
                           {HopID::dns, healthOf(S::down)},
                           {HopID::internet, healthOf(S::down)}};
  const HopHealths dnsSlow{{HopID::dns, healthOf(S::degraded, HealthReason::slow)}};
  const HopHealths internetAnswers{{HopID::router, healthOf(S::degraded)},
                                   {HopID::dns, healthOf(S::down)},
                                   {HopID::internet, healthOf(S::healthy)}};
  // The internet entry is absent rather than down, so there is no proof that everything beyond the
  // tunnel is silent.
  const HopHealths internetMissing{{HopID::router, healthOf(S::healthy)}, {HopID::dns, healthOf(S::down)}};
  struct Case {
    const char* what;
    bool tunnelUp;
    bool primary;
    HopHealths hops;
    HopHealth expected;
  } cases[] = {
      {"router answers, nothing beyond", true, true, routerOnly, healthOf(S::down, HealthReason::notResponding)},
      {"internet missing counts as unknown", true, true, internetMissing, healthOf(S::unknown)},
      {"router down too", true, true, allDown, healthOf(S::unknown)},
      {"DNS slow answers", true, true, dnsSlow, healthOf(S::healthy)},
      {"internet answers", true, true, internetAnswers, healthOf(S::healthy)},
      {"nothing known", true, true, {}, healthOf(S::unknown)},
      {"tunnel gone", false, true, internetAnswers, healthOf(S::down, HealthReason::notResponding)},
      {"split tunnel", true, false, routerOnly, healthOf(S::unknown)},
      {"split tunnel, tunnel gone", false, false, {}, healthOf(S::unknown)},
  };
  for (const auto& c : cases) EXPECT_EQ(VPNHop::health(c.tunnelUp, c.primary, c.hops), c.expected) << c.what;
}

// "No answer" and "not yet" both carry no milliseconds but must still differ, so equality has to
// look at the case as well as the number.
TEST(FullLookup, ComparesCaseAndMilliseconds) {
  EXPECT_EQ(FullLookup(), FullLookup::notYet());
  EXPECT_EQ(FullLookup::answered(12.5), FullLookup::answered(12.5));
  EXPECT_NE(FullLookup::answered(12.5), FullLookup::answered(13));
  EXPECT_NE(FullLookup::noAnswer(), FullLookup::notYet());
  EXPECT_EQ(FullLookup::answered(7).answeredMs(), 7);
  EXPECT_EQ(FullLookup::noAnswer().answeredMs(), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
