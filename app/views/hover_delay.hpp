#pragma once
// The wait between the pointer resting on a hop row and its detail opening. The row uses a Qt timer;
// tests give a clock they move by hand.

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace pulsebay::app {

class HoverDelay {
 public:
  virtual ~HoverDelay() = default;
  // Calls `done` once after `delay` unless stopped first; a new start replaces a pending one.
  virtual void start(std::chrono::milliseconds delay, std::function<void()> done) = 0;
  virtual void stop() = 0;
};

// A single-shot timer on the Qt event loop, owned by `owner`.
std::unique_ptr<HoverDelay> timerHoverDelay(QObject* owner);

}  // namespace pulsebay::app
