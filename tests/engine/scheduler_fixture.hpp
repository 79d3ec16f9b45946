#pragma once
// A probe scheduler over the engine fakes, driven by hand on one thread.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "engine/probe_scheduler.hpp"
#include "engine_fakes.hpp"

namespace pulsebay::testing {

using namespace std::chrono;
using namespace std::chrono_literals;

inline const std::string routerAddress = "198.51.100.1";
inline const std::string resolverA = "198.51.100.53";
inline const std::string resolverB = "198.51.100.54";
inline const std::array<std::string, 3> internetAddresses{"203.0.113.1", "203.0.113.2", "203.0.113.3"};

inline NetworkSnapshot wiredNetwork() {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = "eth0";
  snapshot.link = LinkState::ethernet();
  snapshot.gateway = routerAddress;
  snapshot.dnsServers = {resolverA};
  snapshot.routerMAC = "02:00:00:00:00:01";
  return snapshot;
}

inline NetworkSnapshot otherNetwork() {
  NetworkSnapshot snapshot = wiredNetwork();
  snapshot.gateway = "203.0.113.254";
  snapshot.routerMAC = "02:00:00:00:00:02";
  return snapshot;
}

// A scheduler over fakes, driven by hand on one thread: poll() runs whatever is ready, and time
// only moves when the test moves it.
class SchedulerFixture : public ::testing::Test {
 public:
  asio::io_context io;
  std::shared_ptr<fakes::FakeNetwork> network = std::make_shared<fakes::FakeNetwork>();
  std::shared_ptr<fakes::FakeProbes> probes = std::make_shared<fakes::FakeProbes>();
  std::shared_ptr<fakes::ManualWait> wait = std::make_shared<fakes::ManualWait>();
  Date now = sys_days{year{2025} / March / 1} + 12h;
  std::shared_ptr<TraceRecorder> recorder;
  HealthPolicy policy = HealthPolicy::standard();
  std::shared_ptr<ProbeScheduler> scheduler;

  void SetUp() override {
    network = std::make_shared<fakes::FakeNetwork>();
    probes = std::make_shared<fakes::FakeProbes>();
    wait = std::make_shared<fakes::ManualWait>();
    network->snapshot = wiredNetwork();
    probes->pingAnswers = {{routerAddress, 2.0}, {"203.0.113.1", 10.0}, {"203.0.113.2", 12.0}, {"203.0.113.3", 14.0}};
    probes->queryAnswers = {{resolverA, 8.0}, {resolverB, 9.0}};
    make();
  }

  // The loop and the watcher hold the scheduler until they end: stop it, and let held probes go.
  void TearDown() override {
    if (scheduler) scheduler->stop();
    probes->release();
    poll();
  }

  void make() {
    ProbeEndpoints endpoints{"dns-hop.test", "lookup.test", internetAddresses};
    scheduler = ProbeScheduler::make(io.get_executor(), {network, probes, policy, wait,
                                                         [this] { return now; }, recorder, endpoints});
  }

  void poll() {
    io.restart();
    io.poll();
  }

  // Ends the pending wait after the interval has passed.
  void nextRound(Duration elapsed = 2s) {
    now += elapsed;
    wait->elapse();
    poll();
  }

  template <class T>
  T onStrand(asio::awaitable<T> work) {
    std::optional<T> result;
    asio::co_spawn(scheduler->executor(), std::move(work), [&](std::exception_ptr error, T value) {
      if (error) std::rethrow_exception(error);
      result = std::move(value);
    });
    poll();
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
  }

  template <class F>
  auto onStrand(F f) {
    return onStrand([](F f) -> asio::awaitable<decltype(f())> { co_return f(); }(std::move(f)));
  }

  // The times, in seconds from the first, of the rounds (one every two seconds) in which the
  // portal was checked.
  std::vector<int> captiveCheckTimes(int seconds) {
    std::vector<int> times;
    const Date start = now;
    for (int t = 0; t <= seconds; t += 2) {
      const int before = probes->count("captive");
      onStrand(scheduler->runRound());
      if (probes->count("captive") > before) times.push_back(int(duration_cast<std::chrono::seconds>(now - start).count()));
      now += 2s;
    }
    return times;
  }

  const HopHistory* history(const NetworkSnapshot& snapshot, HopID hop) {
    return scheduler->store().find(*snapshot.key(), hop);
  }
};

}  // namespace pulsebay::testing
