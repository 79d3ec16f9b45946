#pragma once
// Plays a trace file through the engine's own history store and snapshot build, giving the engine
// snapshot (or only the verdict) that the engine would have published every `step` seconds from
// the trace's first event. Pure functions; a replay owns its store.

#include <cstddef>
#include <cstdint>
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

// Limits, so that no input holds the caller for hours or takes more memory than a computer has.
// The most events a trace loads into memory or a replay takes (about four and a half days of
// rounds); longer traces are labelled from their file, which streams them.
inline constexpr std::size_t maxEvents = 1'000'000;
// The most memory a load's result may take (the events and the texts they hold).
inline constexpr std::size_t maxLoadBytes = std::size_t{256} << 20;
// The most moments a replay plays: the span from the first to the last event divided by the step,
// plus one (nine days of two-second rounds; at about 50 µs a moment, some 20 seconds of work).
inline constexpr std::int64_t maxTicks = 400'000;
// The most moments the forms that return every snapshot hold (a day of two-second rounds).
inline constexpr std::int64_t maxSnapshots = 43'200;
// The most networks (interface, router and VPN together) whose samples a replay or a labelling keeps
// histories for. Each takes about 4.5 KB with its first samples and, once every hop's history is
// full (1,800 samples of 48 bytes for each of five hops under the standard policy), about 0.43 MB:
// at most some 4.5 MB and 0.43 GB in all, the latter only after millions of samples. A computer that moves between a few hundred networks in the span of a trace stays well
// under it.
inline constexpr std::size_t maxNetworks = 1'000;

// A trace beyond one of the limits above, refused before anything is replayed (or, for a load,
// before the memory is taken); the message says which limit and what to do.
struct LimitError : std::length_error {
  using std::length_error::length_error;
};

// The events of a trace file in file order. Throws std::system_error when the file can't be read
// (it must be a regular file), DecodingError when it is not UTF-8 or a line does not decode
// (DateRangeError for a date outside what a Date holds), its message starting with the line's
// number ("line 7: ..."), and LimitError past
// maxEvents or maxLoadBytes; the lines are counted before any is decoded. An unfinished last line
// (no line feed yet, as while the engine is still writing) that does not decode is left out.
std::vector<TraceEvent> load(const std::filesystem::path& file);
// The same for the file's text.
std::vector<TraceEvent> decode(std::string_view text);

// Called once per replayed moment, in time order. The snapshot is valid only during the call.
using TickHandler = std::function<void(Date, const EngineSnapshot&)>;

// Replays the events (any order; equal times keep their given order) and calls `each` at the time
// of the earliest event and every `step` seconds after it, up to the latest event. Throws
// std::invalid_argument when `step` is not a positive number of seconds of at least a nanosecond,
// and LimitError, before the first moment, for more than maxEvents events, maxTicks moments or
// maxNetworks networks.
void replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step, const TickHandler& each);

// Every replayed moment with its snapshot. Holds all snapshots, so at most maxSnapshots of them
// (LimitError beyond): for long traces use the handler form. `verdicts` keeps only the verdicts
// and takes up to maxTicks moments.
std::vector<std::pair<Date, EngineSnapshot>> replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                                    double step);
std::vector<std::pair<Date, EngineSnapshot>> snapshots(const std::vector<TraceEvent>& events,
                                                       const HealthPolicy& policy, double step);
std::vector<std::pair<Date, Verdict>> verdicts(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                               double step);

// The step as a duration; throws std::invalid_argument as `replay` does.
Duration stepSpan(double step);

// The number of moments a replay from `first` to `last` plays; LimitError when it is over `limit`.
std::int64_t checkedTicks(Date first, Date last, Duration step, std::int64_t limit);

}  // namespace pulsebay::TraceReplayer
