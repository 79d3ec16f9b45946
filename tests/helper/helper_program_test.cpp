#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>

#include "helper/helper_test_support.hpp"
#include "platform/helper_socket_server.hpp"

namespace pulsebay::helper {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

// The built pulsebay-helper, running until the test ends.
struct HelperProcess {
  // With `listenFd`, the socket is handed over as systemd does: as fd 3 with LISTEN_FDS and LISTEN_PID.
  HelperProcess(std::vector<std::string> arguments, int listenFd = -1) {
    pid = ::fork();
    if (pid != 0) return;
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
  pid_t pid = -1;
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

TEST(HelperProgram, TakesItsSocketFromSocketActivation) {
  ScratchDir dir;
  const std::string socketPath = (dir.path() / "helper.sock").string();
  int listenFd = -1;
  {
    asio::io_context io;
    auto acceptor = HelperSocketServer::bind(io, socketPath);
    listenFd = ::dup(acceptor.native_handle());
  }
  ASSERT_GE(listenFd, 0);
  HelperProcess helper({}, listenFd);
  ::close(listenFd);
  EXPECT_EQ(testing::ask(socketPath, {1, HelperCallKind::version, {}}), (HelperReply{1, "1"}));
  EXPECT_EQ(testing::ask(socketPath, {2, HelperCallKind::version, {}}), (HelperReply{2, "1"}));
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
