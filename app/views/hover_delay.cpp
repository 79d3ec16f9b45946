/*
 * Runs a stored callback from a single-shot timer on the Qt event loop; start() replaces both the
 * callback and the deadline, while stop() only halts the timer.
 */
#include "views/hover_delay.hpp"

#include <QTimer>

namespace pulsebay::app {

namespace {

class TimerHoverDelay : public HoverDelay {
 public:
  explicit TimerHoverDelay(QObject* owner) : timer_(new QTimer(owner)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // The lambda uses this object, but the timer belongs to `owner`, so stop() must come before
    // this object is destroyed.
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      if (done_) done_();
    });
  }

  void start(std::chrono::milliseconds delay, std::function<void()> done) override {
    done_ = std::move(done);
    timer_->start(delay);
  }

  void stop() override { timer_->stop(); }

 private:
  QTimer* timer_;  // owned by the row
  std::function<void()> done_;
};

}  // namespace

std::unique_ptr<HoverDelay> timerHoverDelay(QObject* owner) { return std::make_unique<TimerHoverDelay>(owner); }

}  // namespace pulsebay::app
