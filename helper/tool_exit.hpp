#pragma once
// Runs a system tool by its absolute path with an empty environment, no standard streams (all on
// the null device) and a time limit, and tells how it ended.

#include <chrono>
#include <string>
#include <vector>

namespace pulsebay::helper {

struct ToolExit {
  enum class Kind { exited, signalled, timedOut };
  Kind kind = Kind::exited;
  int code = 0;  // the exit status, or the signal

  bool operator==(const ToolExit&) const = default;
};

// Throws SystemConfigurationError (step: the command line) when the tool can't be started. A tool
// still running at the time limit is killed and reported as timed out.
ToolExit runTool(const std::string& path, const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeLimit);

// The command line as a step text: the path and the arguments, joined by blanks.
std::string commandText(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace pulsebay::helper
