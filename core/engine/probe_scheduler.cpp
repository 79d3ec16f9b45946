#include "engine/probe_scheduler.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

namespace pulsebay {

std::shared_ptr<ProbeScheduler> ProbeScheduler::make(asio::any_io_executor executor, Parts parts) {
  return std::make_shared<ProbeScheduler>(std::move(executor), std::move(parts));
}

ProbeScheduler::ProbeScheduler(asio::any_io_executor executor, Parts parts)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      network_(std::move(parts.network)),
      probes_(std::move(parts.probes)),
      policy_(parts.policy),
      wait_(parts.wait ? std::move(parts.wait) : std::make_shared<SteadyIntervalWait>()),
      now_(parts.now ? std::move(parts.now) : [] { return std::chrono::system_clock::now(); }),
      recorder_(std::move(parts.recorder)),
      endpoints_(std::move(parts.endpoints)),
      store_(policy_) {}

void ProbeScheduler::start() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->started_) return;
    self->started_ = true;
    self->changes_ = self->network_->changes();
    asio::co_spawn(self->strand_, self->watch(self->changes_), asio::detached);
    asio::co_spawn(self->strand_, self->loop(self->run_), asio::detached);
  });
}

void ProbeScheduler::stop() {
  asio::post(strand_, [self = shared_from_this()] {
    if (!self->started_) return;
    self->started_ = false;
    ++self->run_;
    if (self->waitingRun_) self->wait_->cancel();
    if (self->changes_) self->changes_->close();
    self->changes_.reset();
  });
}

void ProbeScheduler::probeNow() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->waitingRun_) {
      self->wait_->cancel();
    } else {
      self->probeSoon_ = true;
    }
  });
}

void ProbeScheduler::pause() {
  asio::post(strand_, [self = shared_from_this()] {
    self->paused_ = true;
    ++self->generation_;
    self->store_.markGapEverywhere();
    if (self->recorder_) self->record(TraceEvent::gap(self->now_()));
  });
}

void ProbeScheduler::resume() {
  asio::post(strand_, [self = shared_from_this()] { self->paused_ = false; });
}

void ProbeScheduler::setSpeedTestRunning(bool running) {
  asio::post(strand_, [self = shared_from_this(), running] { self->speedTestRunning_ = running; });
}

bool ProbeScheduler::apply(const NetworkSnapshot& network) {
  const bool changed = network.isDifferentNetwork(latest_);
  const std::optional<NetworkKey> key = network.key();
  if (changed) {
    ++generation_;
    if (key) store_.markGap(*key);
  } else if (latest_ && network.dnsServers != latest_->dnsServers && key) {
    // The DNS hop's baseline must not mix two resolvers.
    store_.markGap(*key, HopID::dns);
    nextFullLookup_.reset();
  }
  latest_ = network;
  return changed;
}

void ProbeScheduler::networkChanged(const NetworkSnapshot& network, Date at) {
  if (!apply(network) || !recorder_) return;
  record(TraceEvent::network(network.key(), at));
  record(TraceEvent::probes({"routerTCP"}, at));
}

void ProbeScheduler::record(const TraceEvent& event) {
  if (recorder_) recorder_->record(event);
}

asio::awaitable<void> ProbeScheduler::watch(std::shared_ptr<NetworkChangeStream> changes) {
  const auto self = shared_from_this();
  for (;;) {
    std::optional<NetworkSnapshot> snapshot = co_await changes->next();
    if (!snapshot) break;
    networkChanged(*snapshot, now_());
  }
}

asio::awaitable<void> ProbeScheduler::loop(std::uint64_t run) {
  const auto self = shared_from_this();
  while (run == run_) {
    std::optional<EngineSnapshot> snapshot;
    try {
      snapshot = co_await runRound();
    } catch (...) {
      // A failing round counts as discarded; the loop goes on.
      snapshot.reset();
    }
    if (snapshot) stream_->put(std::move(*snapshot));
    if (probeSoon_) {
      probeSoon_ = false;
      continue;
    }
    if (run != run_) break;
    waitingRun_ = run;
    co_await wait_->wait(policy_.probeInterval);
    if (waitingRun_ == run) waitingRun_.reset();
  }
}

}  // namespace pulsebay
