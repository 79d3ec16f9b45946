// The pinger against the kernel's own ping sockets, in namespaces the tests make.

#include "engine/icmp_pinger.hpp"

#include <gtest/gtest.h>

#include "engine/probe_test_support.hpp"
#include "netns/netns_fixture.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;

using probe_testing::run;

class ICMPPingerNetns : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    ns_ = netns_testing::TestNamespace::create("icmp", whyNot);
    if (!ns_) GTEST_SKIP() << whyNot;
  }
  std::unique_ptr<netns_testing::TestNamespace> ns_;
};

TEST_F(ICMPPingerNetns, Loopback127Answers) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  auto inside = ns_->enter();
  ASSERT_TRUE(inside->entered());
  // The kernel replaces 0x1234 with the socket's port: a pinger that matched on its own
  // identifier would drop every reply.
  ICMPPinger pinger(0x1234, 0);
  for (int i = 0; i < 3; ++i) {
    const auto echo = run(pinger.echo("127.0.0.1", 1s));
    ASSERT_TRUE(echo.milliseconds) << "echo " << i;
    EXPECT_GE(*echo.milliseconds, 0.0);
    EXPECT_LT(*echo.milliseconds, 1000.0);
    EXPECT_FALSE(echo.cannotPing);
  }
  EXPECT_EQ(pinger.keptSockets(), 1u) << "each echo took the socket of the one before";
}

TEST_F(ICMPPingerNetns, ConcurrentEchoesEachGetTheirOwnReply) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  auto inside = ns_->enter();
  ICMPPinger pinger;
  // Twice: the second time over the sockets the first kept, each echo still on one of its own.
  for (int round = 1; round <= 2; ++round) {
    asio::io_context io;
    std::vector<std::future<std::optional<double>>> answers;
    for (const char* host : {"127.0.0.1", "127.0.0.1", "127.0.0.3", "127.0.0.4"}) {
      answers.push_back(asio::co_spawn(io, pinger.ping(host, 1s), asio::use_future));
    }
    io.run();
    for (auto& answer : answers) EXPECT_TRUE(answer.get()) << "round " << round;
    EXPECT_EQ(pinger.sequence(), 4 * round);
    EXPECT_EQ(pinger.keptSockets(), 4u);
  }
}

TEST_F(ICMPPingerNetns, ASilentHostGivesNothingAfterTheLimit) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  ASSERT_TRUE(ns_->dropIncoming("ip daddr 127.0.0.2 icmp type echo-request"));
  auto inside = ns_->enter();
  ICMPPinger pinger;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(pinger.echo("127.0.0.2", 200ms)), ICMPPinger::Echo{});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  // The socket is kept; its next echo is answered by its own reply, not by anything left over.
  EXPECT_EQ(pinger.keptSockets(), 1u);
  EXPECT_TRUE(run(pinger.echo("127.0.0.1", 1s)).milliseconds);
}

TEST_F(ICMPPingerNetns, AGroupOutsideThePingRangeCannotPing) {
  ASSERT_TRUE(ns_->setSysctl("net.ipv4.ping_group_range", "1 0"));
  auto inside = ns_->enter();
  ICMPPinger pinger;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(pinger.echo("127.0.0.1", 10s)), (ICMPPinger::Echo{std::nullopt, true}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace pulsebay
