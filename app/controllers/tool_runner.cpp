/*
 * Finds the tools' executables and wraps the one-shot runner. bundledToolPath takes the program's
 * own path and PATH, findTool tries the candidates in order and stops at the first runnable one,
 * and ProblemLines is told whether the tool is present or missing. A tool not found becomes an
 * empty path, which the runner answers with absent output without starting a process.
 */
#include "controllers/tool_runner.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/bounded_file.hpp"
#include "platform/problem_lines.hpp"
#include "tools/one_shot_tool.hpp"

namespace pulsebay::app {

namespace {

// The regular-file check keeps out directories, whose execute permission only means they can be
// entered. With the error_code overload a missing path gives false instead of throwing.
bool isRunnable(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// The path the build wrote for `name` in `folder`'s build-tree file, if there is one.
std::optional<std::filesystem::path> builtTool(const std::filesystem::path& folder, std::string_view name) {
  const auto text = BoundedFile::readOrNone(folder / buildTreeToolsFile, 4096);
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The name must be followed directly by '=': for pulsebay-nettop, "pulsebay-nettop=/b/t" gives
    // /b/t, while "pulsebay-nettop2=/b/t" is passed over. The size comparison comes first because
    // it keeps the index in range.
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '=') {
      const std::filesystem::path path(line.substr(name.size() + 1));
      if (path.is_absolute()) return path;
    }
  }
  return std::nullopt;
}

struct ToolFacts {
  std::string_view name;
  std::string_view purpose;
  ProblemLines::Facility facility;
};

ToolFacts facts(BundledTool tool) {
  switch (tool) {
    case BundledTool::nettop:
      return {"pulsebay-nettop", "per-app traffic can't be shown", ProblemLines::Facility::nettop};
    case BundledTool::netquality:
      return {"pulsebay-netquality", "the speed test can't run", ProblemLines::Facility::netquality};
  }
  return {};
}

}  // namespace

ToolRunner oneShotToolRunner() {
  return [](std::string executable, std::vector<std::string> arguments,
            std::chrono::steady_clock::duration limit) -> asio::awaitable<std::optional<std::string>> {
    if (executable.empty()) co_return std::nullopt;
    co_return co_await OneShotTool::run(std::move(executable), std::move(arguments), limit);
  };
}

ToolSearch findTool(std::string_view name, const std::filesystem::path& program, std::string_view searchPath) {
  ToolSearch search;
  const auto look = [&](const std::filesystem::path& candidate) {
    // Noted before the check, so that a failed search can name the folders it tried.
    search.places.push_back(candidate.parent_path());
    if (isRunnable(candidate)) search.found = candidate;
    return search.found.has_value();
  };
  if (!program.empty()) {
    const auto folder = program.parent_path();
    if (look(folder / name)) return search;
    if (const auto built = builtTool(folder, name); built && look(*built)) return search;
  }
  while (!searchPath.empty()) {
    const auto colon = searchPath.find(':');
    const std::filesystem::path directory(searchPath.substr(0, colon));
    searchPath = colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
    // Empty and relative entries would depend on the current directory, so they are skipped:
    // "/usr/bin::bin:/bin" looks in /usr/bin and /bin only.
    if (directory.is_absolute() && look(directory / name)) return search;
  }
  return search;
}

std::string bundledToolPath(BundledTool tool) {
  const auto known = facts(tool);
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) program.clear();
  const char* path = std::getenv("PATH");
  // getenv gives null for an unset PATH, and a string_view must not be built from null.
  const auto search = findTool(known.name, program, path != nullptr ? path : "");
  if (search.found) {
    ProblemLines::present(known.facility);
    return search.found->string();
  }
  std::string places;
  for (std::size_t i = 0; i < search.places.size(); ++i) {
    // Two places read "a or b", three read "a, b or c".
    if (i > 0) places += i + 1 == search.places.size() ? " or " : ", ";
    places += search.places[i].string();
  }
  if (places.empty()) places = "no folder (the program's own place and PATH are unknown)";
  ProblemLines::missing(known.facility, std::string(known.name) + " wasn't found in " + places + ", so " +
                                            std::string(known.purpose) + ".");
  return std::string();
}

}  // namespace pulsebay::app
