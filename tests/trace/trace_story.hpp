#pragma once
// Small builders for trace events and ticks in the trace toolkit's tests.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/trace_event.hpp"
#include "model/date_codec.hpp"
#include "trace/episode_labeler.hpp"

namespace pulsebay::story {

inline Date at(double seconds) {
  return *DateCodec::parse("2025-03-01T12:00:00.000Z") +
         std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

inline NetworkKey home() { return NetworkKey{"wlan0", "aa:bb:cc:dd:ee:01", std::nullopt}; }

// A sample event; a latency of nullopt is a lost probe.
inline TraceEvent sample(HopID hop, double seconds, std::optional<double> latency, NetworkKey key = home(),
                         std::optional<ProbeMethod> method = std::nullopt) {
  return TraceEvent::sample(Sample{hop, at(seconds), latency, SampleTag::normal, method}, std::move(key));
}

// One round: link answered, router, DNS and internet with the given latencies (nullopt: lost).
inline void round(std::vector<TraceEvent>& events, double seconds, std::optional<double> router,
                  std::optional<double> dns, std::optional<double> internet, std::optional<double> link = 0.0) {
  events.push_back(sample(HopID::link, seconds, link));
  events.push_back(sample(HopID::router, seconds, router));
  events.push_back(sample(HopID::dns, seconds, dns));
  events.push_back(sample(HopID::internet, seconds, internet));
}

// A tick with the given answers (nullopt: lost) and spike lines, for classification tests.
struct TickAnswers {
  std::optional<std::optional<double>> link, router, dns, internet;
};

inline EpisodeLabeler::Tick tick(double seconds, TickAnswers answers, std::map<HopID, double> spikeLine = {}) {
  EpisodeLabeler::Tick t;
  t.time = at(seconds);
  const auto put = [&](HopID hop, const std::optional<std::optional<double>>& latency) {
    if (latency) t.answers[hop] = Sample{hop, t.time, *latency, SampleTag::normal, std::nullopt};
  };
  put(HopID::link, answers.link);
  put(HopID::router, answers.router);
  put(HopID::dns, answers.dns);
  put(HopID::internet, answers.internet);
  t.spikeLine = std::move(spikeLine);
  return t;
}

inline const std::optional<double> lost = std::nullopt;

}  // namespace pulsebay::story
