#pragma once
// Runs a coroutine on the main-thread executor and spins the Qt loop until it completes, as the
// application would. A coroutine that doesn't complete within the limit fails the test (and a
// default value is returned).

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <QTest>

#include <gtest/gtest.h>

#include "controllers/main_thread_executor.hpp"

namespace pulsebay::app::testing {

template <class T>
T runOnMain(asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<std::optional<T>>();
  asio::co_spawn(mainThreadExecutor(), std::move(task), [done](std::exception_ptr error, T value) {
    if (error) std::rethrow_exception(error);
    *done = std::move(value);
  });
  if (!QTest::qWaitFor([&] { return done->has_value(); }, static_cast<int>(limit.count()))) {
    ADD_FAILURE() << "the coroutine didn't complete in time";
    return T{};
  }
  return std::move(**done);
}

inline void runOnMain(asio::awaitable<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(mainThreadExecutor(), std::move(task), [done](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    *done = true;
  });
  if (!QTest::qWaitFor([&] { return *done; }, static_cast<int>(limit.count()))) {
    ADD_FAILURE() << "the coroutine didn't complete in time";
  }
}

}  // namespace pulsebay::app::testing
