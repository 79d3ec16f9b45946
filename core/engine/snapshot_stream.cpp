/*
 * Both methods that can wake the consumer decide under the mutex and call a copy of the callback
 * after releasing it, so the callback may itself call take().
 */
#include "engine/snapshot_stream.hpp"

namespace pulsebay {

void SnapshotStream::put(EngineSnapshot snapshot) {
  std::function<void()> wake;
  {
    const std::lock_guard lock(mutex_);
    unread_ = std::move(snapshot);
    if (wakePending_ || !wake_) return;
    wakePending_ = true;
    wake = wake_;
  }
  wake();
}

std::optional<EngineSnapshot> SnapshotStream::take() {
  const std::lock_guard lock(mutex_);
  // Cleared even when nothing is unread, so the next put() wakes again.
  wakePending_ = false;
  std::optional<EngineSnapshot> result = std::move(unread_);
  unread_.reset();
  return result;
}

void SnapshotStream::setWake(std::function<void()> wake) {
  std::function<void()> now;
  {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    wakePending_ = false;
    if (!unread_ || !wake_) return;
    wakePending_ = true;
    now = wake_;
  }
  now();
}

}  // namespace pulsebay
