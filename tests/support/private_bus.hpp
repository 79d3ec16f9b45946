#pragma once
// A dbus-daemon of the test's own. It listens on an abstract socket and reads its configuration from
// memory, so nothing of it is left on disk; it is stopped at the end, and the kernel stops it when the
// thread that made it ends (the test process aborted by a sanitizer, killed, ...), so no bus outlives
// its test. Make it on the thread that runs the test. Header-only, so that every test program can use it.

#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace pulsebay::test_support {

class PrivateBus {
 public:
  PrivateBus() {
    const char* daemon = "/usr/bin/dbus-daemon";
    if (::access(daemon, X_OK) != 0) return;
    static std::atomic<unsigned> serial{0};
    const std::string name = "pulsebay-test-bus-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const std::string config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:abstract=" + name +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
        "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    // Inherited by the daemon, which reads it through /proc.
    const int configFd = ::memfd_create("pulsebay-test-bus.conf", 0);
    if (configFd < 0) return;
    if (::write(configFd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) {
      ::close(configFd);
      return;
    }
    const std::string configArgument = "--config-file=/proc/self/fd/" + std::to_string(configFd);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(126);  // the test ended before the line above ran
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(daemon, daemon, configArgument.c_str(), "--nofork", "--nopidfile", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(configFd);
    if (pid_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (listening(name)) {
        address_ = "unix:abstract=" + name;
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon couldn't be started (the test then skips).
  const std::string& address() const { return address_; }
  bool ready() const { return !address_.empty(); }
  pid_t pid() const { return pid_; }

 private:
  static bool listening(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    ::close(fd);
    return connected;
  }

  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace pulsebay::test_support
