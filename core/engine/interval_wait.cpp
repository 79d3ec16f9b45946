#include "engine/interval_wait.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace pulsebay {

asio::awaitable<void> SteadyIntervalWait::wait(std::chrono::steady_clock::duration interval) {
  const auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor);
  timer->expires_after(interval);
  timer_ = timer;
  // A cancelled wait is not an error: the error code is read and dropped.
  co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (timer_ == timer) timer_.reset();
}

void SteadyIntervalWait::cancel() {
  if (timer_) timer_->cancel();
}

}  // namespace pulsebay
