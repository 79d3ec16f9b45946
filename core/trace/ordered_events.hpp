#pragma once
// The events of a trace in time order (a stable order: equal times keep their order in the
// trace), handed out one at a time, with what a replay must know before it starts: the first and
// last times and whether the router was also tried over TCP.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <queue>
#include <unordered_set>
#include <vector>

#include "engine/trace_event.hpp"
#include "trace/trace_reader.hpp"

namespace pulsebay {

class OrderedEvents {
 public:
  virtual ~OrderedEvents() = default;
  // The next event in time order, valid until the next call; null at the end.
  virtual const TraceEvent* next() = 0;
  // The time of the event `next` would give, without taking it.
  virtual std::optional<Date> peekTime() = 0;

  std::optional<Date> first, last;  // absent for a trace without events
  bool routerTCP = false;           // some probe list names "routerTCP"

 protected:
  // Notes what a replay must know of an event before it starts; throws TraceReplayer::LimitError
  // at the first sample of a network beyond TraceReplayer::maxNetworks.
  void survey(const TraceEvent& event);

 private:
  std::unordered_set<NetworkKey> networks_;
};

// Events held in memory, in any order. Throws as `survey` does.
class SortedEvents : public OrderedEvents {
 public:
  explicit SortedEvents(const std::vector<TraceEvent>& events);
  const TraceEvent* next() override;
  std::optional<Date> peekTime() override;

 private:
  const std::vector<TraceEvent>& events_;
  std::vector<Date> times_;
  std::vector<std::uint32_t> order_;
  std::size_t next_ = 0;
};

// A trace file read twice: once for its span and for how far back in time any line reaches
// behind an earlier one, then in time order through a buffer that holds only that reach. A
// file the engine wrote is nearly in order, so the buffer stays small however long it is.
class FileEvents : public OrderedEvents {
 public:
  // Throws as TraceReader and `survey` do; every line is checked here, before anything is replayed.
  explicit FileEvents(const std::filesystem::path& file);
  const TraceEvent* next() override;
  std::optional<Date> peekTime() override;

 private:
  struct Pending {
    Date time;
    std::uint64_t sequence;
    TraceEvent event;
  };
  struct Later {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
    }
  };
  // Reads on until the earliest pending event can't be preceded by one still unread.
  void settle();

  TraceReader reader_;
  Duration reach_{0};
  std::optional<Date> readMax_;
  std::uint64_t sequence_ = 0;
  bool readAll_ = false;
  std::priority_queue<Pending, std::vector<Pending>, Later> pending_;
  std::optional<TraceEvent> current_;
};

}  // namespace pulsebay
