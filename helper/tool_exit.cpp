/*
 * Starts a tool, waits until it ends or the time limit passes, and turns the outcome into a
 * ToolExit; a failed start throws instead.
 */
#include "helper/tool_exit.hpp"

#include <cstring>

#include "helper/system_configuration_error.hpp"
#include "platform/pidfd_process.hpp"

namespace pulsebay::helper {

std::string commandText(const std::string& path, const std::vector<std::string>& arguments) {
  std::string text = path;
  for (const auto& argument : arguments) text.append(" ").append(argument);
  return text;
}

ToolExit runTool(const std::string& path, const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeLimit) {
  // No standard streams and an empty environment: nothing of the caller's reaches the tool.
  int error = 0;
  auto child = PidfdProcess::spawn(path, arguments, PidfdProcess::Setup{-1, true, std::vector<std::string>{}}, &error);
  if (!child) throw SystemConfigurationError(commandText(path, arguments), std::strerror(error));

  const bool ended = child->waitEnded(std::chrono::steady_clock::now() + timeLimit);
  // The kill comes before reap(), so a tool past its limit is told to end before its exit is
  // collected.
  if (!ended) child->kill();
  const auto exit = child->reap();
  // Tested before `exit`, or the kill above could be reported as an ordinary signal.
  if (!ended) return {ToolExit::Kind::timedOut, 0};
  if (!exit) return {ToolExit::Kind::signalled, 0};
  return exit->exited ? ToolExit{ToolExit::Kind::exited, exit->code} : ToolExit{ToolExit::Kind::signalled, exit->code};
}

}  // namespace pulsebay::helper
