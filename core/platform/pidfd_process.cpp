#include "platform/pidfd_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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

// Everything the child needs, built before the fork: between fork and exec only async-signal-safe
// calls are made (this process has other threads, whose locks the child's copy may hold).
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  bool nullInput = false;
  int outputFd = STDOUT_FILENO;  // -1: the null device
  bool dieWithParent = false;
  pid_t parent = 0;
  int errorFd = -1;  // the exec error goes here; closed on exec
};

// Opens the null device on `target`.
bool openNullOn(int target, int flags) {
  const int fd = open("/dev/null", flags);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = dup2(fd, target) == target;
  close(fd);
  return moved;
}

[[noreturn]] void failChild(int errorFd) {
  const int code = errno;
  [[maybe_unused]] const auto written = write(errorFd, &code, sizeof code);
  _exit(127);
}

// Runs in the forked child. It starts with an empty signal mask and default dispositions: a parent
// that blocks or ignores signals must not pass that on, since the child has to die on SIGTERM.
[[noreturn]] void execChild(const ChildPlan& plan) {
  if (plan.dieWithParent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(plan.errorFd);
    // The parent may have died before the signal was armed: then nobody waits for this child.
    if (getppid() != plan.parent) _exit(127);
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) sigaction(number, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (plan.nullInput && !openNullOn(STDIN_FILENO, O_RDONLY)) failChild(plan.errorFd);
  if (plan.outputFd < 0) {
    if (!openNullOn(STDOUT_FILENO, O_WRONLY)) failChild(plan.errorFd);
  } else if (plan.outputFd != STDOUT_FILENO) {
    // dup2 clears close-on-exec on the child's copy only; every descriptor of ours stays behind.
    if (dup2(plan.outputFd, STDOUT_FILENO) != STDOUT_FILENO) failChild(plan.errorFd);
  }
  if (!openNullOn(STDERR_FILENO, O_WRONLY)) failChild(plan.errorFd);
  execve(plan.path, plan.argv, plan.envp);
  failChild(plan.errorFd);
}

}  // namespace

std::shared_ptr<PidfdProcess> PidfdProcess::spawn(const std::string& executable,
                                                  const std::vector<std::string>& arguments, const Setup& streams,
                                                  int* error) {
  const auto fail = [error](int code) -> std::shared_ptr<PidfdProcess> {
    if (error != nullptr) *error = code;
    return nullptr;
  };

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

  std::array<int, 2> errorPipe{-1, -1};
  if (pipe2(errorPipe.data(), O_CLOEXEC) != 0) return fail(errno);
  ChildPlan plan;
  plan.path = executable.c_str();
  plan.argv = argv.data();
  plan.envp = streams.environment ? environment.data() : environ;
  plan.nullInput = streams.nullInput;
  plan.outputFd = streams.outputFd;
  plan.dieWithParent = streams.dieWithParent;
  plan.parent = getpid();
  plan.errorFd = errorPipe[1];

  // No signal handler of ours may run in the child before it has reset them.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) execChild(plan);
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    return fail(forkError);
  }

  // The pipe closes on a successful exec; otherwise the child wrote why it could not run.
  int childError = 0;
  ssize_t got = 0;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got > 0) {
    waitpid(pid, nullptr, 0);
    return fail(childError != 0 ? childError : ECHILD);
  }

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
