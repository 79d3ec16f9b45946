// Tick building, classification and the trouble trigger of the episode labeller.

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/hop_evaluator.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/replay_state.hpp"
#include "trace/trace_replayer.hpp"

namespace pulsebay::EpisodeLabeler {

namespace {

constexpr std::array<HopID, 3> pathHops{HopID::router, HopID::dns, HopID::internet};

// A link reading's byte count at its time: the receive rate is taken between two of them.
struct CounterReading {
  Date time;
  std::optional<std::uint64_t> bytesIn;
};

// Bytes per second between two readings of a counter that wraps at 2^32; absent when either
// reading has no count, no time passed, or the count fell by more than a wrap explains.
std::optional<double> receiveRate(const CounterReading& earlier, const CounterReading& row) {
  const auto& before = earlier.bytesIn;
  const auto& now = row.bytesIn;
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

void walkTicks(OrderedEvents& events, const HealthPolicy& policy, double step, const TickSink& each) {
  const Duration span = TraceReplayer::stepSpan(step);
  if (!events.first) return;
  const Date last = *events.last;
  const Duration baselineWindow = secondsSpan(policy.baselineWindow);

  ReplayState state(policy);
  std::optional<CounterReading> previousReading;
  std::optional<Date> latestSample;
  Date cursor = *events.first;
  while (true) {
    Tick tick;
    tick.time = cursor;
    const Date windowStart = cursor - span;  // the window is (cursor - step, cursor]
    for (auto time = events.peekTime(); time && *time <= cursor; time = events.peekTime()) {
      const TraceEvent& event = *events.next();
      state.apply(event);
      if (const auto* e = event.as<TraceEvent::SampleEvent>()) {
        if (!latestSample || *time > *latestSample) latestSample = *time;
        if (*time > windowStart) tick.answers.insert_or_assign(e->sample.hop, e->sample);
      } else if (const auto* e = event.as<TraceEvent::LinkEvent>()) {
        const CounterReading reading{e->time, e->reading.bytesIn};
        const std::optional<double> rx = previousReading ? receiveRate(*previousReading, reading) : std::nullopt;
        previousReading = reading;
        if (*time <= windowStart) continue;
        tick.rx = rx;
        tick.rssi = e->reading.rssi;
        tick.txRate = e->reading.txRateMbps;
        tick.channel = e->reading.channel;
        tick.bssid = e->reading.bssid;
      }
    }

    // The path hops are judged as the engine's snapshot would judge them (their slow stretches
    // carry from round to round); the labeller needs only their slow thresholds.
    if (state.currentKey) {
      for (HopID hop : pathHops) {
        const HopHistory* history = state.store.find(*state.currentKey, hop);
        if (!history) continue;
        const HopHealth health = HopEvaluator::evaluate(*history, policy, cursor);
        state.store.noteHealth(*state.currentKey, hop, health, cursor, policy.sustain);
        if (health.slowAboveMs) tick.spikeLine[hop] = *health.slowAboveMs;
      }
    }
    if (std::any_of(pathHops.begin(), pathHops.end(), [&](HopID hop) { return tick.answers.count(hop) > 0; })) {
      each(std::move(tick));
    }

    if (last - cursor < span) break;  // the next step would pass the latest event
    // Rounds without data are jumped once the hops' windows have emptied (each judgement then
    // stays the same until the next event): the cost follows the events, not the trace's span.
    const bool settled = !state.currentKey || !latestSample || *latestSample < cursor - baselineWindow;
    cursor += span;
    const auto next = events.peekTime();
    if (!next) break;
    if (settled && *next > cursor) {
      cursor += span * ((*next - cursor + span - Duration(1)) / span);
      if (cursor > last) break;
    }
  }
}

std::vector<Tick> ticks(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step) {
  TraceReplayer::stepSpan(step);
  SortedEvents ordered(events);
  std::vector<Tick> result;
  walkTicks(ordered, policy, step, [&](Tick&& tick) { result.push_back(std::move(tick)); });
  return result;
}

Classifier::Classifier(const std::vector<SystemMark>& marks, bool routerTCP) : routerTCP_(routerTCP) {
  for (const SystemMark& mark : marks) {
    if (mark.isWiFi()) wifiMarks_.push_back(mark.time);
  }
  std::sort(wifiMarks_.begin(), wifiMarks_.end());
}

void Classifier::operator()(Tick& tick) {
  const Date previous = previous_.value_or(tick.time - std::chrono::seconds(3));
  previous_ = tick.time;
  // A mark counts for the tick when it falls in (previous, tick.time].
  const auto firstAfter = std::upper_bound(wifiMarks_.begin(), wifiMarks_.end(), previous);
  const bool wifiMark = firstAfter != wifiMarks_.end() && *firstAfter <= tick.time;
  tick.lossy = silent(tick, HopID::link) ||
               std::any_of(pathHops.begin(), pathHops.end(), [&](HopID hop) { return silent(tick, hop); });
  tick.spiky = std::any_of(pathHops.begin(), pathHops.end(), [&](HopID hop) { return slow(tick, hop); });
  tick.cause = causeOf(tick, wifiMark, routerTCP_);
}

std::vector<Tick> classify(std::vector<Tick> ticks, const std::vector<SystemMark>& marks, bool routerTCP) {
  Classifier classifier(marks, routerTCP);
  for (Tick& tick : ticks) classifier(tick);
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
