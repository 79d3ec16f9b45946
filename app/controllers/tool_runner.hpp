#pragma once
// How the controllers run the tools installed beside the application (pulsebay-netquality,
// pulsebay-nettop): once, through the one-shot runner, with a time limit. Tests give their own runner.

#include <chrono>
#include <filesystem>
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

// The one-shot runner (its children are stopped at quit and die with the application). An empty
// executable (a tool that wasn't found) starts nothing and gives absent.
ToolRunner oneShotToolRunner();

// The tools of ours the application runs.
enum class BundledTool { nettop, netquality };

// The file a build writes beside the program it builds, naming the tools built with it ("name=path"
// lines). It is never installed: an installed program finds its tools beside itself or on PATH.
inline constexpr std::string_view buildTreeToolsFile = "build-tree-tools";

// Where a tool was looked for, in order, and where it was found.
struct ToolSearch {
  std::vector<std::filesystem::path> places;
  std::optional<std::filesystem::path> found;
};

// Looks for the tool `name` of the program at `program`: beside it; then, when the program runs
// from the folder it was built in, where its build put the tool (buildTreeToolsFile); then in the
// absolute directories of `searchPath` (a PATH value).
ToolSearch findTool(std::string_view name, const std::filesystem::path& program, std::string_view searchPath);

// The tool's path for this program and its PATH. A tool found nowhere is said once on standard
// error, with the places looked in, and gives an empty path, which starts nothing.
std::string bundledToolPath(BundledTool tool);

}  // namespace pulsebay::app
