#pragma once
// Finds the episodes of trouble in a trace: one tick per replayed round with what each hop answered
// and the link readings of that round, each tick classified by its likely cause, stretches of
// trouble long enough to matter cut into episodes with phases, evidence and a plain-text report.
// Pure functions; times in texts are written in the given zone (the system's own by default).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/trace_event.hpp"
#include "model/health_policy.hpp"
#include "model/hop_id.hpp"
#include "model/sample.hpp"
#include "trace/episode.hpp"
#include "trace/ordered_events.hpp"
#include "trace/system_mark.hpp"
#include "trace/time_zone.hpp"
#include "trace/trouble_cause.hpp"

namespace pulsebay::EpisodeLabeler {

// One replayed round.
struct Tick {
  Date time{};
  std::map<HopID, Sample> answers;     // per hop, the latest sample of the round's window
  std::map<HopID, double> spikeLine;   // router, DNS, internet: the hop's slow threshold, when it has one
  std::optional<double> rx;            // bytes per second received on the link
  std::optional<int> rssi;             // dBm
  std::optional<double> txRate;        // Mbps
  std::optional<int> channel;
  std::optional<std::string> bssid;
  std::optional<TroubleCause> cause;   // absent for a calm tick
  bool lossy = false;
  bool spiky = false;

  bool operator==(const Tick&) const = default;
};

// Ticks every `step` seconds from the trace's first event, each over the `step` seconds before
// it; rounds in which neither router, DNS nor internet had a sample are left out.
std::vector<Tick> ticks(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step);
// The same, handed to `each` one at a time as the events are read.
using TickSink = std::function<void(Tick&&)>;
void walkTicks(OrderedEvents& events, const HealthPolicy& policy, double step, const TickSink& each);

// The ticks with `lossy`, `spiky` and `cause` set. `routerTCP`: the trace tried the router over TCP.
std::vector<Tick> classify(std::vector<Tick> ticks, const std::vector<SystemMark>& marks, bool routerTCP);

// Classifies ticks one at a time, in time order (a tick's marks are those since the one before).
class Classifier {
 public:
  Classifier(const std::vector<SystemMark>& marks, bool routerTCP);
  void operator()(Tick& tick);

 private:
  std::vector<Date> wifiMarks_;
  bool routerTCP_;
  std::optional<Date> previous_;
};

// Whether some run of consecutive lossy ticks reaches `lossRun`, or of spiky ticks `spikeRun`.
bool isTrouble(const std::vector<Tick>& ticks, int lossRun, int spikeRun);

// The trigger's run lengths under a policy: trailing losses for down, and `sustain` in rounds.
int lossRunLength(const HealthPolicy& policy);
int spikeRunLength(const HealthPolicy& policy);

// Whether any probe list of the trace names "routerTCP".
bool hasRouterTCP(const std::vector<TraceEvent>& events);

// The episodes of a trace in time order. `logRead`: the system log was read for the trace's span,
// so Wi-Fi trouble can be ruled out rather than left unchecked.
std::vector<Episode> label(const std::vector<TraceEvent>& events, const std::vector<SystemMark>& marks,
                           const HealthPolicy& policy, bool logRead, double step,
                           const TimeZone& zone = TimeZone::current());

// The same for a trace file, read line by line: the memory it takes follows the longest episode,
// not the trace. Throws as TraceReplayer::load does.
std::vector<Episode> label(const std::filesystem::path& trace, const std::vector<SystemMark>& marks,
                           const HealthPolicy& policy, bool logRead, double step,
                           const TimeZone& zone = TimeZone::current());
// The same for events in time order.
std::vector<Episode> label(OrderedEvents& events, const std::vector<SystemMark>& marks, const HealthPolicy& policy,
                           bool logRead, double step, const TimeZone& zone);

// The episodes as text for a person.
std::string report(const std::vector<Episode>& episodes, const TimeZone& zone = TimeZone::current());

// Stages of `label`, open for tests.
using Run = std::vector<Tick>;
std::vector<Run> runs(const std::vector<Tick>& kept);
std::vector<Run> mergeBlips(std::vector<Run> runs);
std::optional<std::string> hopEvidence(HopID hop, const std::vector<Tick>& ticks);
LabelledPhase phase(const Run& run, const std::vector<SystemMark>& marks, std::optional<double> rxBaseline,
                    double step, const TimeZone& zone);

}  // namespace pulsebay::EpisodeLabeler
