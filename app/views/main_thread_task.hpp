#pragma once
// Starts a controller's coroutine from a click: it runs on the main thread once the event loop
// gets there, and not at all when the controller is gone by then. The click returns at once.

#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <QPointer>

#include "controllers/main_thread_executor.hpp"

namespace pulsebay::app {

// `work(controller)` returns the controller's awaitable; its result is not used here.
template <class Controller, class Work>
void startOnMainThread(Controller& controller, Work work) {
  QPointer<Controller> guard(&controller);
  asio::co_spawn(
      mainThreadExecutor(),
      [guard, work = std::move(work)]() mutable -> asio::awaitable<void> {
        if (!guard) co_return;
        co_await work(*guard);
      },
      asio::detached);
}

}  // namespace pulsebay::app
