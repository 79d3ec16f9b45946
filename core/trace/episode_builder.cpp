// Cutting classified ticks into episodes, phases and their evidence.

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "model/baseline.hpp"
#include "model/glyphs.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/trace_replayer.hpp"

namespace pulsebay::EpisodeLabeler {

namespace {

constexpr std::string_view wifiRuledOut =
    "Wi\u2011Fi dropping: this computer stayed connected (no link-down or roam in the system log, link up throughout)";
constexpr std::string_view wifiNotChecked = "Wi\u2011Fi dropping or roaming: the system log wasn't read";
constexpr std::string_view routerRuledOut = "Router down: it answered in every round";
constexpr std::string_view routerTCPNotChecked =
    "Whether the router was down or only ignoring pings: this trace has no TCP check of the router";
constexpr std::string_view wanNotChecked =
    "Whether the fault was the router's internet side or the provider's line: the router's WAN status isn't read";
constexpr std::string_view othersNotChecked = "Other devices on the network: only this computer is measured";

// A whole number for text, the fraction cut off; non-finite values and values past the range are clamped.
long long whole(double value) {
  // NaN fails both comparisons below, so it needs its own test. The bounds lie just inside the
  // range of long long, about 9.22e18, because casting a double outside that range is undefined.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<long long>::max();
  if (value <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(std::trunc(value));
}

std::string megabytes(double bytesPerSecond) { return fmt::format("{:.2f}", bytesPerSecond / 1'000'000); }

int troubleTicks(const Run& run) {
  return int(std::count_if(run.begin(), run.end(), [](const Tick& tick) { return tick.cause.has_value(); }));
}

bool within(Date time, Date start, Date end, Duration margin) { return time >= start - margin && time <= end + margin; }

// Drops absent values and direct repeats but keeps a value that comes back: 36, 36, none, 44, 36
// gives 36, 44, 36. Two or more values therefore mean a change.
template <class T>
std::vector<T> collapsedRepeats(const Run& run, const std::optional<T> Tick::*field) {
  std::vector<T> values;
  for (const Tick& tick : run) {
    const auto& value = tick.*field;
    if (value && (values.empty() || values.back() != *value)) values.push_back(*value);
  }
  return values;
}

template <class T>
std::string joinedByArrows(const std::vector<T>& values) {
  return fmt::format("{}", fmt::join(values, fmt::format(" {} ", glyph::rightArrow)));
}

void addOnce(std::vector<std::string>& lines, std::string line) {
  if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
}

// Needs at least one tick. `label` passes a stretch that begins and ends with a tick in trouble,
// so start and end are the times of real trouble.
Episode episode(const std::vector<Tick>& kept, std::optional<double> rxBaseline, const std::vector<SystemMark>& marks,
                bool logRead, bool routerTCP, double step, const TimeZone& zone) {
  // A tick covers the step before its time, so a mark slightly ahead of the first tick can still
  // belong to the episode.
  const Duration margin = TraceReplayer::stepSpan(step);
  Episode result;
  result.start = kept.front().time;
  result.end = kept.back().time;

  for (const Run& run : mergeBlips(runs(kept))) result.phases.push_back(phase(run, marks, rxBaseline, step, zone));

  const bool wifiMarks = std::any_of(marks.begin(), marks.end(), [&](const SystemMark& mark) {
    return mark.isWiFi() && within(mark.time, result.start, result.end, margin);
  });
  // Only a link sample without a latency counts as down; a tick with no link sample says nothing
  // either way.
  const bool linkWentDown = std::any_of(kept.begin(), kept.end(), [](const Tick& tick) {
    const auto it = tick.answers.find(HopID::link);
    return it != tick.answers.end() && !it->second.latencyMs;
  });
  const auto hasPhase = [&](TroubleCause cause) {
    return std::any_of(result.phases.begin(), result.phases.end(), [&](const auto& p) { return p.cause == cause; });
  };

  // Three outcomes: an unread log leaves Wi-Fi unchecked, a read log with no sign of trouble rules
  // it out, and a read log with a mark or a link-down adds neither line.
  if (logRead) {
    if (!linkWentDown && !wifiMarks) result.ruledOut.emplace_back(wifiRuledOut);
  } else {
    result.notChecked.emplace_back(wifiNotChecked);
  }
  int routerSamples = 0, routerLost = 0;
  for (const Tick& tick : kept) {
    const auto it = tick.answers.find(HopID::router);
    if (it == tick.answers.end()) continue;
    ++routerSamples;
    if (!it->second.latencyMs) ++routerLost;
  }
  // The sample count is tested too, since a router that was never probed has no losses but can't
  // be said to have answered.
  if (routerSamples > 0 && routerLost == 0) result.ruledOut.emplace_back(routerRuledOut);
  if (!routerTCP && hasPhase(TroubleCause::routerSilent)) result.notChecked.emplace_back(routerTCPNotChecked);
  if (hasPhase(TroubleCause::internetDownPastRouter)) result.notChecked.emplace_back(wanNotChecked);
  result.notChecked.emplace_back(othersNotChecked);
  return result;
}

}  // namespace

// A new run starts where a tick's cause differs from the current run's. Calm ticks join the run
// before them, and calm ticks ahead of the first trouble are dropped. Each run thus starts with a
// tick that has a cause, and the later stages read the run's cause from there.
std::vector<Run> runs(const std::vector<Tick>& kept) {
  std::vector<Run> result;
  for (const Tick& tick : kept) {
    if (tick.cause && (result.empty() || result.back().front().cause != tick.cause)) {
      result.push_back({tick});
    } else if (!result.empty()) {
      result.back().push_back(tick);
    }
  }
  return result;
}

// Joins a run with a single tick of trouble to its neighbours when both have the same cause, so
// one stray round doesn't split a phase. Runs of 5, 1 and 4 ticks become one of 10. Calm ticks in
// the middle run aren't counted in the test but are moved along.
std::vector<Run> mergeBlips(std::vector<Run> runs) {
  if (runs.size() < 3) return runs;
  std::size_t a = 1;
  while (a + 1 < runs.size()) {
    if (troubleTicks(runs[a]) == 1 && runs[a - 1].front().cause == runs[a + 1].front().cause) {
      // Appending to the left run keeps the ticks in time order and its first tick in front, so
      // the joined run keeps its cause and the stray tick becomes part of it.
      Run& merged = runs[a - 1];
      merged.insert(merged.end(), std::make_move_iterator(runs[a].begin()), std::make_move_iterator(runs[a].end()));
      merged.insert(merged.end(), std::make_move_iterator(runs[a + 1].begin()),
                    std::make_move_iterator(runs[a + 1].end()));
      runs.erase(runs.begin() + std::ptrdiff_t(a), runs.begin() + std::ptrdiff_t(a) + 2);
      // The run now following the joined one still gets tested against it: lengths 5, 1, 1, 1, 4
      // with alternating causes shrink to 7, 1, 4 and then to 12.
      a = std::max<std::size_t>(1, a - 1);
    } else {
      ++a;
    }
  }
  return runs;
}

// Counts only rounds in which the hop was sampled, and is absent when there were none. Latencies
// of 12.7, none and 30.2 read as 2 of 3 rounds, 12 to 30 ms, as fractions are cut off.
std::optional<std::string> hopEvidence(HopID hop, const std::vector<Tick>& ticks) {
  int samples = 0;
  bool overTCP = false;
  std::vector<double> latencies;
  for (const Tick& tick : ticks) {
    const auto it = tick.answers.find(hop);
    if (it == tick.answers.end()) continue;
    ++samples;
    if (it->second.method == ProbeMethod::tcp) overTCP = true;
    if (it->second.latencyMs) latencies.push_back(*it->second.latencyMs);
  }
  if (samples == 0) return std::nullopt;
  // Must come before the minimum and maximum are read, which don't exist for an empty list.
  if (latencies.empty()) return fmt::format("{}: no answer in {} rounds", sentenceName(hop), samples);
  const auto [lo, hi] = std::minmax_element(latencies.begin(), latencies.end());
  return fmt::format("{} answered {} of {} rounds, {}{}{} ms{}", sentenceName(hop), latencies.size(), samples, whole(*lo),
                     glyph::enDash, whole(*hi), overTCP ? " (over TCP: it ignored pings)" : "");
}

LabelledPhase phase(const Run& run, const std::vector<SystemMark>& marks, std::optional<double> rxBaseline,
                    double step, const TimeZone& zone) {
  const Duration margin = TraceReplayer::stepSpan(step);
  LabelledPhase result;
  result.start = run.front().time;
  result.end = run.back().time;
  // Runs made by `runs` have a cause on their first tick; the fallback applies only to a run
  // passed in with a calm one.
  result.cause = run.front().cause.value_or(TroubleCause::wifiDropped);
  result.rounds = int(run.size());
  auto& evidence = result.evidence;

  for (HopID hop : {HopID::router, HopID::dns, HopID::internet}) {
    if (auto line = hopEvidence(hop, run)) evidence.push_back(std::move(*line));
  }

  std::vector<double> rates, signals, transmit;
  for (const Tick& tick : run) {
    if (tick.rx) rates.push_back(*tick.rx);
    if (tick.rssi) signals.push_back(*tick.rssi);
    if (tick.txRate) transmit.push_back(*tick.txRate);
  }
  if (!rates.empty()) {
    const auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
    const std::string suffix =
        rxBaseline ? fmt::format(" (median {} MB/s in the 5 minutes before)", megabytes(*rxBaseline)) : "";
    if (*lo > 0) {
      evidence.push_back(fmt::format("this computer kept receiving {}{}{} MB/s over its link{}", megabytes(*lo),
                                     glyph::enDash, megabytes(*hi), suffix));
    } else {
      evidence.push_back(fmt::format("this computer received almost nothing: at most {} MB/s{}", megabytes(*hi), suffix));
    }
  }
  if (!signals.empty()) {
    const auto [lo, hi] = std::minmax_element(signals.begin(), signals.end());
    // Readings in dBm are negative, so the lowest, written first, is the weakest: -71 to -58.
    // Transmit rates are added only to this line, so without a signal reading they aren't
    // mentioned.
    std::string line = fmt::format("{} signal {} to {} dBm", glyph::wiFi, whole(*lo), whole(*hi));
    if (!transmit.empty()) {
      const auto [slowest, fastest] = std::minmax_element(transmit.begin(), transmit.end());
      line += fmt::format(", transmit rate {}{}{} Mbps", whole(*slowest), glyph::enDash, whole(*fastest));
    }
    evidence.push_back(std::move(line));
  }
  // A channel that stayed the same is no evidence, so at least two values are needed.
  if (const auto channels = collapsedRepeats(run, &Tick::channel); channels.size() >= 2) {
    evidence.push_back(fmt::format("{} channel {}", glyph::wiFi, joinedByArrows(channels)));
  }
  if (const auto points = collapsedRepeats(run, &Tick::bssid); points.size() >= 2) {
    evidence.push_back(fmt::format("{} access point changed: {}", glyph::wiFi, joinedByArrows(points)));
  }

  // Pointers into `marks` allow sorting by time without copying the marks or changing the caller's
  // list.
  std::vector<const SystemMark*> nearby;
  for (const SystemMark& mark : marks) {
    if (within(mark.time, result.start, result.end, margin)) nearby.push_back(&mark);
  }
  std::stable_sort(nearby.begin(), nearby.end(), [](const SystemMark* a, const SystemMark* b) { return a->time < b->time; });
  // Marks with the same summary and the same clock text give one line.
  for (const SystemMark* mark : nearby) addOnce(evidence, fmt::format("{} at {}", mark->summary(), clockText(mark->time, zone)));
  return result;
}

std::vector<Episode> label(OrderedEvents& events, const std::vector<SystemMark>& marks, const HealthPolicy& policy,
                           bool logRead, double step, const TimeZone& zone) {
  TraceReplayer::stepSpan(step);
  const bool routerTCP = events.routerTCP;
  // Keeps the time of the previous tick between calls, so every tick must pass through it once and
  // in time order.
  Classifier classify(marks, routerTCP);
  const int lossRun = lossRunLength(policy);
  const int spikeRun = spikeRunLength(policy);
  const Duration sustain = secondsSpan(policy.sustain);
  constexpr auto before = std::chrono::seconds(300);  // the span of the receive baseline

  std::vector<Episode> episodes;
  std::vector<Tick> stretch;
  // Set exactly while a stretch is open; the closing step reads it without a test, so it must be
  // called only then.
  std::optional<Date> lastTrouble;
  std::optional<double> rxBaseline;
  // The receive rates of the ticks of the last five minutes, for the baseline of a stretch.
  std::deque<std::pair<Date, double>> recent;
  // Cuts the calm ticks after the last trouble, keeps the stretch as an episode only if its losses
  // or spikes ran long enough, then resets for the next one.
  const auto close = [&] {
    while (!stretch.empty() && stretch.back().time > *lastTrouble) stretch.pop_back();
    if (isTrouble(stretch, lossRun, spikeRun)) {
      episodes.push_back(episode(stretch, rxBaseline, marks, logRead, routerTCP, step, zone));
    }
    stretch.clear();
    lastTrouble.reset();
  };
  walkTicks(events, policy, step, [&](Tick&& tick) {
    classify(tick);
    // Time and rate are copied out first because the tick may be moved into the stretch before
    // they are used below.
    const Date time = tick.time;
    const std::optional<double> rx = tick.rx;
    if (tick.cause) {
      // The baseline is taken once, at the first tick of a stretch, so the trouble itself doesn't
      // lower it. The window is checked again here because `recent` was last trimmed at the
      // previous tick, which may be long ago if rounds were left out.
      if (stretch.empty()) {
        std::vector<double> rates;
        for (const auto& [at, rate] : recent) {
          if (at >= time - before && at < time) rates.push_back(rate);
        }
        rxBaseline = rates.empty() ? std::nullopt : std::optional<double>(Baseline::medianOf(std::move(rates)));
      }
      stretch.push_back(std::move(tick));
      lastTrouble = time;
    } else if (!lastTrouble) {
      // calm, outside any stretch
    } else if (time - *lastTrouble >= sustain) {
      // With a sustain of 30 s and the last trouble at second 10, a calm tick at second 35 is
      // still held and one at second 40 closes the stretch without joining it.
      close();
    } else {
      // Held for now: it becomes part of the episode if trouble returns, and is cut off on closing
      // if not.
      stretch.push_back(std::move(tick));
    }
    // Done after the baseline is taken, and for calm and troubled ticks alike, so a later stretch
    // can have earlier trouble in its baseline.
    if (rx) recent.emplace_back(time, *rx);
    while (!recent.empty() && recent.front().first < time - before) recent.pop_front();
  });
  // The events can end while a stretch is open, and no calm tick will come to close it.
  if (lastTrouble) close();
  return episodes;
}

std::vector<Episode> label(const std::vector<TraceEvent>& events, const std::vector<SystemMark>& marks,
                           const HealthPolicy& policy, bool logRead, double step, const TimeZone& zone) {
  SortedEvents ordered(events);
  return label(ordered, marks, policy, logRead, step, zone);
}

std::vector<Episode> label(const std::filesystem::path& trace, const std::vector<SystemMark>& marks,
                           const HealthPolicy& policy, bool logRead, double step, const TimeZone& zone) {
  TraceReplayer::stepSpan(step);
  FileEvents ordered(trace);
  return label(ordered, marks, policy, logRead, step, zone);
}

}  // namespace pulsebay::EpisodeLabeler
