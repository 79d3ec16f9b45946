#include "helper/tool_exit.hpp"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "helper/system_configuration_error.hpp"
#include "platform/pidfd_process.hpp"

namespace pulsebay::helper {

namespace {

// Waits until the child ends or the deadline passes; true when it ended.
bool waitUntil(int pidfd, std::chrono::steady_clock::time_point deadline) {
  pollfd entry{pidfd, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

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

  const bool ended = waitUntil(child->fd(), std::chrono::steady_clock::now() + timeLimit);
  if (!ended) {
    child->signal(SIGKILL);
    pollfd entry{child->fd(), POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
  }
  const auto exit = child->reap();
  if (!ended) return {ToolExit::Kind::timedOut, 0};
  if (!exit) return {ToolExit::Kind::signalled, 0};
  return exit->exited ? ToolExit{ToolExit::Kind::exited, exit->code} : ToolExit{ToolExit::Kind::signalled, exit->code};
}

}  // namespace pulsebay::helper
