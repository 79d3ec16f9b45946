/*
 * Checks that work handed to mainThreadExecutor() runs on the Qt thread. Coroutines, timers and
 * posted functions are queued from this thread or another, and then run while qWaitFor spins the
 * event loop. They record thread ids, which the tests compare afterwards.
 */
#include "controllers/main_thread_executor.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "engine/blocking_work.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;

struct Threads {
  std::thread::id beforeAwait;
  std::thread::id worker;
  std::thread::id afterAwait;
};

TEST(MainThreadExecutor, CoroutineResumesOnTheQtThreadAfterWorkOnAnotherThread) {
  asio::thread_pool pool(1);
  std::optional<Threads> seen;
  // The captures live in the lambda object, not in the coroutine, so task must stay in scope until
  // the coroutine has ended.
  auto task = [&]() -> asio::awaitable<Threads> {
    Threads threads;
    threads.beforeAwait = std::this_thread::get_id();
    auto work = [] { return std::this_thread::get_id(); };
    threads.worker = co_await onWorker(pool.get_executor(), std::move(work));
    threads.afterAwait = std::this_thread::get_id();
    co_return threads;
  };
  // After an exception the handler gets a default Threads, whose ids match no running thread, so
  // the checks on the Qt thread would fail.
  asio::co_spawn(mainThreadExecutor(), task(), [&](std::exception_ptr, Threads threads) { seen = threads; });

  EXPECT_FALSE(seen) << "work is queued, never run inline";
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 5000));
  const auto qtThread = std::this_thread::get_id();
  EXPECT_EQ(seen->beforeAwait, qtThread);
  EXPECT_NE(seen->worker, qtThread);
  EXPECT_EQ(seen->afterAwait, qtThread);
}

TEST(MainThreadExecutor, TimersCompleteOnTheQtThread) {
  std::optional<std::thread::id> resumedOn;
  std::optional<bool> onMain;
  auto task = [&]() -> asio::awaitable<void> {
    // Built on the coroutine's own executor, so the timer's completion comes back through the Qt
    // loop.
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    // as_tuple returns the error as a value; without it a failed wait would throw.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    resumedOn = std::this_thread::get_id();
    onMain = onMainThread();
  };
  asio::co_spawn(mainThreadExecutor(), task(), [](std::exception_ptr) {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return resumedOn.has_value(); }, 5000));
  EXPECT_EQ(*resumedOn, std::this_thread::get_id());
  EXPECT_TRUE(*onMain);
}

TEST(MainThreadExecutor, WorkPostedFromAnotherThreadRunsInOrderOnTheQtThread) {
  std::vector<int> order;
  std::vector<bool> onMain;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      asio::post(mainThreadExecutor(), [&order, &onMain, i] {
        order.push_back(i);
        onMain.push_back(onMainThread());
      });
    }
  });
  // Joining first means that all three functions are queued before the loop runs any, so the order
  // seen is the queue's own.
  poster.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
  // Starts as true so that the false below has to come from onMainThread().
  bool otherThreadIsMain = true;
  std::thread([&] { otherThreadIsMain = onMainThread(); }).join();
  EXPECT_FALSE(otherThreadIsMain);
}

}  // namespace
}  // namespace pulsebay::app
