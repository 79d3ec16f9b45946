#pragma once
// A tool runner for controller tests: records each call, answers with a set output, and can hold a
// run open until the test releases it.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "controllers/tool_runner.hpp"

namespace pulsebay::app::testing {

class FakeToolRunner {
 public:
  struct Call {
    std::string executable;
    std::vector<std::string> arguments;
    std::chrono::steady_clock::duration limit{};
  };

  // Everything that happened, in order ("tool" for a run, other entries added by the test).
  std::vector<std::string> events;
  std::vector<Call> calls;
  // The output of each run: the first of `outputs`, else `output`.
  std::optional<std::string> output;
  std::deque<std::optional<std::string>> outputs;
  // When set, the output of a run is this function's answer to its call.
  std::function<std::optional<std::string>(const Call&)> answer;
  bool hold = false;   // runs wait for release()
  int finished = 0;    // runs that have answered

  ToolRunner runner() {
    return [this](std::string executable, std::vector<std::string> arguments,
                  std::chrono::steady_clock::duration limit) -> asio::awaitable<std::optional<std::string>> {
      events.push_back("tool");
      calls.push_back({executable, arguments, limit});
      std::optional<std::string> answer = output;
      if (!outputs.empty()) {
        answer = outputs.front();
        outputs.pop_front();
      }
      if (this->answer) answer = this->answer(calls.back());
      if (hold) {
        auto gate = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                         std::chrono::steady_clock::time_point::max());
        gates_.push_back(gate);
        co_await gate->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      }
      ++finished;
      co_return answer;
    };
  }

  // Lets every held run answer.
  void release() {
    for (const auto& gate : gates_) gate->cancel();
    gates_.clear();
  }

 private:
  std::vector<std::shared_ptr<asio::steady_timer>> gates_;
};

}  // namespace pulsebay::app::testing
