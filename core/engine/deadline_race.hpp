#pragma once
// One socket operation raced against a deadline. The operation is written with
// as_tuple(use_awaitable), like the timer, so an error (a refused connect, say) is an answer that
// wins the race instead of an exception that would leave the timer to win it.

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace pulsebay {

inline constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The operation's result tuple, or absent when the deadline came first (the operation is then
// cancelled and has finished before this returns).
template <class Result>
asio::awaitable<std::optional<Result>> untilDeadline(asio::awaitable<Result> operation,
                                                     std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto outcome = co_await (std::move(operation) || timer.async_wait(asTuple));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return std::nullopt;
}

// Milliseconds of a steady-clock span, with the fraction.
inline double milliseconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace pulsebay
