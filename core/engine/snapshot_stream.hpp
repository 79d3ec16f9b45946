#pragma once
// The engine's snapshots on their way to one consumer: a one-slot mailbox. A snapshot that hasn't
// been taken yet is replaced by the next one, so the engine never waits for its consumer and the
// consumer always sees the newest state. The engine puts from its own thread; the consumer takes
// from any thread and is woken by a callback that runs once per batch of arrivals.

#include <functional>
#include <mutex>
#include <optional>

#include "model/engine_snapshot.hpp"

namespace pulsebay {

class SnapshotStream {
 public:
  // Engine side: keeps the snapshot as the unread one. Calls the wake callback (on the caller's
  // thread, with no lock held) unless a wake is already pending since the last take().
  void put(EngineSnapshot snapshot);
  // Any thread: the unread snapshot, or absent. Ends the pending wake.
  std::optional<EngineSnapshot> take();
  // The callback that wakes the consumer, e.g. by queueing a call on its own thread. When a
  // snapshot is already waiting it is called at once.
  void setWake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::optional<EngineSnapshot> unread_;
  std::function<void()> wake_;
  bool wakePending_ = false;
};

}  // namespace pulsebay
