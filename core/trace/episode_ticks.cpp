// Tick building, classification and the trouble trigger of the episode labeller.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trace/episode_labeler.hpp"
#include "trace/trace_replayer.hpp"

namespace pulsebay::EpisodeLabeler {

namespace {

struct LinkRow {
  Date time;
  const LinkReading* reading;
  std::optional<double> rx;
};

constexpr std::array<HopID, 3> pathHops{HopID::router, HopID::dns, HopID::internet};

// Bytes per second between two readings of a counter that wraps at 2^32; absent when either
// reading has no count, no time passed, or the count fell by more than a wrap explains.
std::optional<double> receiveRate(const LinkRow& earlier, const LinkRow& row) {
  const auto& before = earlier.reading->bytesIn;
  const auto& now = row.reading->bytesIn;
  if (!before || !now) return std::nullopt;
  const double seconds = secondsBetween(earlier.time, row.time);
  if (!(seconds > 0)) return std::nullopt;
  constexpr std::uint64_t wrap = std::uint64_t(1) << 32;
  std::uint64_t difference = 0;
  if (*now >= *before) {
    difference = *now - *before;
  } else if (*now + wrap >= *before) {
    difference = *now + wrap - *before;
  } else {
    return std::nullopt;
  }
  return double(difference) / seconds;
}

std::vector<LinkRow> linkRows(const std::vector<TraceEvent>& events) {
  std::vector<LinkRow> rows;
  for (const TraceEvent& event : events) {
    if (const auto* link = event.as<TraceEvent::LinkEvent>()) rows.push_back({link->time, &link->reading, {}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const LinkRow& a, const LinkRow& b) { return a.time < b.time; });
  for (std::size_t i = 1; i < rows.size(); ++i) rows[i].rx = receiveRate(rows[i - 1], rows[i]);
  return rows;
}

bool silent(const Tick& tick, HopID hop) {
  const auto it = tick.answers.find(hop);
  return it != tick.answers.end() && !it->second.latencyMs;
}

bool answered(const Tick& tick, HopID hop) {
  const auto it = tick.answers.find(hop);
  return it != tick.answers.end() && it->second.latencyMs.has_value();
}

bool slow(const Tick& tick, HopID hop) {
  const auto it = tick.answers.find(hop);
  if (it == tick.answers.end() || !it->second.latencyMs) return false;
  const auto line = tick.spikeLine.find(hop);
  return line != tick.spikeLine.end() && *it->second.latencyMs > line->second;
}

std::optional<TroubleCause> causeOf(const Tick& tick, bool wifiMark, bool routerTCP) {
  using C = TroubleCause;
  const auto router = HopID::router, dns = HopID::dns, internet = HopID::internet;
  if (wifiMark || silent(tick, HopID::link)) return C::wifiDropped;
  if (silent(tick, router)) {
    if (answered(tick, dns) || answered(tick, internet) || !routerTCP) return C::routerSilent;
    return C::routerDown;
  }
  if (silent(tick, dns) && silent(tick, internet)) return C::internetDownPastRouter;
  if (silent(tick, dns)) return C::dnsOnly;
  if (silent(tick, internet)) return slow(tick, router) ? C::slowFromRouterOn : C::internetOnly;
  if (slow(tick, router)) return slow(tick, dns) || slow(tick, internet) ? C::slowFromRouterOn : C::routerSlow;
  if (slow(tick, dns) && slow(tick, internet)) return C::slowPastRouter;
  if (slow(tick, dns)) return C::dnsSlow;
  if (slow(tick, internet)) return C::internetSlow;
  return std::nullopt;
}

}  // namespace

std::vector<Tick> ticks(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step) {
  const Duration span = TraceReplayer::stepSpan(step);

  std::vector<Sample> samples;
  for (const TraceEvent& event : events) {
    if (const auto* e = event.as<TraceEvent::SampleEvent>()) samples.push_back(e->sample);
  }
  std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.time < b.time; });
  const std::vector<LinkRow> rows = linkRows(events);

  std::vector<Tick> result;
  std::size_t nextSample = 0, nextRow = 0;
  TraceReplayer::replay(events, policy, step, [&](Date date, const EngineSnapshot& snapshot) {
    Tick tick;
    tick.time = date;
    const Date windowStart = date - span;  // the window is (date - step, date]
    for (; nextSample < samples.size() && samples[nextSample].time <= date; ++nextSample) {
      const Sample& sample = samples[nextSample];
      if (sample.time > windowStart) tick.answers.insert_or_assign(sample.hop, sample);
    }
    for (; nextRow < rows.size() && rows[nextRow].time <= date; ++nextRow) {
      const LinkRow& row = rows[nextRow];
      if (row.time <= windowStart) continue;
      tick.rx = row.rx;
      tick.rssi = row.reading->rssi;
      tick.txRate = row.reading->txRateMbps;
      tick.channel = row.reading->channel;
      tick.bssid = row.reading->bssid;
    }
    if (std::none_of(pathHops.begin(), pathHops.end(), [&](HopID hop) { return tick.answers.count(hop) > 0; })) {
      return;
    }
    for (HopID hop : pathHops) {
      const auto health = snapshot.hops.find(hop);
      if (health != snapshot.hops.end() && health->second.slowAboveMs) tick.spikeLine[hop] = *health->second.slowAboveMs;
    }
    result.push_back(std::move(tick));
  });
  return result;
}

std::vector<Tick> classify(std::vector<Tick> ticks, const std::vector<SystemMark>& marks, bool routerTCP) {
  std::vector<Date> wifiMarks;
  for (const SystemMark& mark : marks) {
    if (mark.isWiFi()) wifiMarks.push_back(mark.time);
  }
  std::sort(wifiMarks.begin(), wifiMarks.end());

  for (std::size_t i = 0; i < ticks.size(); ++i) {
    Tick& tick = ticks[i];
    const Date previous = i > 0 ? ticks[i - 1].time : tick.time - std::chrono::seconds(3);
    // A mark counts for the tick when it falls in (previous, tick.time].
    const auto firstAfter = std::upper_bound(wifiMarks.begin(), wifiMarks.end(), previous);
    const bool wifiMark = firstAfter != wifiMarks.end() && *firstAfter <= tick.time;
    tick.lossy = silent(tick, HopID::link) ||
                 std::any_of(pathHops.begin(), pathHops.end(), [&](HopID hop) { return silent(tick, hop); });
    tick.spiky = std::any_of(pathHops.begin(), pathHops.end(), [&](HopID hop) { return slow(tick, hop); });
    tick.cause = causeOf(tick, wifiMark, routerTCP);
  }
  return ticks;
}

bool isTrouble(const std::vector<Tick>& ticks, int lossRun, int spikeRun) {
  int lossy = 0, spiky = 0;
  for (const Tick& tick : ticks) {
    lossy = tick.lossy ? lossy + 1 : 0;
    spiky = tick.spiky ? spiky + 1 : 0;
    if (lossy >= lossRun || spiky >= spikeRun) return true;
  }
  return false;
}

int lossRunLength(const HealthPolicy& policy) { return policy.downAfterConsecutiveLosses; }

int spikeRunLength(const HealthPolicy& policy) {
  // Only whole seconds of the probe interval count.
  const auto interval = std::chrono::duration_cast<std::chrono::seconds>(policy.probeInterval).count();
  const double rounds = std::ceil(policy.sustain / double(std::max<long long>(1, interval)));
  if (!(rounds >= 1)) return 1;
  if (rounds >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(rounds);
}

bool hasRouterTCP(const std::vector<TraceEvent>& events) {
  return std::any_of(events.begin(), events.end(), [](const TraceEvent& event) {
    const auto* probes = event.as<TraceEvent::ProbesEvent>();
    return probes && std::find(probes->kinds.begin(), probes->kinds.end(), "routerTCP") != probes->kinds.end();
  });
}

}  // namespace pulsebay::EpisodeLabeler
