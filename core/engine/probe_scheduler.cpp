/*
 * Runs the round loop and the change watcher on one strand, so their shared fields need no lock.
 * The public operations post a handler that holds the scheduler alive until it has run. The loop
 * alternates a round with a wait, while the watcher feeds each snapshot from the change stream
 * into the network state that rounds also update. Two counters make old work harmless: run_ marks
 * loops and watchers of an earlier start, generation_ marks results taken before a network change
 * or a pause.
 */
#include "engine/probe_scheduler.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

namespace pulsebay {

std::shared_ptr<ProbeScheduler> ProbeScheduler::make(asio::any_io_executor executor, Parts parts) {
  return std::make_shared<ProbeScheduler>(std::move(executor), std::move(parts));
}

// store_ is built from the policy_ member, which must therefore stay declared before it. An absent
// wait or clock gets a default; network and probes have none and must be given.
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
    self->watcherDue_ = true;
    self->watchIfDue();
    asio::co_spawn(self->strand_, self->loop(self->run_), asio::detached);
  });
}

void ProbeScheduler::stop() {
  asio::post(strand_, [self = shared_from_this()] {
    if (!self->started_) return;
    self->started_ = false;
    // The loop started with run 0 now sees 1 and ends, while a later start() passes 1 to its own
    // loop.
    ++self->run_;
    if (self->waitingRun_) {
      self->wait_->cancel();
      self->fallbackWait_->cancel();
    }
    self->watcherDue_ = false;
    if (self->changes_) self->changes_->close();
    self->changes_.reset();
  });
}

void ProbeScheduler::probeNow() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->waitingRun_) {
      self->wait_->cancel();
      self->fallbackWait_->cancel();
    } else {
      self->probeSoon_ = true;
    }
  });
}

void ProbeScheduler::pause() {
  asio::post(strand_, [self = shared_from_this()] {
    self->paused_ = true;
    // A pause and resume within one round leave paused_ false again, so the raised generation is
    // what discards that round. It also makes the checks stored under the old number count as
    // stale.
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
  // apply() stands first in the test so that the network state advances even without a recorder.
  if (!apply(network) || !recorder_) return;
  record(TraceEvent::network(network.key(), at));
  record(TraceEvent::probes({"routerTCP"}, at));
}

void ProbeScheduler::record(const TraceEvent& event) {
  if (recorder_) recorder_->record(event);
}

void ProbeScheduler::watchIfDue() {
  if (!started_ || !watcherDue_) return;
  std::shared_ptr<NetworkChangeStream> changes;
  try {
    changes = network_->changes();
  } catch (...) {
    return;  // asked again before the next round
  }
  if (!changes) return;
  // Cleared only once a stream is in hand, so a throw or a null stream leaves the watcher due.
  watcherDue_ = false;
  changes_ = changes;
  asio::co_spawn(strand_, watch(std::move(changes), run_), asio::detached);
}

asio::awaitable<void> ProbeScheduler::watch(std::shared_ptr<NetworkChangeStream> changes, std::uint64_t run) {
  const auto self = shared_from_this();
  for (;;) {
    std::optional<NetworkSnapshot> snapshot;
    bool failed = false;
    try {
      snapshot = co_await changes->next();
      if (snapshot) networkChanged(*snapshot, now_());
    } catch (...) {
      failed = true;
    }
    if (failed) {
      // The stream is given up; the loop starts a new watcher before its next round.
      changes->close();
      // After a stop and a new start, a failing old watcher must not touch the newer watcher's
      // state.
      if (run == run_) {
        if (changes_ == changes) changes_.reset();
        watcherDue_ = true;
      }
      co_return;
    }
    // A normal end leaves watcherDue_ false, so no new watcher follows until the next start().
    if (!snapshot) co_return;  // the reader ended the stream, or stop() closed it
  }
}

asio::awaitable<void> ProbeScheduler::pauseBetweenRounds() {
  // C++ forbids co_await inside a catch handler, so the failure is carried out in a flag.
  bool failed = false;
  try {
    co_await wait_->wait(policy_.probeInterval);
  } catch (...) {
    failed = true;
  }
  if (!failed) co_return;
  // Without a pause the loop would probe without rest.
  try {
    co_await fallbackWait_->wait(policy_.probeInterval);
  } catch (...) {
  }
}

asio::awaitable<void> ProbeScheduler::loop(std::uint64_t run) {
  const auto self = shared_from_this();
  while (run == run_) {
    watchIfDue();
    try {
      std::optional<EngineSnapshot> snapshot = co_await runRound();
      if (snapshot) stream_->put(std::move(*snapshot));
    } catch (...) {
      // A failing round counts as discarded; the loop goes on.
    }
    if (probeSoon_) {
      probeSoon_ = false;
      continue;
    }
    // A stop() during the round found no wait to cancel; without this test the old loop would sit
    // out a whole interval.
    if (run != run_) break;
    waitingRun_ = run;
    co_await pauseBetweenRounds();
    // A newer loop may have stored its own run here already, and probeNow() and stop() need that
    // mark to end its wait.
    if (waitingRun_ == run) waitingRun_.reset();
  }
}

}  // namespace pulsebay
