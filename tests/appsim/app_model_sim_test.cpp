// The application model with its real engine and controllers in a simulated network: the verdict
// the model holds and its public address follow the story as it moves.
#include <chrono>
#include <optional>
#include <string>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "controllers/app_model.hpp"
#include "controllers/live_engine.hpp"
#include "netsim/scenario.hpp"
#include "netsim/sim_network.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace pulsebay::netsim;

// The standard policy at an eighth of its times, so that a story takes seconds.
HealthPolicy quickPolicy() {
  HealthPolicy policy;
  policy.probeInterval = std::chrono::duration_cast<Duration>(policy.probeInterval / 8);
  policy.baselineWindow /= 8;
  policy.sustain /= 8;
  policy.graphWindow /= 8;
  policy.historyWindow /= 8;
  return policy;
}

// Every outside endpoint on the simulated internet. Nothing there serves the public-address
// page, so its lookup fails.
EndpointSettings simulatedEndpoints() {
  EndpointSettings endpoints;
  endpoints.probes.internetAddresses = {kInternetHosts[0], kInternetHosts[1], kInternetHosts[2]};
  endpoints.probes.dnsHopName = kDNSHopName;
  endpoints.probes.uncachedLookupZone = kUncachedZone;
  endpoints.captivePortalURL = std::string("http://") + kWebAddress + "/hotspot-detect.html";
  endpoints.tlsTestURL = std::string("https://") + kWebAddress + "/";
  endpoints.publicIPURL = std::string("https://") + kWebAddress + "/cdn-cgi/trace";
  endpoints.rewriteCheckHost = kCheckHost;
  endpoints.rewriteCheckAddress = kCheckAnswer;
  endpoints.rewriteCheckNxZone = kEmptyZone;
  return endpoints;
}

TEST(AppModelInSimulatedNetwork, VerdictAndPublicAddressFollowTheStory) {
  const Scenario scenario = Scenario::parse(nlohmann::json::parse(R"({
    "name": "Healthy, then the internet stops answering",
    "internet": {"phases": [{"for": 8}, {"silent": true}]},
    "expect": [{"after": 3, "severity": "healthy"}, {"after": 12, "severity": "down"}]
  })"));
  std::string whyNot;
  auto network = SimNetwork::create(scenario, whyNot);
  if (!network) GTEST_SKIP() << whyNot;

  test_support::ScratchDir home;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  const auto& client = network->client();
  const auto resolvConf = network->resolvConf();
  AppModel::Parts parts;
  parts.makeEngine = [&client, resolvConf]() -> std::unique_ptr<Engine> {
    // The engine's sockets and threads are made inside the client namespace.
    netns_testing::Inside inside(client.path());
    LiveEngine::Options options;
    options.endpoints = simulatedEndpoints();
    options.policy = quickPolicy();
    options.reader.ipv4Target = kInternetHosts[0];
    options.reader.ipv6Target = "2001:db8:ffff::1";
    options.reader.resolvConf = resolvConf;
    options.reader.useBus = false;
    options.reader.hardware = [](const std::string&) { return LinkHardware{}; };
    options.keepRouteTargets = true;
    options.probeTimeout = 400ms;
    options.checkTimeout = 1s;
    return std::make_unique<LiveEngine>(std::move(options));
  };
  AppModel model(std::move(parts));
  model.start();

  const auto start = Clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  // Runs the story until `done` holds or `until` seconds have passed since the start.
  auto runUntil = [&](double until, auto done) {
    while (seconds() < until) {
      network->advance(seconds());
      if (done()) return true;
      QTest::qWait(50);
    }
    return false;
  };
  auto severity = [&] { return model.snapshot() ? std::optional(model.snapshot()->verdict.severity) : std::nullopt; };

  EXPECT_TRUE(runUntil(7, [&] { return severity() == HopStatus::healthy; }))
      << (model.snapshot() ? model.snapshot()->verdict.headline : "no snapshot");
  EXPECT_EQ(model.snapshot()->menuBar.dots[0], HopStatus::healthy);
  // The lookup was made for this network and failed: no address, and none invented.
  EXPECT_EQ(model.publicIP(), std::nullopt);

  EXPECT_TRUE(runUntil(16, [&] { return severity() == HopStatus::down; }))
      << (model.snapshot() ? model.snapshot()->verdict.headline : "no snapshot");
  EXPECT_EQ(model.snapshot()->menuBar.dots[2], HopStatus::down);
  EXPECT_EQ(model.publicIP(), std::nullopt);
  // The model is still taken care of by the loop: a forced refresh on the same network is harmless.
  model.refreshPublicIP(true);
  QTest::qWait(100);
  EXPECT_EQ(model.publicIP(), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::app
