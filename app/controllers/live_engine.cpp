#include "controllers/live_engine.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "engine/engine_endpoints.hpp"

namespace pulsebay::app {

using namespace std::chrono_literals;

LiveEngine::LiveEngine(Options options) {
  auto endpoints = EngineEndpoints::from(options.endpoints);
  EngineHost::Options host;
  host.probes = std::move(endpoints.probes);
  if (options.probeTimeout) {
    host.probes.pingTimeout = *options.probeTimeout;
    host.probes.dnsTimeout = *options.probeTimeout;
  }
  if (options.checkTimeout) {
    host.probes.captiveTimeout = *options.checkTimeout;
    host.probes.interceptionTimeout = *options.checkTimeout;
  }
  host.reader = std::move(options.reader);
  if (!options.keepRouteTargets) {
    // The routes to the internet addresses tell the primary interface; no packet goes there.
    if (endpoints.ipv4RouteTarget) host.reader.ipv4Target = *endpoints.ipv4RouteTarget;
    if (endpoints.ipv6RouteTarget) host.reader.ipv6Target = *endpoints.ipv6RouteTarget;
  }
  host.policy = options.policy;
  host.round = std::move(endpoints.round);
  host_ = std::make_unique<EngineHost>(std::move(host));
  publicIP_ = std::move(endpoints.publicIP);
  publicIP_.worker = host_->workers();
}

// The host stops the scheduler and waits for its round in flight before its threads end.
LiveEngine::~LiveEngine() = default;

void LiveEngine::start() { host_->scheduler()->start(); }

void LiveEngine::probeNow() { host_->scheduler()->probeNow(); }

void LiveEngine::setSpeedTestRunning(bool running) { host_->scheduler()->setSpeedTestRunning(running); }

void LiveEngine::pause(std::function<void()> done) {
  host_->scheduler()->pause();
  // The strand runs its work in the order it was posted: `done` follows the pause.
  if (done) asio::post(host_->scheduler()->executor(), std::move(done));
}

void LiveEngine::resume(std::function<void()> done) {
  host_->scheduler()->resume();
  if (done) asio::post(host_->scheduler()->executor(), std::move(done));
}

void LiveEngine::fetchPublicIP(std::chrono::steady_clock::duration timeout, PublicIPDone done) {
  asio::co_spawn(
      host_->io(),
      [lookup = publicIP_, timeout]() -> asio::awaitable<std::optional<PublicIP::Answer>> {
        co_return co_await lookup.fetch(timeout);
      },
      [done = std::move(done)](std::exception_ptr failure, std::optional<PublicIP::Answer> answer) {
        done(failure ? std::nullopt : std::move(answer));
      });
}

}  // namespace pulsebay::app
