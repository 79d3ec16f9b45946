#include "controllers/live_engine.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "engine/engine_endpoints.hpp"
#include "engine/interval_wait.hpp"

namespace pulsebay::app {

using namespace std::chrono_literals;

LiveEngine::LiveEngine(Options options) : work_(io_.get_executor()), readerWork_(readerIo_.get_executor()) {
  auto endpoints = EngineEndpoints::from(options.endpoints);
  auto probeOptions = std::move(endpoints.probes);
  if (options.probeTimeout) {
    probeOptions.pingTimeout = *options.probeTimeout;
    probeOptions.dnsTimeout = *options.probeTimeout;
  }
  if (options.checkTimeout) {
    probeOptions.captiveTimeout = *options.checkTimeout;
    probeOptions.interceptionTimeout = *options.checkTimeout;
  }
  probes_ = std::make_shared<LiveProbes>(workers_.get_executor(), std::move(probeOptions));

  publicIP_ = std::move(endpoints.publicIP);
  publicIP_.worker = workers_.get_executor();

  if (!options.keepRouteTargets) {
    // The routes to the internet addresses tell the primary interface; no packet goes there.
    if (endpoints.ipv4RouteTarget) options.reader.ipv4Target = *endpoints.ipv4RouteTarget;
    if (endpoints.ipv6RouteTarget) options.reader.ipv6Target = *endpoints.ipv6RouteTarget;
  }
  reader_ = SystemNetworkReader::makeForThisSystem(readerIo_.get_executor(), std::move(options.reader));

  scheduler_ = ProbeScheduler::make(io_.get_executor(),
                                    {reader_, probes_, options.policy, std::make_shared<SteadyIntervalWait>(),
                                     [] { return std::chrono::system_clock::now(); }, nullptr,
                                     std::move(endpoints.round)});
  threads_.emplace_back([this] { io_.run(); });
  threads_.emplace_back([this] { readerIo_.run(); });
}

LiveEngine::~LiveEngine() {
  scheduler_->stop();
  // The loop and the watcher each hold the scheduler until they end (the loop after its round's
  // probes, within their time limits). Only then may the loops stop: a coroutine left suspended
  // would keep the probes, whose pool must not be torn down from inside the io_context's destructor.
  const auto deadline = std::chrono::steady_clock::now() + 6s;
  while ((scheduler_.use_count() > 1 || probes_.use_count() > 2) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  work_.reset();
  readerWork_.reset();
  io_.stop();
  readerIo_.stop();
  for (auto& thread : threads_) thread.join();
  workers_.stop();
  workers_.join();
}

void LiveEngine::start() { scheduler_->start(); }

void LiveEngine::probeNow() { scheduler_->probeNow(); }

void LiveEngine::setSpeedTestRunning(bool running) { scheduler_->setSpeedTestRunning(running); }

void LiveEngine::pause(std::function<void()> done) {
  scheduler_->pause();
  // The strand runs its work in the order it was posted: `done` follows the pause.
  if (done) asio::post(scheduler_->executor(), std::move(done));
}

void LiveEngine::resume(std::function<void()> done) {
  scheduler_->resume();
  if (done) asio::post(scheduler_->executor(), std::move(done));
}

void LiveEngine::fetchPublicIP(std::chrono::steady_clock::duration timeout, PublicIPDone done) {
  asio::co_spawn(
      io_,
      [lookup = publicIP_, timeout]() -> asio::awaitable<std::optional<PublicIP::Answer>> {
        co_return co_await lookup.fetch(timeout);
      },
      [done = std::move(done)](std::exception_ptr failure, std::optional<PublicIP::Answer> answer) {
        done(failure ? std::nullopt : std::move(answer));
      });
}

}  // namespace pulsebay::app
