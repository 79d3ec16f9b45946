#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <asio/io_context.hpp>

#include <thread>

#include "helper/helper_test_support.hpp"
#include "helper/resolv_conf_backend.hpp"
#include "platform/helper_socket_server.hpp"

namespace pulsebay::helper {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

// The built pulsebay-helper, running until the test ends.
struct HelperProcess {
  // With `listenFd`, the socket is handed over as systemd does: as fd 3 with LISTEN_FDS and LISTEN_PID.
  // With `maxFiles`, the helper runs with that many descriptors at most.
  HelperProcess(std::vector<std::string> arguments, int listenFd = -1, rlim_t maxFiles = 0) {
    pid = ::fork();
    if (pid != 0) return;
    if (maxFiles > 0) {
      const rlimit limit{maxFiles, maxFiles};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    if (listenFd >= 0) {
      if (::dup2(listenFd, 3) != 3) ::_exit(126);
      const std::string pidText = std::to_string(::getpid());
      ::setenv("LISTEN_FDS", "1", 1);
      ::setenv("LISTEN_PID", pidText.c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(PULSEBAY_HELPER_PROGRAM)};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(PULSEBAY_HELPER_PROGRAM, argv.data());
    ::_exit(127);
  }
  ~HelperProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Still running (not exited).
  bool running() {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }
  // The CPU time it has used so far, user and system, in clock ticks.
  long cpuTicks() const {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string_view rest(text);
    rest.remove_prefix(std::min(rest.size(), rest.rfind(')') + 2));
    long ticks = 0;
    // Fields 14 and 15 (utime, stime), counted from field 3 that follows the command name.
    for (int field = 3; field <= 15 && !rest.empty(); ++field) {
      const auto end = std::min(rest.find(' '), rest.size());
      if (field >= 14) {
        long value = 0;
        std::from_chars(rest.data(), rest.data() + end, value);
        ticks += value;
      }
      rest.remove_prefix(std::min(rest.size(), end + 1));
    }
    return ticks;
  }
  pid_t pid = -1;
};

// Connections that stay open, doing nothing, until they are closed.
struct IdleConnections {
  IdleConnections(const std::string& socketPath, int count) {
    for (int i = 0; i < count; ++i) fds.push_back(testing::connectTo(socketPath));
  }
  ~IdleConnections() { close(); }
  void close() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
    fds.clear();
  }
  std::vector<int> fds;
};

void sendRaw(const std::string& socketPath, const std::string& bytes) {
  const int fd = testing::connectTo(socketPath);
  ASSERT_GE(fd, 0);
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char buffer[16];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

TEST(HelperProgram, AnswersVersionOnASocketPathAndOutlivesBadClients) {
  ScratchDir dir;
  const std::string socketPath = (dir.path() / "helper.sock").string();
  HelperProcess helper({"--socket", socketPath});
  ASSERT_TRUE(testing::waitForSocket(socketPath, 5s));
  EXPECT_EQ(testing::ask(socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));

  sendRaw(socketPath, std::string("\x00\x00\x10\x01", 4));                          // over 4096 bytes
  sendRaw(socketPath, std::string("\x00\x00\x00\x03", 4) + "{{{");                   // not JSON
  const std::string unknown = R"({"id":2,"call":"reboot"})";
  sendRaw(socketPath, *HelperWire::frame(unknown));                                  // no such call
  const int leaving = testing::connectTo(socketPath);                                // leaves mid-frame
  ::send(leaving, "\x00\x00", 2, MSG_NOSIGNAL);
  ::close(leaving);

  EXPECT_EQ(testing::ask(socketPath, {3, HelperCallKind::version, {}}), (HelperReply{3, "1"}));
  EXPECT_TRUE(helper.running());
}

// A socket listening at `path`, as systemd holds it before it starts the helper.
int listeningSocket(const std::string& path) {
  asio::io_context io;
  auto acceptor = HelperSocketServer::bind(io, path);
  return ::dup(acceptor.native_handle());
}

// The helper started as socket activation starts it, on a socket in a scratch folder.
struct ActivatedHelper {
  ActivatedHelper() { ::close(listenFd); }
  ScratchDir dir;
  const std::string socketPath = (dir.path() / "helper.sock").string();
  const int listenFd = listeningSocket(socketPath);
  HelperProcess process{{}, listenFd};
};

TEST(HelperProgram, TakesItsSocketFromSocketActivation) {
  ActivatedHelper helper;
  EXPECT_EQ(testing::ask(helper.socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
  EXPECT_EQ(testing::ask(helper.socketPath, {2, HelperCallKind::version, {}}), (HelperReply{2, "1"}));
}

// VmRSS of /proc/<pid>/status, in kibibytes; -1 when it can't be read.
long residentKiB(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

TEST(HelperProgram, AClientThatReadsNoRepliesCantGrowIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime holds memory of its own";
#endif
  ActivatedHelper helper;
  ASSERT_EQ(testing::ask(helper.socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
  const int fd = testing::connectTo(helper.socketPath);
  ASSERT_GE(fd, 0);
  const std::size_t most = 500000;  // 15 MB of requests
  const auto sent = testing::floodWithoutReading(fd, {2, HelperCallKind::version, {}}, most);
  EXPECT_LT(sent, most) << "the helper read every request";
  EXPECT_EQ(testing::ask(helper.socketPath, {3, HelperCallKind::version, {}}), (HelperReply{3, "1"}));
  const long resident = residentKiB(helper.process.pid);
  EXPECT_GT(resident, 0);
  EXPECT_LT(resident, 16 * 1024) << "KiB resident";
  ::close(fd);
}

TEST(HelperProgram, OutOfDescriptorsItWaitsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime opens descriptors of its own to check memory while it runs the program;
  // at the limit those checks fail and it reports faults that aren't there.
  GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own at the limit";
#endif
  ScratchDir dir;
  const std::string socketPath = (dir.path() / "helper.sock").string();
  // Room for the helper's own descriptors and a few clients only.
  HelperProcess helper({"--socket", socketPath}, -1, 12);
  ASSERT_TRUE(testing::waitForSocket(socketPath, 5s));
  IdleConnections idle(socketPath, 7);  // within the limit per user, beyond the descriptors
  std::this_thread::sleep_for(100ms);
  const long before = helper.cpuTicks();
  std::this_thread::sleep_for(1s);
  const long used = helper.cpuTicks() - before;
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 5) << "clock ticks in one second";
  // Once descriptors are free again, the next client is served.
  idle.close();
  EXPECT_EQ(testing::ask(socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
}

TEST(HelperProgram, AFloodOfIdleConnectionsFromAnotherUserLeavesOthersServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ScratchDir dir;
  const std::string socketPath = (dir.path() / "helper.sock").string();
  HelperProcess helper({"--socket", socketPath}, -1, 64);
  ASSERT_TRUE(testing::waitForSocket(socketPath, 5s));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t flood = ::fork();
  ASSERT_GE(flood, 0);
  if (flood == 0) {
    ::close(ready[0]);
    const uid_t nobody = 65534;
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    IdleConnections connections(socketPath, 200);
    if (::write(ready[1], "x", 1) != 1) ::_exit(4);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);

  const long before = helper.cpuTicks();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::ask(socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  std::this_thread::sleep_for(1s);
  EXPECT_LT(helper.cpuTicks() - before, ::sysconf(_SC_CLK_TCK) / 5) << "clock ticks in one second";
  ::kill(flood, SIGKILL);
  int status = 0;
  ::waitpid(flood, &status, 0);
}

TEST(HelperProgram, PutsBackTheResolvConfItRewroteWhenAsked) {
  ScratchDir dir;
  const auto file = dir.path() / "resolv.conf";
  const std::string original = "search lan\nnameserver 192.0.2.1\n";
  std::ofstream(file) << original;
  ResolvConfBackend({file, file.string() + ".pulsebay-saved"})
      .setDNS(std::vector<std::string>{"198.51.100.1"}, {ResolvConfBackend::serviceID});
  const auto run = [&] {
    HelperProcess helper({"--revert-resolv-conf", file.string()});
    int status = 0;
    ::waitpid(helper.pid, &status, 0);
    helper.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(), 0);
  std::ifstream reverted(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(reverted)), std::istreambuf_iterator<char>()), original);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".pulsebay-saved"));
  EXPECT_EQ(run(), 0);  // nothing left to put back
}

TEST(HelperProgram, WithoutASocketItEndsAtOnce) {
  HelperProcess helper({});
  int status = 0;
  ASSERT_EQ(::waitpid(helper.pid, &status, 0), helper.pid);
  helper.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
}  // namespace pulsebay::helper
