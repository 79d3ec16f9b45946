#include "helper/tool_exit.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "helper/system_configuration_error.hpp"
#include "platform/spawn_setup.hpp"

namespace pulsebay::helper {

namespace {

ToolExit exitOf(int status) {
  if (WIFEXITED(status)) return {ToolExit::Kind::exited, WEXITSTATUS(status)};
  return {ToolExit::Kind::signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string commandText(const std::string& path, const std::vector<std::string>& arguments) {
  std::string text = path;
  for (const auto& argument : arguments) text.append(" ").append(argument);
  return text;
}

ToolExit runTool(const std::string& path, const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeLimit) {
  SpawnSetup setup;
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  char* environment[] = {nullptr};

  pid_t pid = 0;
  if (const int error = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
      error != 0) {
    throw SystemConfigurationError(commandText(path, arguments), std::strerror(error));
  }

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return exitOf(waitFor(pid));  // no pidfd: wait without a limit
  pollfd entry{pidfd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) {
      ended = true;
      break;
    }
    if (ready < 0 && errno != EINTR) break;
  }
  if (!ended) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  const int status = waitFor(pid);
  ::close(pidfd);
  if (!ended) return {ToolExit::Kind::timedOut, 0};
  return exitOf(status);
}

}  // namespace pulsebay::helper
