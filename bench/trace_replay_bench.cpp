// Replaying and labelling traces at the standard two-second interval (43,200 rounds a day).
//   LoadAndLabelFile/1: a day's trace file read line by line and labelled (target: at most 1 s,
//     and at most 60 MB peak memory, the peak_rss_mb counter, whatever the trace's length).
//   LoadAndLabelFile/7: the same for a week; runs only with PULSEBAY_BENCH_LONG=1 set.
//   LabelTwoEventsAYearApart: a trace of two rounds a year apart; its cost follows its events.
//   LabelDay: a day of events already in memory (the events themselves are the memory).
//   LoadBlankLines: a file of 20 million blank lines (20 MB) loads as no events, in little memory.
//   LoadEvents/N: a file of N million events loaded whole (N = 1, the most a load takes) or refused
//     after counting its lines (N = 10, only with PULSEBAY_BENCH_LONG=1: it writes a 450 MB file);
//     target: peak_rss_mb at most 256 whatever N.
//   ReplayDay: a day of events replayed snapshot by snapshot (43,201 moments), the cost per moment
//     behind the replay's limit of moments.
// peak_rss_mb is the process's peak resident memory during the benchmark (reset before it).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/trace_event.hpp"
#include "model/date_codec.hpp"
#include "model/health_policy.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/trace_replayer.hpp"

namespace {

using namespace pulsebay;

constexpr int roundsPerDay = 43'200;

// A day on one Wi-Fi network, round by round: steady latencies with a little jitter, a slow spell
// past the router every quarter hour, a lost stretch every hour, and a link reading every round.
template <class Emit>
void days(int count, Emit&& emit) {
  const Date start = *DateCodec::parse("2025-03-01T00:00:00.000Z");
  const NetworkKey key{"wlan0", "aa:bb:cc:dd:ee:01", std::nullopt};
  emit(TraceEvent::probes({"routerTCP"}, start));
  std::uint64_t bytesIn = 0;
  for (int i = 0; i < roundsPerDay * count; ++i) {
    const Date t = start + std::chrono::seconds(2 * i);
    const double jitter = double((i * 7919) % 13) / 10.0;
    const bool slowSpell = i % 450 >= 200 && i % 450 < 206;
    const bool lostSpell = i % 1800 >= 900 && i % 1800 < 905;
    const auto latency = [&](double usual, bool affected) -> std::optional<double> {
      if (lostSpell && affected) return std::nullopt;
      return usual + jitter + (slowSpell && affected ? 80.0 : 0.0);
    };
    emit(TraceEvent::sample(Sample{HopID::link, t, 0.0, SampleTag::normal, {}}, key));
    emit(TraceEvent::sample(Sample{HopID::router, t, latency(3, false), SampleTag::normal, {}}, key));
    emit(TraceEvent::sample(Sample{HopID::dns, t, latency(12, true), SampleTag::normal, {}}, key));
    emit(TraceEvent::sample(Sample{HopID::internet, t, latency(18, true), SampleTag::normal, {}}, key));
    bytesIn = (bytesIn + 150'000 + std::uint64_t(i % 17) * 1000) % (std::uint64_t(1) << 32);
    emit(TraceEvent::link(LinkReading{-55 - i % 5, -92, 433.3, bytesIn, bytesIn / 4, 36, "aa:bb:cc:dd:ee:10"}, t));
  }
}

// Peak resident memory since the last reset, from the kernel's high-water mark.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;  // kB
  }
  return 0;
}

std::filesystem::path traceFile(int count) {
  const auto path = std::filesystem::temp_directory_path() / ("pulsebay-bench-" + std::to_string(count) + "d.jsonl");
  std::ofstream out(path, std::ios::binary);
  days(count, [&](const TraceEvent& event) { out << event.encode() << '\n'; });
  return path;
}

void LoadAndLabelFile(benchmark::State& state) {
  state.SetLabel("targets: <= 1 s per day of trace, peak_rss_mb <= 60");
  const int count = int(state.range(0));
  const auto path = traceFile(count);
  state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
  resetPeak();
  std::size_t episodes = 0;
  for (auto _ : state) {
    const auto result = EpisodeLabeler::label(path, {}, HealthPolicy::standard(), false, 2, TimeZone::utc());
    episodes = result.size();
    benchmark::DoNotOptimize(EpisodeLabeler::report(result, TimeZone::utc()));
  }
  state.counters["peak_rss_mb"] = peakMegabytes();
  state.counters["episodes"] = double(episodes);
  std::filesystem::remove(path);
}
BENCHMARK(LoadAndLabelFile)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void LabelTwoEventsAYearApart(benchmark::State& state) {
  const Date start = *DateCodec::parse("2025-03-01T00:00:00.000Z");
  const NetworkKey key{"wlan0", std::nullopt, std::nullopt};
  const std::vector<TraceEvent> events{
      TraceEvent::sample(Sample{HopID::router, start, 3.0, SampleTag::normal, {}}, key),
      TraceEvent::sample(Sample{HopID::router, start + std::chrono::hours(24 * 365), std::nullopt, SampleTag::normal, {}}, key),
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(EpisodeLabeler::label(events, {}, HealthPolicy::standard(), false, 2, TimeZone::utc()));
  }
}
BENCHMARK(LabelTwoEventsAYearApart)->Unit(benchmark::kMillisecond);

void LabelDay(benchmark::State& state) {
  std::vector<TraceEvent> events;
  days(1, [&](TraceEvent event) { events.push_back(std::move(event)); });
  resetPeak();
  std::size_t episodes = 0;
  for (auto _ : state) {
    const auto result = EpisodeLabeler::label(events, {}, HealthPolicy::standard(), false, 2, TimeZone::utc());
    episodes = result.size();
    benchmark::DoNotOptimize(EpisodeLabeler::report(result, TimeZone::utc()));
  }
  state.counters["episodes"] = double(episodes);
  state.counters["peak_rss_mb"] = peakMegabytes();
}
BENCHMARK(LabelDay)->Unit(benchmark::kMillisecond)->Iterations(2);

void LoadBlankLines(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "pulsebay-bench-blank.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, '\n');
    for (int i = 0; i < 20; ++i) out << block;
  }
  resetPeak();
  for (auto _ : state) benchmark::DoNotOptimize(TraceReplayer::load(path));
  state.counters["peak_rss_mb"] = peakMegabytes();
  std::filesystem::remove(path);
}
BENCHMARK(LoadBlankLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void LoadEvents(benchmark::State& state) {
  const auto millions = state.range(0);
  const auto path = std::filesystem::temp_directory_path() / "pulsebay-bench-events.jsonl";
  {
    // Sample lines with a router address long enough to live outside its string.
    const Date start = *DateCodec::parse("2025-03-01T00:00:00.000Z");
    const NetworkKey key{"wlan0", "aa:bb:cc:dd:ee:01", std::nullopt};
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < millions * 1'000'000; ++i) {
      out << TraceEvent::sample(Sample{HopID::router, start + std::chrono::milliseconds(i), 3.0, SampleTag::normal, {}}, key)
                 .encode()
          << '\n';
    }
  }
  resetPeak();
  std::size_t loaded = 0;
  bool refused = false;
  for (auto _ : state) {
    try {
      loaded = TraceReplayer::load(path).size();
    } catch (const TraceReplayer::LimitError&) {
      refused = true;
    }
  }
  state.counters["peak_rss_mb"] = peakMegabytes();
  state.counters["events_loaded"] = double(loaded);
  state.counters["refused"] = refused ? 1 : 0;
  std::filesystem::remove(path);
}
BENCHMARK(LoadEvents)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void ReplayDay(benchmark::State& state) {
  std::vector<TraceEvent> events;
  days(1, [&](TraceEvent event) { events.push_back(std::move(event)); });
  std::size_t moments = 0;
  for (auto _ : state) {
    moments = 0;
    TraceReplayer::replay(events, HealthPolicy::standard(), 2, [&](Date, const EngineSnapshot& snapshot) {
      benchmark::DoNotOptimize(snapshot.verdict);
      ++moments;
    });
  }
  state.counters["moments"] = double(moments);
  state.counters["moments_per_s"] = benchmark::Counter(double(moments), benchmark::Counter::kIsRate);
}
BENCHMARK(ReplayDay)->Unit(benchmark::kMillisecond)->Iterations(1);

// The week and the ten million events only on request: they write files of 250 and 450 MB.
const bool week = [] {
  const char* value = std::getenv("PULSEBAY_BENCH_LONG");
  if (value && std::string(value) == "1") {
    BENCHMARK(LoadAndLabelFile)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(1);
    BENCHMARK(LoadEvents)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);
  }
  return true;
}();

}  // namespace
