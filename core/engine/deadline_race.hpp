#pragma once
// One socket operation raced against a deadline. The operation is written with
// as_tuple(use_awaitable), like the timer, so an error (a refused connect, say) is an answer that
// wins the race instead of an exception that would leave the timer to win it.

#include <chrono>
#include <memory>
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

// Cancels whatever waits on a socket once a deadline passes: cheaper than racing each wait against
// a timer, for a loop of waits on one socket. A wait cancelled this way ends with operation_aborted;
// a deadline that passes while nothing waits cancels nothing, so a loop checks the clock after each
// wait as well. Ending it (before the socket goes elsewhere) leaves the socket alone for good, even
// when the deadline's handler is already on its way.
template <class Socket>
class CancelAtDeadline {
 public:
  CancelAtDeadline(Socket& socket, std::chrono::steady_clock::time_point deadline)
      : timer_(socket.get_executor(), deadline), live_(std::make_shared<bool>(true)) {
    timer_.async_wait([live = live_, target = &socket](std::error_code expired) {
      if (!expired && *live) target->cancel();
    });
  }
  ~CancelAtDeadline() {
    *live_ = false;
    timer_.cancel();
  }
  CancelAtDeadline(const CancelAtDeadline&) = delete;
  CancelAtDeadline& operator=(const CancelAtDeadline&) = delete;

 private:
  asio::steady_timer timer_;
  std::shared_ptr<bool> live_;
};

// Milliseconds of a steady-clock span, with the fraction.
inline double milliseconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace pulsebay
