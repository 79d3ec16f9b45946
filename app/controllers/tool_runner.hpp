#pragma once
// How the controllers run the tools installed beside the application (pulsebay-netquality,
// pulsebay-nettop): once, through the one-shot runner, with a time limit. Tests give their own runner.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

namespace pulsebay::app {

// Runs `executable` with `arguments` within `limit`; its standard output when it exited with status
// 0, absent on every failure.
using ToolRunner = std::function<asio::awaitable<std::optional<std::string>>(
    std::string executable, std::vector<std::string> arguments, std::chrono::steady_clock::duration limit)>;

// The one-shot runner (its children are stopped at quit and die with the application).
ToolRunner oneShotToolRunner();

// Where a tool of ours is: next to the running program first, then in the directories of PATH (only
// absolute ones); the bare name when it is nowhere, which then fails to start.
std::string bundledToolPath(std::string_view name);

}  // namespace pulsebay::app
