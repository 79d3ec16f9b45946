// The pinger against the kernel's own ping sockets, in namespaces the tests make.

#include "engine/icmp_pinger.hpp"

#include <filesystem>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "engine/probe_test_support.hpp"
#include "netns/netns_fixture.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;

using probe_testing::run;

// Sends ICMP echoes through real kernel sockets and checks the times they give, the sockets the
// pinger keeps for a loop, and two failures: a host that stays silent and a group that may not
// ping. SetUp makes a fresh namespace or skips the test. The body then sets the ping range and any
// drop rule, enters the namespace and only after that sends echoes, because a socket belongs to
// the namespace its thread is in when it opens. The local `inside` is destroyed before ns_, so the
// thread is back out when the namespace is deleted.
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
  asio::io_context io;
  std::vector<ICMPPinger::Echo> echoes;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 3; ++i) echoes.push_back(co_await pinger.echo("127.0.0.1", 1s));
  }, asio::detached);
  io.run();
  // asio::detached discards an exception thrown by the coroutine, so this count is what shows that
  // all three echoes came back.
  ASSERT_EQ(echoes.size(), 3u);
  for (const auto& echo : echoes) {
    ASSERT_TRUE(echo.milliseconds);
    EXPECT_GE(*echo.milliseconds, 0.0);
    EXPECT_LT(*echo.milliseconds, 1000.0);
    EXPECT_FALSE(echo.cannotPing);
  }
  EXPECT_EQ(pinger.keptSockets(io), 1u) << "each echo took the socket of the one before";
}

TEST_F(ICMPPingerNetns, ConcurrentEchoesEachGetTheirOwnReply) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  auto inside = ns_->enter();
  ICMPPinger pinger;
  ICMPPinger other;
  asio::io_context io;
  // Twice: the second time over the sockets the first kept, each echo still on one of its own; and
  // another pinger on the same loop never takes them.
  for (int round = 1; round <= 2; ++round) {
    std::vector<std::future<std::optional<double>>> answers;
    for (const char* host : {"127.0.0.1", "127.0.0.1", "127.0.0.3", "127.0.0.4"}) {
      // Nothing runs before io.run(), so the five pings are only queued here and then overlap on
      // one thread.
      answers.push_back(asio::co_spawn(io, pinger.ping(host, 1s), asio::use_future));
    }
    answers.push_back(asio::co_spawn(io, other.ping("127.0.0.1", 1s), asio::use_future));
    // A loop that has run out of work stays stopped. Without restart(), round 2 would return from
    // run() at once and answer.get() would wait for ever.
    io.restart();
    io.run();
    for (auto& answer : answers) EXPECT_TRUE(answer.get()) << "round " << round;
    // Four pings a round go through `pinger`, so this is 4 and then 8; the ping of `other` is not
    // in it.
    EXPECT_EQ(pinger.sequence(), 4 * round);
    EXPECT_EQ(pinger.keptSockets(io), 4u);
    EXPECT_EQ(other.keptSockets(io), 1u);
  }
}

TEST_F(ICMPPingerNetns, KeptSocketsCloseWithTheirLoop) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  auto inside = ns_->enter();
  ICMPPinger pinger;
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  // Counted after enter(), so the descriptor `inside` holds is in both counts, as is the one the
  // directory iterator opens for itself.
  const auto before = openDescriptors();
  {
    asio::io_context io;
    std::vector<std::future<std::optional<double>>> answers;
    for (int i = 0; i < 12; ++i) answers.push_back(asio::co_spawn(io, pinger.ping("127.0.0.1", 1s), asio::use_future));
    io.run();
    for (auto& answer : answers) EXPECT_TRUE(answer.get());
    EXPECT_EQ(pinger.keptSockets(io), ICMPPinger::keptLimit) << "no more than the limit stay open";
  }
  EXPECT_EQ(openDescriptors(), before) << "a loop that ends closes what it kept";
  EXPECT_TRUE(run(pinger.echo("127.0.0.1", 1s)).milliseconds) << "a new loop opens its own";
}

TEST_F(ICMPPingerNetns, ASilentHostGivesNothingAfterTheLimit) {
  ASSERT_TRUE(ns_->allowUnprivilegedPing());
  ASSERT_TRUE(ns_->dropIncoming("ip daddr 127.0.0.2 icmp type echo-request"));
  auto inside = ns_->enter();
  ICMPPinger pinger;
  asio::io_context io;
  std::optional<ICMPPinger::Echo> silent, answered;
  std::chrono::steady_clock::duration waited{};
  std::size_t keptBetween = 0;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    const auto start = std::chrono::steady_clock::now();
    silent = co_await pinger.echo("127.0.0.2", 200ms);
    waited = std::chrono::steady_clock::now() - start;
    keptBetween = pinger.keptSockets(io);
    // The kept socket's next echo is answered by its own reply, not by anything left over.
    answered = co_await pinger.echo("127.0.0.1", 1s);
  }, asio::detached);
  io.run();
  // An empty optional does not equal Echo{}, so this also shows that the first echo returned.
  EXPECT_EQ(silent, ICMPPinger::Echo{});
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(keptBetween, 1u);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->milliseconds);
}

TEST_F(ICMPPingerNetns, AGroupOutsideThePingRangeCannotPing) {
  // A range whose first number is above its last holds no group, not even group 0.
  ASSERT_TRUE(ns_->setSysctl("net.ipv4.ping_group_range", "1 0"));
  auto inside = ns_->enter();
  ICMPPinger pinger;
  const auto start = std::chrono::steady_clock::now();
  // The limit is 10 s and the bound below 5 s, so a refusal reported only when the limit runs out
  // would fail.
  EXPECT_EQ(run(pinger.echo("127.0.0.1", 10s)), (ICMPPinger::Echo{std::nullopt, true}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace pulsebay
