#pragma once
// Plays a trace file through the engine's own history store and snapshot build, giving the engine
// snapshot (or only the verdict) that the engine would have published every `step` seconds from
// the trace's first event. Pure functions; a replay owns its store.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/trace_event.hpp"
#include "model/date.hpp"
#include "model/engine_snapshot.hpp"
#include "model/health_policy.hpp"
#include "model/verdict.hpp"

namespace pulsebay::TraceReplayer {

// The events of a trace file in file order. Throws std::system_error when the file can't be read
// and DecodingError when it is not UTF-8 or a line does not decode. An unfinished last line (no
// line feed yet, as while the engine is still writing) that does not decode is left out.
std::vector<TraceEvent> load(const std::filesystem::path& file);
// The same for the file's text.
std::vector<TraceEvent> decode(std::string_view text);

// Called once per replayed moment, in time order. The snapshot is valid only during the call.
using TickHandler = std::function<void(Date, const EngineSnapshot&)>;

// Replays the events (any order; equal times keep their given order) and calls `each` at the time
// of the earliest event and every `step` seconds after it, up to the latest event. Throws
// std::invalid_argument when `step` is not a positive number of seconds of at least a nanosecond.
void replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step, const TickHandler& each);

// Every replayed moment with its snapshot. Holds all snapshots: for long traces use the handler form.
std::vector<std::pair<Date, EngineSnapshot>> replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                                    double step);
std::vector<std::pair<Date, EngineSnapshot>> snapshots(const std::vector<TraceEvent>& events,
                                                       const HealthPolicy& policy, double step);
std::vector<std::pair<Date, Verdict>> verdicts(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                               double step);

// The step as a duration; throws std::invalid_argument as `replay` does.
Duration stepSpan(double step);

}  // namespace pulsebay::TraceReplayer
