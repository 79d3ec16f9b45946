#include "controllers/tool_runner.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/one_shot_tool.hpp"

namespace pulsebay::app {

namespace {

bool isRunnable(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

ToolRunner oneShotToolRunner() {
  return [](std::string executable, std::vector<std::string> arguments,
            std::chrono::steady_clock::duration limit) -> asio::awaitable<std::optional<std::string>> {
    co_return co_await OneShotTool::run(std::move(executable), std::move(arguments), limit);
  };
}

std::string bundledToolPath(std::string_view name) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = self.parent_path() / name;
    if (isRunnable(beside)) return beside.string();
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::filesystem::path directory(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (!directory.is_absolute()) continue;
      if (isRunnable(directory / name)) return (directory / name).string();
    }
  }
  return std::string(name);
}

}  // namespace pulsebay::app
