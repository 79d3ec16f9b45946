#include "platform/pidfd_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;
extern "C" int __clone(int (*function)(void*), void* stack, int flags, void* argument, ...);

// waitid's id type for a pidfd (Linux 5.4); glibc 2.36 doesn't name it yet.
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace pulsebay {

namespace {

// The child is made with clone(CLONE_VM | CLONE_VFORK | CLONE_PIDFD): it runs in this process's
// memory, on a small stack of its own, while the thread that starts it waits until it has called
// execve or exited. Nothing of this process is copied (a fork would make all of its memory
// copy-on-write and fault it back page by page afterwards), and the pidfd comes with the child.
//
// Sharing the memory binds the child's code: until execve it makes raw system calls only (no libc
// function that takes a lock, allocates or keeps state, none a sanitizer wraps), writes nothing but
// `error` below, and runs with every signal blocked until their dispositions are reset, so no handler
// of ours ever runs in it.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  bool nullInput = false;
  int outputFd = STDOUT_FILENO;  // -1: the null device
  bool dieWithParent = false;
  bool newSession = false;
  pid_t parent = 0;
  int error = 0;  // the errno of the step that failed; written by the child only
};

// The kernel's struct sigaction (x86-64 and the generic layout of arm64 and others).
struct KernelSigaction {
  void (*handler)(int) = SIG_DFL;
  unsigned long flags = 0;
  void (*restorer)() = nullptr;
  unsigned long mask = 0;
};

constexpr int kernelSignals = 64;
constexpr std::size_t childStackSize = 32 * 1024;

#define PULSEBAY_CHILD_CODE __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

[[noreturn]] PULSEBAY_CHILD_CODE void failChild(ChildPlan& plan) {
  plan.error = errno != 0 ? errno : ECHILD;
  for (;;) syscall(SYS_exit_group, 127);
}

// Opens the null device on `target`.
PULSEBAY_CHILD_CODE bool openNullOn(int target, int flags) {
  const auto fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", flags));
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = syscall(SYS_dup3, fd, target, 0) == target;
  syscall(SYS_close, fd);
  return moved;
}

// The child's whole life before execve. It starts with an empty signal mask and default dispositions:
// a parent that blocks or ignores signals must not pass that on, since the child has to die on SIGTERM.
PULSEBAY_CHILD_CODE int childMain(void* argument) {
  ChildPlan& plan = *static_cast<ChildPlan*>(argument);
  if (plan.dieWithParent) {
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) failChild(plan);
    // The parent may have died before the signal was armed: then nobody waits for this child.
    if (syscall(SYS_getppid) != plan.parent) {
      errno = ESRCH;
      failChild(plan);
    }
  }
  if (plan.newSession && syscall(SYS_setsid) < 0) failChild(plan);
  const KernelSigaction defaults;
  for (int number = 1; number <= kernelSignals; ++number) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    syscall(SYS_rt_sigaction, number, &defaults, nullptr, sizeof defaults.mask);
  }
  const unsigned long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

  // Only the three standard streams pass on, whether or not a descriptor was opened close-on-exec.
  // (Kernels before 5.11 lack the flag; there the close-on-exec flags alone decide.)
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (plan.nullInput && !openNullOn(STDIN_FILENO, O_RDONLY)) failChild(plan);
  if (plan.outputFd < 0) {
    if (!openNullOn(STDOUT_FILENO, O_WRONLY)) failChild(plan);
  } else if (plan.outputFd != STDOUT_FILENO) {
    // dup3 gives the child's standard output without close-on-exec; the original closes on exec.
    if (syscall(SYS_dup3, plan.outputFd, STDOUT_FILENO, 0) != STDOUT_FILENO) failChild(plan);
  }
  if (!openNullOn(STDERR_FILENO, O_WRONLY)) failChild(plan);
  syscall(SYS_execve, plan.path, plan.argv, plan.envp);
  failChild(plan);
}

}  // namespace

std::shared_ptr<PidfdProcess> PidfdProcess::spawn(const std::string& executable,
                                                  const std::vector<std::string>& arguments, const Setup& setup,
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
  if (setup.environment) {
    environment.reserve(setup.environment->size() + 1);
    for (const auto& entry : *setup.environment) environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
  }

  ChildPlan plan;
  plan.path = executable.c_str();
  plan.argv = argv.data();
  plan.envp = setup.environment ? environment.data() : environ;
  plan.nullInput = setup.nullInput;
  plan.outputFd = setup.outputFd;
  plan.dieWithParent = setup.dieWithParent;
  plan.newSession = setup.newSession;
  plan.parent = getpid();

  // The child's stack lies in this frame: this thread waits until the child has left it.
  alignas(64) std::array<char, childStackSize> stack;
  int pidfd = -1;
  // No signal handler of ours may run in the child before it has reset them.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // glibc's own name for clone(): a thread sanitizer wraps clone() as if it were a fork, which a
  // child sharing this memory must not go through.
  const pid_t pid = __clone(childMain, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD,
                            &plan, &pidfd);
  const int cloneError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fail(cloneError);
  if (plan.error != 0) {
    // It exited without running the program; reap it.
    siginfo_t info{};
    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED);
    close(pidfd);
    return fail(plan.error);
  }
  return std::shared_ptr<PidfdProcess>(new PidfdProcess(pid, pidfd));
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

std::optional<PidfdProcess::Exit> PidfdProcess::reap(bool* gone) {
  siginfo_t info{};
  if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) != 0) {
    if (gone != nullptr) *gone = errno != EINTR;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running, or held by a tracer
  if (info.si_code == CLD_EXITED) return Exit{true, info.si_status};
  return Exit{false, info.si_status};
}

}  // namespace pulsebay
