// Replaying and labelling a day of trace: 43,200 rounds at the standard two-second interval.
// Targets: at most 2 s per day and at most 200 MB peak memory (the peak_rss_mb counter).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "engine/trace_event.hpp"
#include "model/date_codec.hpp"
#include "model/health_policy.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/trace_replayer.hpp"

namespace {

using namespace pulsebay;

constexpr int roundsPerDay = 43'200;

// A day on one Wi-Fi network: steady latencies with a little jitter, a slow spell past the router
// every quarter hour, a lost stretch every hour, and a link reading every round.
std::vector<TraceEvent> day() {
  const Date start = *DateCodec::parse("2025-03-01T00:00:00.000Z");
  const NetworkKey key{"wlan0", "aa:bb:cc:dd:ee:01", std::nullopt};
  std::vector<TraceEvent> events;
  events.reserve(std::size_t(roundsPerDay) * 5 + 1);
  events.push_back(TraceEvent::probes({"routerTCP"}, start));
  std::uint64_t bytesIn = 0;
  for (int i = 0; i < roundsPerDay; ++i) {
    const Date t = start + std::chrono::seconds(2 * i);
    const double jitter = double((i * 7919) % 13) / 10.0;
    const bool slowSpell = i % 450 >= 200 && i % 450 < 206;
    const bool lostSpell = i % 1800 >= 900 && i % 1800 < 905;
    const auto latency = [&](double usual, bool affected) -> std::optional<double> {
      if (lostSpell && affected) return std::nullopt;
      return usual + jitter + (slowSpell && affected ? 80.0 : 0.0);
    };
    events.push_back(TraceEvent::sample(Sample{HopID::link, t, 0.0, SampleTag::normal, {}}, key));
    events.push_back(TraceEvent::sample(Sample{HopID::router, t, latency(3, false), SampleTag::normal, {}}, key));
    events.push_back(TraceEvent::sample(Sample{HopID::dns, t, latency(12, true), SampleTag::normal, {}}, key));
    events.push_back(TraceEvent::sample(Sample{HopID::internet, t, latency(18, true), SampleTag::normal, {}}, key));
    bytesIn = (bytesIn + 150'000 + std::uint64_t(i % 17) * 1000) % (std::uint64_t(1) << 32);
    events.push_back(TraceEvent::link(LinkReading{-55 - i % 5, -92, 433.3, bytesIn, bytesIn / 4, 36, "aa:bb:cc:dd:ee:10"}, t));
  }
  return events;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void LabelDay(benchmark::State& state) {
  const std::vector<TraceEvent> events = day();
  std::size_t episodes = 0;
  for (auto _ : state) {
    const auto result = EpisodeLabeler::label(events, {}, HealthPolicy::standard(), false, 2, TimeZone::utc());
    episodes = result.size();
    benchmark::DoNotOptimize(EpisodeLabeler::report(result, TimeZone::utc()));
  }
  state.counters["episodes"] = double(episodes);
  state.counters["peak_rss_mb"] = peakMegabytes();
}
BENCHMARK(LabelDay)->Unit(benchmark::kMillisecond)->Iterations(3);

void LoadAndLabelDay(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "pulsebay-bench-day.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    for (const TraceEvent& event : day()) out << event.encode() << '\n';
  }
  state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
  for (auto _ : state) {
    const auto events = TraceReplayer::load(path);
    benchmark::DoNotOptimize(EpisodeLabeler::label(events, {}, HealthPolicy::standard(), false, 2, TimeZone::utc()));
  }
  std::filesystem::remove(path);
  state.counters["peak_rss_mb"] = peakMegabytes();
}
BENCHMARK(LoadAndLabelDay)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
