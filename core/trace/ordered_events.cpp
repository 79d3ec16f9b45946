#include "trace/ordered_events.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "trace/trace_replayer.hpp"

namespace pulsebay {

namespace {

bool namesRouterTCP(const TraceEvent& event) {
  const auto* probes = event.as<TraceEvent::ProbesEvent>();
  return probes && std::find(probes->kinds.begin(), probes->kinds.end(), "routerTCP") != probes->kinds.end();
}

}  // namespace

void OrderedEvents::survey(const TraceEvent& event) {
  routerTCP = routerTCP || namesRouterTCP(event);
  // Only samples make a replay keep histories for their network.
  const auto* sample = event.as<TraceEvent::SampleEvent>();
  if (sample == nullptr || networks_.count(sample->key) > 0) return;
  if (networks_.size() == TraceReplayer::maxNetworks) {
    throw TraceReplayer::LimitError(
        fmt::format("the trace holds samples of more than {} networks, the most a replay keeps histories for; "
                    "replay or label a part of it",
                    TraceReplayer::maxNetworks));
  }
  networks_.insert(sample->key);
}

SortedEvents::SortedEvents(const std::vector<TraceEvent>& events) : events_(events) {
  // Positions are sorted instead of events: a long trace is not copied.
  times_.reserve(events.size());
  for (const TraceEvent& event : events) {
    times_.push_back(event.time());
    survey(event);
  }
  order_.resize(events.size());
  std::iota(order_.begin(), order_.end(), 0u);
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return times_[a] < times_[b]; });
  if (!order_.empty()) {
    first = times_[order_.front()];
    last = times_[order_.back()];
  }
}

const TraceEvent* SortedEvents::next() { return next_ < order_.size() ? &events_[order_[next_++]] : nullptr; }

std::optional<Date> SortedEvents::peekTime() {
  if (next_ >= order_.size()) return std::nullopt;
  return times_[order_[next_]];
}

FileEvents::FileEvents(const std::filesystem::path& file) : reader_(file) {
  // The first reading: the span, the reach back in time, and the probe lists.
  TraceReader scan(file);
  std::optional<Date> runningMax;
  while (const auto event = scan.next()) {
    const Date time = event->time();
    if (!first || time < *first) first = time;
    if (!runningMax || time > *runningMax) runningMax = time;
    reach_ = std::max(reach_, *runningMax - time);
    survey(*event);
  }
  last = runningMax;
}

void FileEvents::settle() {
  // An unread event's time is at least the latest time read so far minus the reach, so a pending
  // event at or before that is next in time order (an equal time read later comes after it).
  while (!readAll_ && (pending_.empty() || pending_.top().time > *readMax_ - reach_)) {
    auto event = reader_.next();
    if (!event) {
      readAll_ = true;
      break;
    }
    const Date time = event->time();
    if (!readMax_ || time > *readMax_) readMax_ = time;
    pending_.push(Pending{time, sequence_++, std::move(*event)});
  }
}

const TraceEvent* FileEvents::next() {
  settle();
  if (pending_.empty()) return nullptr;
  // The queue orders by time and sequence only, so the top's event can be moved out before it
  // is dropped.
  current_ = std::move(const_cast<Pending&>(pending_.top()).event);
  pending_.pop();
  return &*current_;
}

std::optional<Date> FileEvents::peekTime() {
  settle();
  if (pending_.empty()) return std::nullopt;
  return pending_.top().time;
}

}  // namespace pulsebay
