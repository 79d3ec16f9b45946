// One engine snapshot over four full histories (1800 samples each, the standard capacity), and
// the evaluation of one hop alone.

#include <benchmark/benchmark.h>

#include <cmath>

#include "model/engine_snapshot.hpp"
#include "model/hop_evaluator.hpp"

namespace pulsebay {
namespace {

const Date now = Date(std::chrono::sys_days(std::chrono::year(2025) / std::chrono::March / 1));

NetworkSnapshot network() {
  NetworkSnapshot snapshot;
  snapshot.primaryInterface = "eth0";
  snapshot.link = LinkState::ethernet();
  snapshot.gateway = "198.51.100.1";
  snapshot.routerMAC = "aa:bb:cc:dd:ee:ff";
  snapshot.dnsServers = {"198.51.100.1"};
  return snapshot;
}

// Sample i of n, one every two seconds, the last one now: a steady latency with some jitter, one
// loss in 40 and a slow spell every ten minutes (one is running now).
Sample sampleAt(HopID hop, long long i, long long n, double usual) {
  const Date time = now - std::chrono::seconds(2 * (n - 1 - i));
  std::optional<double> latency = usual + std::fmod(static_cast<double>(i) * 7.3, 5.0);
  if (i % 300 >= 290) *latency *= 4;
  if (i % 40 == 17) latency.reset();
  return Sample{hop, time, latency, SampleTag::normal, std::nullopt};
}

HistoryStore fullStore() {
  HistoryStore store(HealthPolicy::standard());
  const auto key = *network().key();
  const std::pair<HopID, double> hops[] = {
      {HopID::link, 2}, {HopID::router, 3}, {HopID::dns, 12}, {HopID::internet, 20}};
  for (const auto& [hop, usual] : hops) {
    for (long long i = 0; i < store.capacity(); ++i) store.record(sampleAt(hop, i, store.capacity(), usual), key);
  }
  return store;
}

void BM_EngineSnapshotBuild(benchmark::State& state) {
  auto store = fullStore();
  const auto net = network();
  for (auto hop : probedHops) {
    if (store.find(*net.key(), hop)->buffer().size() != 1800) state.SkipWithError("history not full");
  }
  for (auto _ : state) {
    auto snapshot = EngineSnapshot::build(net, store, CaptiveResult::open, InterceptionResult::clear,
                                          DNSRewriteResult::untouched, HealthPolicy::standard(), false, now);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_EngineSnapshotBuild)->Unit(benchmark::kMicrosecond);

void BM_HopEvaluatorEvaluate(benchmark::State& state) {
  const auto store = fullStore();
  const auto* history = store.find(*network().key(), HopID::internet);
  for (auto _ : state) {
    auto health = HopEvaluator::evaluate(*history, HealthPolicy::standard(), now);
    benchmark::DoNotOptimize(health);
  }
}
BENCHMARK(BM_HopEvaluatorEvaluate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pulsebay
