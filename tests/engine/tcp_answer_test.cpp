/*
 * Times TCP connections to this machine: to a port that is listened on, one that refuses, one that
 * has gone silent, and targets that must not be tried. A refusal is an answer and has a time;
 * silence or an unusable target gives nothing. Upper bounds on the clock tell a prompt result from
 * one that waited for its limit.
 */
#include "engine/tcp_answer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "probe_test_support.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening TCP socket on 127.0.0.1 with the given backlog; it never accepts.
class Listener {
 public:
  explicit Listener(int backlog) {
    const probe_testing::BoundSocket bound = probe_testing::bindLoopback(SOCK_STREAM);
    fd_ = bound.fd;
    port_ = bound.port;
    listen(fd_, backlog);
  }
  ~Listener() {
    for (int fd : fillers_) close(fd);
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Fills the accept queue of a backlog-0 listener (one connection), after which the kernel drops
  // new SYNs: the port goes silent.
  void fill() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns once the kernel has finished the handshake. Nobody accepts the connection, so it
    // stays in the queue and fills it.
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST(TCPAnswer, AnAcceptedConnectionGivesATime) {
  Listener listener(8);
  const auto ms = probe_testing::run(TCPAnswer::measure("127.0.0.1", listener.port(), 1s));
  ASSERT_TRUE(ms);
  EXPECT_GE(*ms, 0.0);
  EXPECT_LT(*ms, 1000.0);
}

TEST(TCPAnswer, ARefusedConnectionIsAnAnswerNotATimeout) {
  const std::uint16_t port = probe_testing::unusedTCPPort();
  const auto start = Clock::now();
  // The limit of 10 s lies well above the 5 s allowed below, so a refusal taken for silence would
  // fail.
  const auto ms = probe_testing::run(TCPAnswer::measure("127.0.0.1", port, 10s));
  ASSERT_TRUE(ms);
  EXPECT_LT(*ms, 5000.0);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(TCPAnswer, ASilentPortGivesNothingAtTheLimit) {
  Listener listener(0);
  listener.fill();
  const auto start = Clock::now();
  EXPECT_EQ(probe_testing::run(TCPAnswer::measure("127.0.0.1", listener.port(), 200ms)), std::nullopt);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
}

TEST(TCPAnswer, OnlyIPv4AddressesAndRealPortsAreTried) {
  Listener listener(8);
  // "localhost" would resolve and "::1" is a valid address, but only full dotted IPv4 text is
  // tried.
  for (const char* host : {"localhost", "::1", "127.0.0", ""}) {
    const auto start = Clock::now();
    EXPECT_EQ(probe_testing::run(TCPAnswer::measure(host, listener.port(), 10s)), std::nullopt) << host;
    EXPECT_LT(Clock::now() - start, 5s) << host;
  }
  EXPECT_EQ(probe_testing::run(TCPAnswer::measure("127.0.0.1", 0, 1s)), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
