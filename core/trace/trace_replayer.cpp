#include "trace/trace_replayer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <optional>
#include <system_error>

#include "model/history_store.hpp"
#include "model/json_strict.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay::TraceReplayer {

namespace {

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "can't open the trace file");
  std::string text;
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(file, sizeError);
  if (!sizeError) text.reserve(size);
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, std::size_t(in.gcount()));
  if (in.bad()) throw std::system_error(errno ? errno : EIO, std::generic_category(), "can't read the trace file");
  return text;
}

// The network the replay is on at the cursor: only the key's parts and the link state are known.
NetworkSnapshot networkFor(const std::optional<NetworkKey>& key, bool linkUp) {
  if (!key) return NetworkSnapshot::empty();
  NetworkSnapshot network;
  network.primaryInterface = key->interface;
  network.link = linkUp ? LinkState::ethernet() : LinkState::down();
  network.routerMAC = key->routerMAC;
  network.vpnInterface = key->vpn;
  network.vpnTunnelUp = true;
  return network;
}

struct ReplayState {
  explicit ReplayState(const HealthPolicy& policy) : store(policy) {}
  HistoryStore store;
  std::optional<NetworkKey> currentKey;
  bool linkUp = true;

  void apply(const TraceEvent& event) {
    if (const auto* e = event.as<TraceEvent::SampleEvent>()) {
      store.record(e->sample, e->key);
      currentKey = e->key;
      if (e->sample.hop == HopID::link) linkUp = e->sample.latencyMs.has_value();
    } else if (const auto* e = event.as<TraceEvent::NetworkEvent>()) {
      currentKey = e->key;
      if (e->key) store.markGap(*e->key);
    } else if (event.as<TraceEvent::GapEvent>()) {
      store.markGapEverywhere();
    }
    // Link readings and probe lists change nothing that a snapshot shows.
  }
};

}  // namespace

std::vector<TraceEvent> decode(std::string_view text) {
  // A line ends at a line feed that does not follow a carriage return: a CR LF pair is one
  // character of the text, so files with CR LF line ends are not split there and fail to decode.
  std::vector<TraceEvent> events;
  events.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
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
  // Text that is not UTF-8 fails in the line's decoding: the JSON reader accepts only
  // well-formed UTF-8, and an unfinished last line may end inside a character.
  return decode(readWhole(file));
}

Duration stepSpan(double step) {
  if (!(step > 0)) throw std::invalid_argument("the replay step must be more than zero seconds");
  const Duration span = secondsSpan(step);
  if (span <= Duration::zero()) throw std::invalid_argument("the replay step must be at least one nanosecond");
  return span;
}

void replay(const std::vector<TraceEvent>& events, const HealthPolicy& policy, double step, const TickHandler& each) {
  const Duration span = stepSpan(step);
  if (events.empty()) return;

  // Sort positions instead of events: a long trace is not copied.
  std::vector<Date> times;
  times.reserve(events.size());
  for (const TraceEvent& event : events) times.push_back(event.time());
  std::vector<std::uint32_t> order(events.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });

  ReplayState state(policy);
  std::size_t next = 0;
  Date cursor = times[order.front()];
  const Date last = times[order.back()];
  while (true) {
    while (next < order.size() && times[order[next]] <= cursor) state.apply(events[order[next++]]);
    const EngineSnapshot snapshot =
        EngineSnapshot::build(networkFor(state.currentKey, state.linkUp), state.store, CaptiveResult::open,
                              InterceptionResult::unknown, DNSRewriteResult::unknown, policy, false, cursor);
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
