// The engine's own cost of one probe round: probes that answer at once, so what is measured is the
// scheduling, the parallel group, the bookkeeping, the recording of four samples into full
// histories and the snapshot build. Target: at most 150 µs of CPU per round.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "engine/engine_fakes.hpp"
#include "engine/probe_scheduler.hpp"

namespace {

using namespace pulsebay;
using namespace std::chrono_literals;

NetworkSnapshot wiredNetwork() {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = "eth0";
  snapshot.link = LinkState::ethernet();
  snapshot.gateway = "198.51.100.1";
  snapshot.dnsServers = {"198.51.100.53"};
  snapshot.routerMAC = "02:00:00:00:00:01";
  return snapshot;
}

void BM_ProbeRound(benchmark::State& state) {
  state.SetLabel("target: <= 150 us of CPU per round");
  asio::io_context io;
  auto network = std::make_shared<fakes::FakeNetwork>();
  network->snapshot = wiredNetwork();
  auto probes = std::make_shared<fakes::FakeProbes>();
  // Answers that vary a little, so the baselines and thresholds are real ones.
  probes->pingAnswers = {{"198.51.100.1", 2.0}, {"203.0.113.1", 11.0}, {"203.0.113.2", 12.5}, {"203.0.113.3", 14.0}};
  probes->queryAnswers = {{"198.51.100.53", 8.0}};
  Date now = std::chrono::sys_days{std::chrono::year{2025} / std::chrono::March / 1};
  const HealthPolicy& policy = HealthPolicy::standard();
  auto scheduler = ProbeScheduler::make(
      io.get_executor(), {network, probes, policy, std::make_shared<fakes::ManualWait>(), [&] { return now; }, nullptr,
                          ProbeEndpoints{"dns-hop.test", "lookup.test", {"203.0.113.1", "203.0.113.2", "203.0.113.3"}}});

  int round = 0;
  auto runRound = [&] {
    now += 2s;
    // The call log of the fake would grow without bound; it isn't part of the engine's cost.
    probes->calls.clear();
    probes->pingAnswers["198.51.100.1"] = 2.0 + (round++ % 5) * 0.25;
    asio::co_spawn(scheduler->executor(), scheduler->runRound(), asio::detached);
    io.restart();
    io.poll();
  };
  // Fill the four histories to their capacity (one hour of rounds).
  for (long long i = 0; i < scheduler->store().capacity() + 10; ++i) runRound();

  for (auto _ : state) runRound();
  state.counters["samplesPerHistory"] =
      double(scheduler->store().find(*wiredNetwork().key(), HopID::router)->buffer().size());
}
BENCHMARK(BM_ProbeRound)->Unit(benchmark::kMicrosecond);

}  // namespace
