#pragma once
// The pause between two probe rounds: a sleep on a monotonic clock that a probe request can end
// early. The scheduler awaits it on its strand and calls cancel() there too; tests give a wait
// whose time they move by hand.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace pulsebay {

class IntervalWait {
 public:
  virtual ~IntervalWait() = default;
  // Sleeps until `interval` after now on the wait's clock; ends early, without error, on cancel().
  virtual asio::awaitable<void> wait(std::chrono::steady_clock::duration interval) = 0;
  // Ends the pending wait, if any.
  virtual void cancel() = 0;
};

// The real wait: a steady-clock timer on the awaiting coroutine's executor.
class SteadyIntervalWait final : public IntervalWait {
 public:
  asio::awaitable<void> wait(std::chrono::steady_clock::duration interval) override;
  void cancel() override;

 private:
  std::shared_ptr<asio::steady_timer> timer_;  // of the pending wait
};

}  // namespace pulsebay
