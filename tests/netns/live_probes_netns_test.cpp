// The live probes where the system refuses ping sockets, and TCP answers without a route, in
// namespaces the tests make.

#include "engine/live_probes.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/tcp_answer.hpp"
#include "engine/probe_test_support.hpp"
#include "netns/netns_fixture.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using probe_testing::run;

// Listens on address:port inside the current namespace, counting nothing; closes with the object.
class Listener {
 public:
  Listener(const char* host, std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~Listener() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

class LiveProbesNetns : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    ns_ = netns_testing::TestNamespace::create("live", whyNot);
    if (!ns_) GTEST_SKIP() << whyNot;
  }

  static LiveProbes::Options options() {
    LiveProbes::Options options;
    options.internetAddresses = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    options.internetTCPPort = 8443;
    options.pingTimeout = 5s;  // long, so "at once" is told apart from the limit on a busy machine
    return options;
  }

  std::unique_ptr<netns_testing::TestNamespace> ns_;
};

TEST_F(LiveProbesNetns, RefusedPingSocketsSendTheInternetHopOverTCP) {
  // A new namespace keeps the kernel's default ping_group_range "1 0": no group may ping.
  auto inside = ns_->enter();
  ASSERT_TRUE(inside->entered());
  Listener internet("127.0.0.1", 8443);
  ASSERT_TRUE(internet.bound());
  LiveProbes probes(options());

  const auto accepted = run(probes.ping("127.0.0.1"));
  ASSERT_TRUE(accepted);
  EXPECT_LT(*accepted, 5000.0);
  EXPECT_TRUE(probes.cannotPing());
  EXPECT_TRUE(run(probes.ping("127.0.0.2")));  // refused on 8443: still an answer

  // The router is not an internet address: no echo time, at once, so the round goes on to TCP.
  const auto start = Clock::now();
  EXPECT_EQ(run(probes.ping("127.0.0.9")), std::nullopt);
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_TRUE(run(probes.measure("127.0.0.9", 80)));
}

TEST_F(LiveProbesNetns, AllowedPingSocketsAreUsedAsIs) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  ASSERT_TRUE(ns_->dropIncoming("ip daddr 127.0.0.2 icmp type echo-request"));
  auto inside = ns_->enter();
  LiveProbes probes(options());
  EXPECT_TRUE(run(probes.ping("127.0.0.1")));
  EXPECT_FALSE(probes.cannotPing());
  // Nothing listens on 8443; a silent echo stays lost rather than being tried over TCP.
  EXPECT_EQ(run(probes.ping("127.0.0.2")), std::nullopt);
}

TEST_F(LiveProbesNetns, NoRouteEndsATCPMeasurementAtOnce) {
  auto inside = ns_->enter();
  const auto start = Clock::now();
  EXPECT_EQ(run(TCPAnswer::measure("203.0.113.1", 80, 10s)), std::nullopt);
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace pulsebay
