#pragma once
// Runs a system tool once and collects its standard output, within a time limit.
//
// The child is started and watched on a thread of its own run and signalled through its pidfd. It
// gets SIGKILL from the kernel when that thread ends, so it never outlives this process, even after
// a crash. A run that reaches its time limit, or whose awaiting operation is cancelled, sends
// SIGTERM, and SIGKILL one second later if the child is still there. Output is kept up to 16 MiB; a
// child that prints more is stopped. Every failure (no such program, a non-zero exit, death by a
// signal, a stop by the time limit or by cancellation, too much output) gives an absent result,
// never an error.
// Children still running are kept in a process-wide registry so that `terminateAll` can stop them
// when the application quits.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

namespace pulsebay::OneShotTool {

using Result = std::optional<std::string>;
using Duration = std::chrono::steady_clock::duration;
using LaunchCallback = std::function<void(pid_t)>;

namespace detail {

class Run;

// A run that will report its result to `finish`, exactly once.
std::shared_ptr<Run> makeRun(std::function<void(Result)> finish);

// Launches the tool and watches it on a thread of the run's own, which calls `finish` (and
// `onLaunch`, with the pid, once the child runs); when no thread could be started, `finish` is
// called here.
void launch(const std::shared_ptr<Run>& run, const std::string& executable,
            const std::vector<std::string>& arguments, Duration timeout, const LaunchCallback& onLaunch);

// The stop action: SIGTERM to a launched child, SIGKILL one second later if it still runs; asked
// before the launch, it is carried out right after it. Thread-safe; the result still comes through
// `finish`.
void stop(const std::shared_ptr<Run>& run);

}  // namespace detail

// Runs `executable` with `arguments` and completes with its standard output decoded as UTF-8 (invalid
// bytes become U+FFFD) when it exits with status 0, absent otherwise. Emitting a cancellation on the
// completion handler's slot stops the child; the operation then completes with absent. `onLaunch`
// (may be empty) is called with the child's pid once it is started, on the run's own thread.
// Completion signature: void(std::optional<std::string>), delivered through the handler's executor.
template <class CompletionToken>
auto asyncRun(std::string executable, std::vector<std::string> arguments, Duration timeout,
              LaunchCallback onLaunch, CompletionToken&& token) {
  return asio::async_initiate<CompletionToken, void(Result)>(
      [](auto handler, std::string executable, std::vector<std::string> arguments, Duration timeout,
         LaunchCallback onLaunch) {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::prefer(asio::get_associated_executor(handler),
                                     asio::execution::outstanding_work.tracked);
        using Slot = decltype(slot);
        using Executor = decltype(executor);
        // One owner for the move-only handler, so that the finishing callback can be copied.
        struct Pending {
          Handler handler;
          Slot slot;
          Executor executor;
        };
        auto pending = std::make_shared<Pending>(Pending{std::move(handler), slot, executor});
        auto finish = [pending](Result result) {
          auto target = pending->executor;
          asio::post(target, [pending, result = std::move(result)]() mutable {
            if (pending->slot.is_connected()) pending->slot.clear();
            std::move(pending->handler)(std::move(result));
          });
        };
        auto run = detail::makeRun(std::move(finish));
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<detail::Run>(run)](asio::cancellation_type) {
            if (auto alive = weak.lock()) detail::stop(alive);
          });
        }
        detail::launch(run, executable, arguments, timeout, onLaunch);
      },
      token, std::move(executable), std::move(arguments), timeout, std::move(onLaunch));
}

// The coroutine form. A coroutine that is already cancelled launches nothing and gets absent.
asio::awaitable<Result> run(std::string executable, std::vector<std::string> arguments,
                            Duration timeout, LaunchCallback onLaunch = {});

// Sends SIGTERM to every registered child, waits up to `grace` for all of them to end, then sends
// SIGKILL to those left and waits up to `grace` once more. Blocks the calling thread.
void terminateAll(Duration grace);

// The pids of the children started here that have not ended yet.
std::vector<pid_t> registeredPids();

}  // namespace pulsebay::OneShotTool
