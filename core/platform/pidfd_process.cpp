#include "platform/pidfd_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

// waitid's id type for a pidfd (Linux 5.4); glibc 2.36 doesn't name it yet.
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pulsebay {

namespace {

// posix_spawn's attribute and file-action records, destroyed on every path. A child starts with an
// empty signal mask and default dispositions: a parent that blocks or ignores signals must not pass
// that on, since the child has to die on SIGTERM.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;

  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::shared_ptr<PidfdProcess> PidfdProcess::spawn(const std::string& executable,
                                                  const std::vector<std::string>& arguments, const Setup& streams,
                                                  int* error) {
  const auto fail = [error](int code) -> std::shared_ptr<PidfdProcess> {
    if (error != nullptr) *error = code;
    return nullptr;
  };

  SpawnSetup setup;
  // dup2 clears close-on-exec on the child's copy only; every descriptor of ours stays behind.
  if (streams.nullInput) posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (streams.outputFd < 0) {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (streams.outputFd != STDOUT_FILENO) {
    posix_spawn_file_actions_adddup2(&setup.actions, streams.outputFd, STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> environment;
  if (streams.environment) {
    environment.reserve(streams.environment->size() + 1);
    for (const auto& entry : *streams.environment) environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
  }

  pid_t pid = 0;
  const int result = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes,
                                 argv.data(), streams.environment ? environment.data() : environ);
  if (result != 0) return fail(result);

  // The child is ours and not yet waited for, so its pid can't have been reused here.
  const int fd = pidfd_open(pid, 0);
  if (fd < 0) {
    const int code = errno;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return fail(code);
  }
  return std::shared_ptr<PidfdProcess>(new PidfdProcess(pid, fd));
}

PidfdProcess::~PidfdProcess() {
  reap();  // leaves no zombie behind when the child has ended
  close(fd_);
}

bool PidfdProcess::signal(int signal) const { return pidfd_send_signal(fd_, signal, nullptr, 0) == 0; }

bool PidfdProcess::hasEnded() const {
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

bool PidfdProcess::waitEnded(std::chrono::steady_clock::time_point deadline) const {
  pollfd entry{fd_, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return hasEnded();
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

void PidfdProcess::kill() const {
  signal(SIGKILL);
  pollfd entry{fd_, POLLIN, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

std::optional<PidfdProcess::Exit> PidfdProcess::reap() {
  siginfo_t info{};
  if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) != 0) {
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  if (info.si_code == CLD_EXITED) return Exit{true, info.si_status};
  return Exit{false, info.si_status};
}

}  // namespace pulsebay
