#pragma once
// A child process held through a pidfd. Signals go to the process the descriptor names, never to a
// pid number, so a signal sent after the child was reaped fails instead of reaching a stranger that
// reused its pid.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsebay {

class PidfdProcess {
 public:
  // How the child ended: by exiting with `code`, or by the signal `code`.
  struct Exit {
    bool exited = false;
    int code = 0;

    bool operator==(const Exit&) const = default;
  };

  struct Setup {
    // The child's standard output; -1 puts it on the null device.
    int outputFd = 1;
    // Standard input on the null device instead of inherited.
    bool nullInput = false;
    // The child's environment ("NAME=value" entries); absent: this process's own.
    std::optional<std::vector<std::string>> environment;
    // The child gets SIGKILL when the thread that started it ends, also when this whole process
    // dies without cleaning up (a crash, SIGKILL). Start such a child from a thread that lives as
    // long as the child matters.
    bool dieWithParent = false;
    // The child leads a session of its own (a program that outlives this one, such as a browser).
    bool newSession = false;
  };

  // Starts `executable` (a path; no search) with `arguments` (without argv[0], which is the path).
  // Nothing of this process is copied to start it: the child runs in this process's memory until it
  // executes the program, while the calling thread waits. The child's standard error is the null
  // device; it gets no descriptor but its three standard streams, its signal mask is empty and every
  // signal has its default action. Absent when the program can't be started, also when exec fails
  // (the errno is left in `error` when given).
  static std::shared_ptr<PidfdProcess> spawn(const std::string& executable,
                                             const std::vector<std::string>& arguments, const Setup& setup,
                                             int* error = nullptr);
  // The same with standard output on `outputFd`, standard input inherited, this process's environment.
  static std::shared_ptr<PidfdProcess> spawn(const std::string& executable,
                                             const std::vector<std::string>& arguments, int outputFd,
                                             int* error = nullptr) {
    return spawn(executable, arguments, Setup{outputFd, false, std::nullopt, false, false}, error);
  }

  PidfdProcess(const PidfdProcess&) = delete;
  PidfdProcess& operator=(const PidfdProcess&) = delete;
  ~PidfdProcess();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended.
  int fd() const { return fd_; }

  // Sends `signal`; false when the child is already reaped (or the call fails).
  bool signal(int signal) const;
  // The child has ended (it may not be reaped yet).
  bool hasEnded() const;
  // Waits until the child has ended or `deadline` has passed; true when it ended.
  bool waitEnded(std::chrono::steady_clock::time_point deadline) const;
  // Sends SIGKILL and waits until the child has ended (reap() then tells how).
  void kill() const;
  // Reaps the ended child and tells how it ended. Absent while it still runs, and while a tracer
  // (strace -f, a debugger) that was told of its end first has not collected it yet; absent too when
  // it can't be reaped any more (already reaped), which sets `gone` when given.
  std::optional<Exit> reap(bool* gone = nullptr);

 private:
  PidfdProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}

  pid_t pid_;
  int fd_;
};

}  // namespace pulsebay
