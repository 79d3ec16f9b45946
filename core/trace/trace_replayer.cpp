#include "trace/trace_replayer.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "model/date_codec.hpp"
#include "model/json_strict.hpp"
#include "trace/ordered_events.hpp"
#include "trace/replay_state.hpp"
#include "trace/trace_reader.hpp"

namespace pulsebay::TraceReplayer {

namespace {

// What an event holds beyond itself: the texts too long to sit inside their strings, and lists.
std::size_t heapBytes(const std::string& text) { return text.size() < 16 ? 0 : text.capacity() + 1 + 16; }
std::size_t heapBytes(const std::optional<std::string>& text) { return text ? heapBytes(*text) : 0; }
std::size_t heapBytes(const NetworkKey& key) {
  return heapBytes(key.interface) + heapBytes(key.routerMAC) + heapBytes(key.vpn);
}

std::size_t heapBytes(const TraceEvent& event) {
  if (const auto* e = event.as<TraceEvent::SampleEvent>()) return heapBytes(e->key);
  if (const auto* e = event.as<TraceEvent::NetworkEvent>()) return e->key ? heapBytes(*e->key) : 0;
  if (const auto* e = event.as<TraceEvent::LinkEvent>()) return heapBytes(e->reading.bssid);
  if (const auto* e = event.as<TraceEvent::ProbesEvent>()) {
    std::size_t bytes = e->kinds.capacity() * sizeof(std::string) + 16;
    for (const auto& kind : e->kinds) bytes += heapBytes(kind);
    return bytes;
  }
  return 0;
}

std::string countText(std::uint64_t count) { return fmt::format("{}", count); }

}  // namespace

std::int64_t checkedTicks(Date first, Date last, Duration step, std::int64_t limit) {
  // Unsigned: the span between two dates can be wider than a signed count of nanoseconds holds.
  const auto from = static_cast<std::uint64_t>(first.time_since_epoch().count());
  const auto to = static_cast<std::uint64_t>(last.time_since_epoch().count());
  const std::uint64_t span = last >= first ? to - from : 0;
  const std::uint64_t ticks = span / static_cast<std::uint64_t>(step.count()) + 1;
  if (ticks > static_cast<std::uint64_t>(limit)) {
    throw LimitError(fmt::format(
        "the trace spans {} steps from {} to {}, more than the {} a replay plays; replay a shorter part or a longer step",
        countText(ticks), DateCodec::format(first), DateCodec::format(last), limit));
  }
  return static_cast<std::int64_t>(ticks);
}

std::vector<TraceEvent> decode(std::string_view text) {
  // A line ends at a line feed that does not follow a carriage return: a CR LF pair is one
  // character of the text, so files with CR LF line ends are not split there and fail to decode.
  // Nothing is reserved ahead: a text of blank lines holds no events however many lines it has.
  std::vector<TraceEvent> events;
  std::size_t start = 0;
  std::uint64_t line = 1;  // the number of the line at `start`, counting every line feed
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    while (end != std::string_view::npos && end > 0 && text[end - 1] == '\r') end = text.find('\n', end + 1);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    const bool finished = end < text.size() || (!text.empty() && text.back() == '\n');
    const std::uint64_t number = line;
    line += static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n')) + 1;
    start = end + 1;
    if (piece.empty()) continue;
    const auto decodeLine = [&] {
      if (events.size() == maxEvents) throw LimitError(fmt::format("the trace holds more than {} events", maxEvents));
      events.push_back(decodeTraceLine(piece, number));
    };
    if (!finished) {
      // The last line is still being written: use it only when it is already whole.
      try {
        decodeLine();
      } catch (const DateRangeError&) {
        throw;
      } catch (const DecodingError&) {
      }
      break;
    }
    decodeLine();
  }
  return events;
}

std::vector<TraceEvent> load(const std::filesystem::path& file) {
  // Text that is not UTF-8 fails in the line's decoding: only well-formed UTF-8 is read, and an
  // unfinished last line may end inside a character.
  // Counted first, so that a trace too long is refused before its events take memory, and the
  // list is made once at its size.
  const std::uint64_t lines = TraceReader::countLines(file);
  if (lines > maxEvents) {
    throw LimitError(fmt::format("{} holds {} lines, more than the {} events a trace loads at once; label it from "
                                 "the file, which reads it in little memory",
                                 file.string(), countText(lines), maxEvents));
  }
  std::vector<TraceEvent> events;
  events.reserve(static_cast<std::size_t>(lines));
  std::size_t bytes = events.capacity() * sizeof(TraceEvent);
  TraceReader reader(file);
  while (auto event = reader.next()) {
    bytes += heapBytes(*event);
    if (bytes > maxLoadBytes || events.size() == events.capacity()) {
      throw LimitError(fmt::format("{} needs more than {} MiB as events; label it from the file instead",
                                   file.string(), maxLoadBytes >> 20));
    }
    events.push_back(std::move(*event));
  }
  return events;
}

Duration stepSpan(double step) {
  if (!(step > 0)) throw std::invalid_argument("the replay step must be more than zero seconds");
  const Duration span = secondsSpan(step);
  if (span <= Duration::zero()) throw std::invalid_argument("the replay step must be at least one nanosecond");
  return span;
}

namespace {

void play(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step, std::int64_t tickLimit,
          const TickHandler& each) {
  const Duration span = stepSpan(step);
  if (events.size() > maxEvents) {
    throw LimitError(fmt::format("a replay takes at most {} events; this trace has {}", maxEvents, events.size()));
  }
  SortedEvents ordered(events);
  if (!ordered.first) return;
  checkedTicks(*ordered.first, *ordered.last, span, tickLimit);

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

}  // namespace

void replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step, const TickHandler& each) {
  play(events, policy, step, maxTicks, each);
}

std::vector<std::pair<Date, EngineSnapshot>> replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy,
                                                    double step) {
  std::vector<std::pair<Date, EngineSnapshot>> pairs;
  play(events, policy, step, maxSnapshots,
       [&](Date time, const EngineSnapshot& snapshot) { pairs.emplace_back(time, snapshot); });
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
