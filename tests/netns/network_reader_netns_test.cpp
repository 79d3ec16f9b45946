// The system network reader on real kernel state, inside network namespaces the test makes.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "engine/system_network_reader.hpp"
#include "netns/netns_fixture.hpp"
#include "support/scratch_dir.hpp"
#include "platform/neighbour_router_lookup.hpp"

namespace pulsebay {
namespace {

using netns_testing::TestNamespace;

// Drives the system network reader against routes, addresses, neighbours and a tunnel that `ip`
// commands change in a client namespace. SetUp builds the client and its router, startReader()
// moves the test's thread into the client and starts a coroutine that appends each snapshot from
// the change stream to published_. The loop turns only inside runUntil(), drain() and TearDown(),
// so a test changes the kernel state, turns the loop and then looks at published_. State that
// should be part of the first snapshots has to be set before startReader().
std::string text(const std::optional<std::string>& value) { return value.value_or("-"); }

std::string describe(const NetworkSnapshot& s) {
  std::string dns;
  for (const auto& server : s.dnsServers) dns += (dns.empty() ? "" : ",") + server;
  return fmt::format("primary={} link={} gateway={} dns=[{}] routerMAC={} vpn={} localGateway={} tunnelUp={} linkInterface={}",
                     text(s.primaryInterface), s.link.label(), text(s.gateway), dns, text(s.routerMAC),
                     text(s.vpnInterface), text(s.localGateway), s.vpnTunnelUp, text(s.linkInterface));
}

// A client namespace whose veth end reaches a router namespace: client 198.51.100.2/24, router
// 198.51.100.1/24 and .254, the client's default route via .1.
class ReaderNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    router_ = TestNamespace::create("nrrouter", whyNot);
    // The client is tried only once the router exists, so a null client_ stands for either failure
    // and whyNot holds the matching reason.
    if (router_) client_ = TestNamespace::create("nrclient", whyNot);
    if (!client_) GTEST_SKIP() << whyNot;
    static int serial = 0;
    // Interface names are limited to 15 characters, hence the shortened pid: 123456 with serial 0
    // gives "nr23456x0c" for the client's end, 10 characters.
    const std::string base = fmt::format("nr{}x{}", getpid() % 100000, serial++);
    veth_ = base + "c";
    const std::string peer = base + "r";
    ASSERT_TRUE(client_->run({"ip", "link", "add", veth_, "type", "veth", "peer", "name", peer, "netns", router_->name()}));
    ASSERT_TRUE(client_->run({"ip", "addr", "add", "198.51.100.2/24", "dev", veth_}));
    ASSERT_TRUE(client_->run({"ip", "link", "set", veth_, "up"}));
    ASSERT_TRUE(router_->run({"ip", "addr", "add", "198.51.100.1/24", "dev", peer}));
    ASSERT_TRUE(router_->run({"ip", "addr", "add", "198.51.100.254/24", "dev", peer}));
    ASSERT_TRUE(router_->run({"ip", "link", "set", peer, "up"}));
    // Comes last because the kernel accepts a gateway only when it can be reached over a link that
    // is up with an address in its subnet. Metric 100 leaves room for a better default route
    // later.
    ASSERT_TRUE(client_->run({"ip", "route", "add", "default", "via", "198.51.100.1", "metric", "100"}));

    resolvConf_ = scratch_.write("resolv.conf", "nameserver 127.0.0.53\nnameserver 203.0.113.53\n");
  }

  void TearDown() override {
    // Runs after a skipped SetUp too, so reader_ may be null here. The loop is polled after
    // closing the streams and again after dropping the reader, so that handlers they leave queued
    // can run while the members still exist. The thread leaves the namespace last.
    for (auto& stream : streams_) stream->close();
    if (reader_) io_.poll();
    reader_.reset();
    io_.poll();
    inside_.reset();
  }

  // Starts the reader with this thread inside the client namespace; the loop runs on this thread.
  void startReader(LinkHardwareProbe hardware = [](const std::string&) { return LinkHardware{}; }) {
    // Kept in a member, not a local, so the thread stays in the client namespace for the rest of
    // the test.
    inside_ = client_->enter();
    ASSERT_TRUE(inside_->entered());
    LinuxNetworkState::Options options;
    options.ipv4Target = "203.0.113.200";
    options.ipv6Target = "2001:db8:ffff::1";
    options.resolvConf = resolvConf_;
    options.useBus = false;
    options.hardware = std::move(hardware);
    reader_ = SystemNetworkReader::makeForThisSystem(io_.get_executor(), options);
    auto stream = reader_->changes();
    streams_.push_back(stream);
    asio::co_spawn(
        io_,
        [stream, seen = &published_]() -> asio::awaitable<void> {
          while (auto snapshot = co_await stream->next()) seen->push_back(std::move(*snapshot));
        },
        asio::detached);
    // The stream's own snapshot, then the first publication once the path monitor reports.
    ASSERT_TRUE(runUntil([&] { return published_.size() >= 2; }));
  }

  // Runs the loop until `done` holds, for at most two seconds of kernel notices.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // run_for() leaves the loop stopped when it runs out of work, and it would then return at
      // once on the next turn. The 10 ms slices set how often `done` is looked at.
      io_.restart();
      io_.run_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Lets notices that may still come arrive.
  void drain() {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(250));
  }

  NetworkSnapshot current() {
    std::optional<NetworkSnapshot> result;
    // The exception is not looked at: a read that throws hands over a default snapshot, which then
    // fails the caller's comparisons.
    asio::co_spawn(io_, reader_->current(), [&](std::exception_ptr, NetworkSnapshot s) { result = std::move(s); });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
    return result.value_or(NetworkSnapshot{});
  }

  std::unique_ptr<TestNamespace> router_;
  std::unique_ptr<TestNamespace> client_;
  std::unique_ptr<netns_testing::Inside> inside_;
  std::string veth_;
  test_support::ScratchDir scratch_;
  std::filesystem::path resolvConf_;
  // Declared before reader_ and streams_, so it is destroyed after them.
  asio::io_context io_;
  std::shared_ptr<SystemNetworkReader> reader_;
  std::vector<std::shared_ptr<NetworkChangeStream>> streams_;
  std::vector<NetworkSnapshot> published_;
};

TEST_F(ReaderNamespaceTest, ReadsTheDefaultRoute) {
  startReader();
  const auto snapshot = current();
  std::printf("snapshot in %s: %s\n", client_->name().c_str(), describe(snapshot).c_str());
  EXPECT_EQ(snapshot.primaryInterface, veth_);
  EXPECT_EQ(snapshot.gateway, "198.51.100.1");
  EXPECT_EQ(snapshot.link, LinkState::other(veth_)) << "a veth has no device behind it";
  EXPECT_EQ(snapshot.dnsServers, std::vector<std::string>{"203.0.113.53"}) << "the loopback stub is left out";
  EXPECT_FALSE(snapshot.routerMAC.has_value());
  EXPECT_FALSE(snapshot.vpnInterface.has_value());
  // The snapshot read on demand and the last one published must agree.
  EXPECT_EQ(published_.back(), snapshot);
}

TEST_F(ReaderNamespaceTest, ChangingTheGatewayPublishesOnce) {
  startReader();
  const auto before = published_.size();
  // The same metric makes this replace the route in place; another metric would add a second
  // default beside it.
  ASSERT_TRUE(client_->run({"ip", "route", "replace", "default", "via", "198.51.100.254", "metric", "100"}));
  ASSERT_TRUE(runUntil([&] { return published_.size() > before; }));
  // runUntil() returned at the first new snapshot, so a second one for the same change gets its
  // chance to arrive here.
  drain();
  ASSERT_EQ(published_.size(), before + 1);
  EXPECT_EQ(published_.back().gateway, "198.51.100.254");
}

TEST_F(ReaderNamespaceTest, AnAddressAlonePublishesNothing) {
  startReader();
  const auto before = published_.size();
  ASSERT_TRUE(client_->run({"ip", "addr", "add", "198.51.100.3/24", "dev", veth_}));
  // Absence can only be shown by waiting: the kernel does announce the new address, but the
  // default route stays as it was.
  drain();
  EXPECT_EQ(published_.size(), before);
}

TEST_F(ReaderNamespaceTest, NeighbourEntryGivesTheRouterAddress) {
  // A permanent entry does not expire and needs no reply from the router, so the address is known
  // before the reader starts.
  ASSERT_TRUE(client_->run({"ip", "neigh", "replace", "198.51.100.1", "lladdr", "02:00:5e:00:53:01", "dev", veth_,
                            "nud", "permanent"}));
  ASSERT_TRUE(client_->run({"ip", "neigh", "replace", "198.51.100.9", "lladdr", "02:00:5e:00:53:09", "dev", veth_,
                            "nud", "noarp"}));
  // Counted as a wired card here, so that the router's address is looked up.
  startReader([](const std::string&) { return LinkHardware{false, true}; });
  NeighbourRouterLookup lookup;
  EXPECT_EQ(lookup.hardwareAddress(veth_, "198.51.100.1"), "02:00:5e:00:53:01");
  EXPECT_FALSE(lookup.hardwareAddress(veth_, "198.51.100.9").has_value()) << "an entry without a usable state";
  // Unlike .9, this address has no entry at all.
  EXPECT_FALSE(lookup.hardwareAddress(veth_, "198.51.100.77").has_value());
  const auto snapshot = current();
  EXPECT_TRUE(snapshot.link.isEthernet());
  EXPECT_EQ(snapshot.routerMAC, "02:00:5e:00:53:01");
}

TEST_F(ReaderNamespaceTest, TunDeviceAsPrimaryIsAVPN) {
  // Named so that only the kernel's link kind tells it is a tunnel.
  const std::string tunnel = fmt::format("corp{}", getpid() % 100000);
  ASSERT_TRUE(client_->run({"ip", "tuntap", "add", "dev", tunnel, "mode", "tun"}));
  // A VPN program holds the device open, which gives it a carrier; a tun device nobody holds
  // carries nothing.
  int device = -1;
  {
    // The device is looked up in the namespace where /dev/net/tun was opened. Opened outside, the
    // ioctl would make a new interface there instead of attaching to this one. The descriptor
    // stays attached after the thread leaves.
    netns_testing::Inside inside(client_->path());
    device = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "%s", tunnel.c_str());
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    ASSERT_EQ(::ioctl(device, TUNSETIFF, &request), 0);
  }
  // Holds the descriptor to the end of the test, also when an ASSERT returns early; closing it
  // sooner would take the carrier away.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{device};
  ASSERT_TRUE(client_->run({"ip", "addr", "add", "203.0.113.2/32", "dev", tunnel}));
  ASSERT_TRUE(client_->run({"ip", "link", "set", tunnel, "up"}));
  startReader();
  const auto before = published_.size();
  // The lower metric wins, so 10 beats the veth's 100 while that route stays in the table. It
  // names no `via`, which is why the snapshot has no gateway but still has a local one.
  ASSERT_TRUE(client_->run({"ip", "route", "add", "default", "dev", tunnel, "metric", "10"}));
  ASSERT_TRUE(runUntil([&] { return published_.size() > before; }));
  const auto snapshot = published_.back();
  EXPECT_EQ(snapshot.primaryInterface, tunnel);
  EXPECT_EQ(snapshot.vpnInterface, tunnel);
  EXPECT_TRUE(snapshot.vpnTunnelUp);
  EXPECT_FALSE(snapshot.gateway.has_value());
  EXPECT_EQ(snapshot.localGateway, "198.51.100.1");
  EXPECT_EQ(snapshot.linkInterface, veth_);

  // Deleting the device takes its route along, which leaves the veth's default as the best again.
  ASSERT_TRUE(client_->run({"ip", "link", "delete", tunnel}));
  ASSERT_TRUE(runUntil([&] { return published_.back().primaryInterface == veth_; }));
  EXPECT_FALSE(published_.back().vpnInterface.has_value());
}

}  // namespace
}  // namespace pulsebay
