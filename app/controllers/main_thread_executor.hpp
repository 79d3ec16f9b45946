#pragma once
// An Asio executor whose work runs on the Qt main thread: each piece of work is posted to the
// application object with a queued call and runs from the Qt event loop. Coroutines spawned on it,
// and every operation they await, resume on the main thread, so the controllers' coroutines touch
// their QObjects safely.
//
// Timers and sockets work with it too: their waiting is done by Asio's own reactor thread, and only
// the completions come back through the event loop. Work posted before a QCoreApplication exists,
// or after it is gone, is destroyed without running.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <QCoreApplication>
#include <QMetaObject>

namespace pulsebay::app {

class MainThreadExecutor {
 public:
  MainThreadExecutor() noexcept = default;

  // Queues `work` to run on the Qt main thread; never runs it inline, also not from that thread.
  template <class Work>
  void execute(Work&& work) const {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(application, Runner<std::decay_t<Work>>{std::forward<Work>(work)},
                              Qt::QueuedConnection);
  }

  // The execution context that Asio's services (timers, sockets) attach to; one per process.
  asio::execution_context& query(asio::execution::context_t) const noexcept;
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  MainThreadExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  friend bool operator==(const MainThreadExecutor&, const MainThreadExecutor&) noexcept { return true; }
  friend bool operator!=(const MainThreadExecutor&, const MainThreadExecutor&) noexcept { return false; }

 private:
  // Qt copies the functor it is given; Asio's handlers are move-only, so they travel in a
  // shared holder and run at most once.
  template <class Work>
  struct Runner {
    explicit Runner(Work work) : held(std::make_shared<std::optional<Work>>(std::move(work))) {}
    void operator()() const {
      if (!held->has_value()) return;
      Work work = std::move(**held);
      held->reset();
      std::move(work)();
    }
    std::shared_ptr<std::optional<Work>> held;
  };
};

// The main thread's executor, as the core's coroutines take it.
asio::any_io_executor mainThreadExecutor();

// True when called on the Qt main thread.
bool onMainThread();

}  // namespace pulsebay::app
