#include "netsim/netsim_engine.hpp"

#include <future>

#include <asio/post.hpp>

#include "engine/engine_endpoints.hpp"
#include "engine/interval_wait.hpp"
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
                           const std::optional<TrustFolders>& trust, LinkDNSSource linkDNS)
    : work_(io_.get_executor()), readerWork_(readerIo_.get_executor()) {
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

  LiveProbes::Options options = std::move(endpoints.probes);
  if (trust) options.tls.trustStoreFile = trust->trustStore.string();
  options.pingTimeout = 400ms;
  options.dnsTimeout = 400ms;
  options.captiveTimeout = 1s;
  options.interceptionTimeout = 1s;
  probes_ = std::make_shared<LiveProbes>(options);

  LinuxNetworkState::Options state;
  state.ipv4Target = endpoints.ipv4RouteTarget.value_or(kInternetHosts[0]);
  state.ipv6Target = endpoints.ipv6RouteTarget.value_or("2001:db8:ffff::1");  // a route lookup, no packet
  state.resolvConf = resolvConf;
  state.useBus = false;  // no system bus in the namespace: the tunnel's servers come from the story
  state.linkDNS = std::move(linkDNS);
  state.hardware = [](const std::string&) { return LinkHardware{}; };
  // The reader may block for a moment, so it has a thread of its own, as in the application.
  reader_ = SystemNetworkReader::makeForThisSystem(readerIo_.get_executor(), state);

  scheduler_ = ProbeScheduler::make(io_.get_executor(),
                                    {reader_, probes_, policy_, std::make_shared<SteadyIntervalWait>(),
                                     [] { return std::chrono::system_clock::now(); }, nullptr,
                                     std::move(endpoints.round)});
  // The engine runs on one thread, as in the application.
  threads_.emplace_back([this] { io_.run(); });
  threads_.emplace_back([this] { readerIo_.run(); });
  scheduler_->start();
}

NetsimEngine::~NetsimEngine() {
  scheduler_->stop();
  // Stopping ends the change watch at once and the loop after the round in flight (within its
  // probes' time limits); each coroutine holds the scheduler while it runs. The loop is stopped only
  // after both have ended: a coroutine left suspended would keep the scheduler, the reader and the
  // probes alive, and the probes' worker pool would be torn down from inside the io_context's
  // destructor while it may still post to it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((scheduler_.use_count() > 1 || probes_.use_count() > 2) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  work_.reset();
  readerWork_.reset();
  io_.stop();
  readerIo_.stop();
  for (auto& thread : threads_) thread.join();
}

std::int64_t NetsimEngine::generation() const {
  auto result = std::make_shared<std::promise<std::int64_t>>();
  auto future = result->get_future();
  asio::post(scheduler_->executor(), [result, scheduler = scheduler_] { result->set_value(scheduler->generation()); });
  if (future.wait_for(2s) != std::future_status::ready) return -1;
  return future.get();
}

}  // namespace pulsebay::netsim
