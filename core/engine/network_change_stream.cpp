/*
 * Passes snapshots from producer to consumer through either a buffer or a waiting handler, never
 * both: push() buffers only when nobody waits, and a wait is stored only when ready() finds
 * nothing. A waiter is moved out under the lock and completed after it is released, so each
 * completes once.
 */
#include "engine/network_change_stream.hpp"

namespace pulsebay {

bool NetworkChangeStream::push(NetworkSnapshot snapshot) {
  std::unique_ptr<Waiter> waiter;
  {
    const std::lock_guard lock(mutex_);
    if (closed_ || finished_) return false;
    if (!waiter_) {
      buffer_.push_back(std::move(snapshot));
      return true;
    }
    waiter = std::move(waiter_);
  }
  waiter->complete(std::move(snapshot));
  return true;
}

void NetworkChangeStream::finish() {
  std::unique_ptr<Waiter> waiter;
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    if (!buffer_.empty()) return;  // the waiter, if any, can't exist while snapshots are buffered
    waiter = std::move(waiter_);
  }
  if (waiter) waiter->complete(std::nullopt);
}

bool NetworkChangeStream::isClosed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void NetworkChangeStream::close() {
  std::unique_ptr<Waiter> waiter;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    buffer_.clear();
    waiter = std::move(waiter_);
  }
  if (waiter) waiter->complete(std::nullopt);
}

// The caller holds the lock. The buffer is tested before `finished_`, so snapshots pushed before
// finish() are still delivered.
bool NetworkChangeStream::ready(std::optional<NetworkSnapshot>& value) {
  if (closed_) return true;  // value stays absent: the end
  if (!buffer_.empty()) {
    value = std::move(buffer_.front());
    buffer_.pop_front();
    return true;
  }
  return finished_;
}

}  // namespace pulsebay
