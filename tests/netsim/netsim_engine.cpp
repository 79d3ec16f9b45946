#include "netsim/netsim_engine.hpp"

#include <future>

#include <asio/post.hpp>

#include "engine/engine_endpoints.hpp"
#include "netsim/sim_network.hpp"

namespace pulsebay::netsim {

using namespace std::chrono_literals;

HealthPolicy scaledPolicy(double scale) {
  HealthPolicy policy;
  policy.probeInterval = std::chrono::duration_cast<Duration>(policy.probeInterval * scale);
  policy.baselineWindow *= scale;
  policy.sustain *= scale;
  policy.graphWindow *= scale;
  policy.historyWindow *= scale;
  policy.captiveRecheckLimit *= scale;
  policy.fullLookupInterval *= scale;
  policy.notifyOrangeAfter *= scale;
  policy.notifyMinGap *= scale;
  return policy;
}

NetsimEngine::NetsimEngine(const netns_testing::TestNamespace& client, const std::filesystem::path& resolvConf,
                           const std::optional<TrustFolders>& trust, LinkDNSSource linkDNS) {
  // Every socket and thread the engine makes is made here or by the threads started here, all of
  // them inside the client namespace (a thread starts in the namespace of the thread that made it).
  netns_testing::Inside inside(client.path());

  // The endpoints reach the engine the way the application's settings do, pointed at the
  // simulated hosts.
  EndpointSettings settings;
  settings.probes.dnsHopName = kDNSHopName;
  settings.probes.uncachedLookupZone = kUncachedZone;
  settings.probes.internetAddresses = {kInternetHosts[0], kInternetHosts[1], kInternetHosts[2]};
  settings.captivePortalURL = std::string("http://") + kWebAddress + "/hotspot-detect.html";
  settings.tlsTestURL = std::string("https://") + kWebAddress + "/";  // without a test host: unknown
  settings.publicIPURL = std::string("http://") + kWebAddress + "/trace";  // not asked by the round
  settings.rewriteCheckHost = kCheckHost;
  settings.rewriteCheckAddress = kCheckAnswer;
  settings.rewriteCheckNxZone = kEmptyZone;
  if (trust) settings.trustAnchorsDirectory = trust->anchors.string();
  auto endpoints = EngineEndpoints::from(settings);

  EngineHost::Options host;
  LiveProbes::Options& options = host.probes;
  options = std::move(endpoints.probes);
  if (trust) options.tls.trustStoreFile = trust->trustStore.string();
  options.pingTimeout = 400ms;
  options.dnsTimeout = 400ms;
  options.captiveTimeout = 1s;
  options.interceptionTimeout = 1s;

  LinuxNetworkState::Options& state = host.reader;
  state.ipv4Target = endpoints.ipv4RouteTarget.value_or(kInternetHosts[0]);
  state.ipv6Target = endpoints.ipv6RouteTarget.value_or("2001:db8:ffff::1");  // a route lookup, no packet
  state.resolvConf = resolvConf;
  state.useBus = false;  // no system bus in the namespace: the tunnel's servers come from the story
  state.linkDNS = std::move(linkDNS);
  state.hardware = [](const std::string&) { return LinkHardware{}; };
  host.policy = policy_;
  host.round = std::move(endpoints.round);
  // Stopping waits for the round in flight, whose probes end within their time limits.
  host.stopWait = 5s;
  // The reader and the engine run on threads of their own, as in the application.
  host_ = std::make_unique<EngineHost>(std::move(host));
  host_->start();
}

// The host stops the scheduler and waits for its round in flight before its threads end.
NetsimEngine::~NetsimEngine() = default;

std::int64_t NetsimEngine::generation() const {
  auto result = std::make_shared<std::promise<std::int64_t>>();
  auto future = result->get_future();
  asio::post(host_->scheduler()->executor(), [result, scheduler = host_->scheduler()] { result->set_value(scheduler->generation()); });
  if (future.wait_for(2s) != std::future_status::ready) return -1;
  return future.get();
}

}  // namespace pulsebay::netsim
