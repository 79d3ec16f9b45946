#pragma once
// Blocking work (libcurl transfers, file reads) run on a worker executor, such as a thread pool's,
// and awaited from a coroutine on another executor. The awaiting coroutine resumes exactly once,
// on its own executor, with the work's result.
//
// Pass the work as a named object (`auto work = [...] {...}; co_await onWorker(ex, std::move(work));`):
// g++ 12 destroys a lambda temporary inside a co_await expression twice.

#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace pulsebay {

template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> onWorker(asio::any_io_executor worker, Work work) {
  using Result = std::invoke_result_t<Work&>;
  auto task = [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); };
  Result result = co_await asio::co_spawn(worker, std::move(task), asio::use_awaitable);
  co_return result;
}

}  // namespace pulsebay
