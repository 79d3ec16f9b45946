#include "trace/trace_replayer.hpp"

#include <optional>

#include "model/json_strict.hpp"
#include "trace/ordered_events.hpp"
#include "trace/replay_state.hpp"
#include "trace/trace_reader.hpp"

namespace pulsebay::TraceReplayer {

std::vector<TraceEvent> decode(std::string_view text) {
  // A line ends at a line feed that does not follow a carriage return: a CR LF pair is one
  // character of the text, so files with CR LF line ends are not split there and fail to decode.
  // Nothing is reserved ahead: a text of blank lines holds no events however many lines it has.
  std::vector<TraceEvent> events;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    while (end != std::string_view::npos && end > 0 && text[end - 1] == '\r') end = text.find('\n', end + 1);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    const bool finished = end < text.size() || (!text.empty() && text.back() == '\n');
    start = end + 1;
    if (piece.empty()) continue;
    if (!finished) {
      // The last line is still being written: use it only when it is already whole.
      try {
        events.push_back(TraceEvent::decode(piece));
      } catch (const DecodingError&) {
      }
      break;
    }
    events.push_back(TraceEvent::decode(piece));
  }
  return events;
}

std::vector<TraceEvent> load(const std::filesystem::path& file) {
  // Text that is not UTF-8 fails in the line's decoding: only well-formed UTF-8 is read, and an
  // unfinished last line may end inside a character.
  TraceReader reader(file);
  std::vector<TraceEvent> events;
  while (auto event = reader.next()) events.push_back(std::move(*event));
  return events;
}

Duration stepSpan(double step) {
  if (!(step > 0)) throw std::invalid_argument("the replay step must be more than zero seconds");
  const Duration span = secondsSpan(step);
  if (span <= Duration::zero()) throw std::invalid_argument("the replay step must be at least one nanosecond");
  return span;
}

void replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step, const TickHandler& each) {
  const Duration span = stepSpan(step);
  SortedEvents ordered(events);
  if (!ordered.first) return;

  ReplayState state(policy);
  Date cursor = *ordered.first;
  const Date last = *ordered.last;
  while (true) {
    for (auto time = ordered.peekTime(); time && *time <= cursor; time = ordered.peekTime()) state.apply(*ordered.next());
    const EngineSnapshot snapshot =
        EngineSnapshot::build(state.network(), state.store, CaptiveResult::open, InterceptionResult::unknown,
                              DNSRewriteResult::unknown, policy, false, cursor);
    each(cursor, snapshot);
    if (last - cursor < span) break;  // the next step would pass the latest event
    cursor += span;
  }
}

std::vector<std::pair<Date, EngineSnapshot>> replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                                    double step) {
  std::vector<std::pair<Date, EngineSnapshot>> pairs;
  replay(events, policy, step, [&](Date time, const EngineSnapshot& snapshot) { pairs.emplace_back(time, snapshot); });
  return pairs;
}

std::vector<std::pair<Date, EngineSnapshot>> snapshots(const std::vector<TraceEvent>& events,
                                                       const HealthPolicy& policy, double step) {
  return replay(events, policy, step);
}

std::vector<std::pair<Date, Verdict>> verdicts(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                               double step) {
  std::vector<std::pair<Date, Verdict>> pairs;
  replay(events, policy, step,
         [&](Date time, const EngineSnapshot& snapshot) { pairs.emplace_back(time, snapshot.verdict); });
  return pairs;
}

}  // namespace pulsebay::TraceReplayer
