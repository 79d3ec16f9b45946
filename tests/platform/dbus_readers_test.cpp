// The resolved and NetworkManager readers against fake services on a private bus the test starts.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "platform/dns_configuration_reader.hpp"
#include "platform/linux_network_state.hpp"
#include "platform/network_manager_client.hpp"
#include "platform/resolved_client.hpp"
#include "support/private_bus.hpp"

namespace pulsebay {
namespace {

using Servers = std::vector<std::string>;
using DNSEntry = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using Properties = std::map<std::string, sdbus::Variant>;

DNSEntry ipv4Entry(int ifindex, const char* address) {
  std::vector<std::uint8_t> bytes(4);
  inet_pton(AF_INET, address, bytes.data());
  return DNSEntry{ifindex, AF_INET, bytes};
}

using test_support::PrivateBus;

// resolved's manager object with its DNS list.
class FakeResolved {
 public:
  // Takes the bus name and registers the object before the event loop starts on its own thread, so
  // requests are answered only once the property is in place.
  explicit FakeResolved(const std::string& address) {
    connection_ = sdbus::createSessionBusConnectionWithAddress(address);
    connection_->requestName(ResolvedClient::busName);
    object_ = sdbus::createObject(*connection_, ResolvedClient::objectPath);
    object_->registerProperty("DNS").onInterface(ResolvedClient::managerInterface).withGetter([this] {
      // The getter runs on the event loop's thread while setDNS is called from the test's, hence
      // the lock around the copy.
      std::lock_guard lock(mutex_);
      return dns_;
    });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  void setDNS(std::vector<DNSEntry> dns) {
    {
      // The lock ends with this block, before the signal is sent: emitting the change can call the
      // getter on this same thread, which would then block on a mutex it already holds.
      std::lock_guard lock(mutex_);
      dns_ = std::move(dns);
    }
    object_->emitPropertiesChangedSignal(ResolvedClient::managerInterface, {"DNS"});
  }

 private:
  std::mutex mutex_;
  // What every test sees until setDNS: one global server, and one on index 7, which the fixture's
  // name() turns into wlan0.
  std::vector<DNSEntry> dns_{ipv4Entry(0, "203.0.113.1"), ipv4Entry(7, "198.51.100.1")};
  std::unique_ptr<sdbus::IConnection> connection_;
  // Declared last, so it is destroyed first: the object goes before its connection, and both go
  // before the list and the mutex that the getter uses.
  std::unique_ptr<sdbus::IObject> object_;
};

// NetworkManager with one active Wi-Fi profile on wlan0 (servers from DHCP and from router
// advertisements) and a WireGuard profile on wg0 (its IPv4 servers in the older list form only); a
// VPN plugin's tunnel tun0 shows only in the DNS configuration.
class FakeNetworkManager {
 public:
  // Builds a tree of objects that refer to each other by path, the way a client walks it: the
  // manager lists the active connections, and these point to their devices, IP configurations and
  // stored settings. The event loop starts last, when the whole tree is registered.
  explicit FakeNetworkManager(const std::string& address) {
    connection_ = sdbus::createSessionBusConnectionWithAddress(address);
    connection_->requestName(NetworkManagerClient::busName);
    const std::string nm = "org.freedesktop.NetworkManager";
    auto manager = object("/org/freedesktop/NetworkManager");
    property(*manager, nm, "ActiveConnections",
             std::vector<sdbus::ObjectPath>{"/org/freedesktop/NetworkManager/ActiveConnection/1",
                                            "/org/freedesktop/NetworkManager/ActiveConnection/2"});
    // 3 is NetworkManager's "guessed yes", as opposed to 1 for a definite yes; the profile test
    // expects it to count as metered.
    property(*manager, nm, "Metered", std::uint32_t{3});
    auto active = object("/org/freedesktop/NetworkManager/ActiveConnection/1");
    const std::string activeInterface = nm + ".Connection.Active";
    property(*active, activeInterface, "Uuid", std::string("5a1e0c3e-home"));
    property(*active, activeInterface, "Connection", sdbus::ObjectPath("/org/freedesktop/NetworkManager/Settings/1"));
    property(*active, activeInterface, "Dhcp4Config", sdbus::ObjectPath("/org/freedesktop/NetworkManager/DHCP4Config/1"));
    // An object path cannot be empty in D-Bus, so "/" says that there is no such object.
    property(*active, activeInterface, "Dhcp6Config", sdbus::ObjectPath("/"));
    property(*active, activeInterface, "Ip4Config", sdbus::ObjectPath("/org/freedesktop/NetworkManager/IP4Config/1"));
    property(*active, activeInterface, "Ip6Config", sdbus::ObjectPath("/org/freedesktop/NetworkManager/IP6Config/1"));
    property(*active, activeInterface, "Devices",
             std::vector<sdbus::ObjectPath>{"/org/freedesktop/NetworkManager/Devices/3"});
    auto ip4 = object("/org/freedesktop/NetworkManager/IP4Config/1");
    property(*ip4, nm + ".IP4Config", "NameserverData",
             std::vector<Properties>{{{"address", sdbus::Variant(std::string("198.51.100.1"))}},
                                     {{"address", sdbus::Variant(std::string("198.51.100.2"))}},
                                     {{"address", sdbus::Variant(std::string("dns.example"))}},
                                     {{"other", sdbus::Variant(std::string("198.51.100.9"))}}});
    auto ip6 = object("/org/freedesktop/NetworkManager/IP6Config/1");
    std::vector<std::uint8_t> advertised(16);
    inet_pton(AF_INET6, "2001:db8::1", advertised.data());
    // This object offers only the byte-array form, with no NameserverData. The three-byte entry
    // cannot be an IPv6 address and must be skipped, which leaves 2001:db8::1.
    property(*ip6, nm + ".IP6Config", "Nameservers",
             std::vector<std::vector<std::uint8_t>>{advertised, std::vector<std::uint8_t>{1, 2, 3}});

    auto tunnel = object("/org/freedesktop/NetworkManager/ActiveConnection/2");
    property(*tunnel, activeInterface, "Uuid", std::string("77e1-office"));
    // Without a settings object there are no manual servers to read, which is why the tests expect
    // an empty list for wg0.
    property(*tunnel, activeInterface, "Connection", sdbus::ObjectPath("/"));
    property(*tunnel, activeInterface, "Ip4Config", sdbus::ObjectPath("/org/freedesktop/NetworkManager/IP4Config/2"));
    property(*tunnel, activeInterface, "Ip6Config", sdbus::ObjectPath("/"));
    property(*tunnel, activeInterface, "Devices",
             std::vector<sdbus::ObjectPath>{"/org/freedesktop/NetworkManager/Devices/9"});
    auto wireguard = object("/org/freedesktop/NetworkManager/Devices/9");
    property(*wireguard, nm + ".Device", "Interface", std::string("wg0"));
    property(*wireguard, nm + ".Device", "IpInterface", std::string("wg0"));
    auto tunnelIP4 = object("/org/freedesktop/NetworkManager/IP4Config/2");
    std::uint32_t office = 0;
    // inet_pton leaves the address in network byte order inside the integer, the form this older
    // list uses; converting it to host order would reverse the address on a little-endian machine.
    inet_pton(AF_INET, "203.0.113.53", &office);
    property(*tunnelIP4, nm + ".IP4Config", "Nameservers", std::vector<std::uint32_t>{office});
    auto device = object("/org/freedesktop/NetworkManager/Devices/3");
    property(*device, nm + ".Device", "Interface", std::string("wlan0"));
    property(*device, nm + ".Device", "IpInterface", std::string("wlan0"));
    auto dhcp = object("/org/freedesktop/NetworkManager/DHCP4Config/1");
    property(*dhcp, nm + ".DHCP4Config", "Options",
             Properties{{"domain_name_servers", sdbus::Variant(std::string("198.51.100.1 198.51.100.2"))}});
    auto dnsManager = object("/org/freedesktop/NetworkManager/DnsManager");
    // The wlan0 entry has no "vpn" key and is expected to read as false. wg0 is missing here, so
    // its server can be found only through its active connection.
    property(*dnsManager, nm + ".DnsManager", "Configuration",
             std::vector<Properties>{{{"nameservers", sdbus::Variant(Servers{"203.0.113.53"})},
                                      {"interface", sdbus::Variant(std::string("wlan0"))}},
                                     {{"nameservers", sdbus::Variant(Servers{"192.0.2.53"})},
                                      {"interface", sdbus::Variant(std::string("tun0"))},
                                      {"vpn", sdbus::Variant(true)}}});
    // An object's properties have to be registered before this call publishes them. The settings
    // object is created after the loop and finishes its own registration, so none is finished
    // twice.
    for (auto& each : objects_) each->finishRegistration();

    auto settings = sdbus::createObject(*connection_, "/org/freedesktop/NetworkManager/Settings/1");
    settings->registerMethod("GetSettings").onInterface(nm + ".Settings.Connection").implementedAs([] {
      std::uint32_t ipv4 = 0;
      inet_pton(AF_INET, "203.0.113.53", &ipv4);
      std::vector<std::uint8_t> ipv6(16);
      inet_pton(AF_INET6, "2001:db8::53", ipv6.data());
      return std::map<std::string, Properties>{
          {"connection", {{"id", sdbus::Variant(std::string("Home"))}}},
          {"ipv4", {{"dns", sdbus::Variant(std::vector<std::uint32_t>{ipv4})}}},
          {"ipv6", {{"dns", sdbus::Variant(std::vector<std::vector<std::uint8_t>>{ipv6})}}}};
    });
    settings->finishRegistration();
    objects_.push_back(std::move(settings));
    connection_->enterEventLoopAsync();
  }

 private:
  // The returned pointer stays valid while the vector grows, because the vector holds owning
  // pointers and not the objects themselves.
  sdbus::IObject* object(const std::string& path) {
    objects_.push_back(sdbus::createObject(*connection_, path));
    return objects_.back().get();
  }
  // The type of `value` decides the property's D-Bus type, so callers spell out std::string or
  // std::uint32_t. The getter holds its own copy, which never changes and therefore needs no lock.
  template <class T>
  static void property(sdbus::IObject& object, const std::string& interface, const std::string& name, T value) {
    object.registerProperty(name).onInterface(interface).withGetter([value] { return value; });
  }

  std::unique_ptr<sdbus::IConnection> connection_;
  std::vector<std::unique_ptr<sdbus::IObject>> objects_;
};

class DBusReadersTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test meets a null client_.
    if (!bus_.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
    client_ = sdbus::createSessionBusConnectionWithAddress(bus_.address());
  }

  // Stands in for the kernel's index-to-name lookup, so results do not depend on the interfaces of
  // the machine running the tests.
  static std::string name(int ifindex) { return ifindex == 7 ? "wlan0" : ""; }
  // The default path names no file, which keeps the machine's own resolv.conf out of the result.
  DNSConfiguration readDNS(const std::filesystem::path& resolvConf = "/nonexistent") {
    return DNSConfigurationReader(client_.get(), resolvConf).read(name);
  }

  // Declared before client_, so the bus outlives the connection made to it. Each test has a
  // fixture of its own, and with it a bus without leftover services.
  PrivateBus bus_;
  std::unique_ptr<sdbus::IConnection> client_;
};

TEST_F(DBusReadersTest, ResolvedServers) {
  ResolvedClient resolved(*client_);
  // Asked before and after the service appears, through the same client: the answer must follow
  // the bus and not be remembered.
  EXPECT_FALSE(resolved.isRunning());
  FakeResolved fake(bus_.address());
  EXPECT_TRUE(resolved.isRunning());
  EXPECT_EQ(resolved.dnsServers(), (std::vector<ResolvedServer>{{0, "203.0.113.1"}, {7, "198.51.100.1"}}));
  std::vector<std::uint8_t> v6(16);
  inet_pton(AF_INET6, "2001:db8::1", v6.data());
  // The second entry claims IPv4 but carries two bytes instead of four.
  fake.setDNS({DNSEntry{7, AF_INET6, v6}, DNSEntry{7, AF_INET, {1, 2}}});
  EXPECT_EQ(resolved.dnsServers(), (std::vector<ResolvedServer>{{7, "2001:db8::1"}})) << "a malformed entry is skipped";
}

TEST_F(DBusReadersTest, NetworkManagerProfiles) {
  FakeNetworkManager fake(bus_.address());
  NetworkManagerClient networkManager(*client_);
  ASSERT_TRUE(networkManager.isRunning());
  // For wlan0 the first server list comes from GetSettings and the second from the two IP
  // configurations; wg0 has only the second.
  const auto active = networkManager.activeState();
  // A link's own servers are all the network gave: DHCP and router advertisements alike, and a
  // VPN's pushed servers on its tunnel. Entries that are not addresses are skipped.
  EXPECT_EQ(active.links,
            (std::vector<NMActiveLink>{{"wlan0", "5a1e0c3e-home", {"203.0.113.53", "2001:db8::53"},
                                        {"198.51.100.1", "198.51.100.2", "2001:db8::1"}},
                                       {"wg0", "77e1-office", {}, {"203.0.113.53"}}}));
  EXPECT_EQ(networkManager.dnsConfiguration(),
            (std::vector<NMDNSEntry>{{"wlan0", {"203.0.113.53"}, false}, {"tun0", {"192.0.2.53"}, true}}));
  EXPECT_TRUE(active.metered) << "guessed metered counts";
}

// Goes through the sources one by one: resolv.conf with no service running, then NetworkManager,
// then resolved beside it, then resolved alone. The inner blocks matter, because a fake gives up
// its bus name only when it is destroyed at the end of its block.
TEST_F(DBusReadersTest, WhereTheServersInEffectComeFrom) {
  const auto resolvConf =
      std::filesystem::path(PULSEBAY_TEST_DIR) / "platform" / "fixtures" / "resolv" / "network-manager.conf";
  {
    const auto dns = readDNS(resolvConf);
    EXPECT_EQ(dns.global, (Servers{"198.51.100.1", "fe80::1%wlan0", "2001:db8::53"})) << "no services: resolv.conf";
    const auto local = readDNS(resolvConf.parent_path() / "local-resolver.conf");
    EXPECT_EQ(local.global, (Servers{"127.0.0.1", "::1"})) << "a local resolver alone is the one in use";
  }
  {
    FakeNetworkManager networkManager(bus_.address());
    const auto dns = readDNS(resolvConf);
    EXPECT_TRUE(dns.global.empty());
    EXPECT_EQ(dns.inEffect, (std::map<std::string, Servers>{{"wlan0", {"203.0.113.53"}}, {"tun0", {"192.0.2.53"}}}))
        << "NetworkManager's";
    EXPECT_EQ(dns.serviceIDs.at("wlan0"), "5a1e0c3e-home");
    EXPECT_EQ(dns.own.at("wlan0"), (Servers{"198.51.100.1", "198.51.100.2", "2001:db8::1"}));
    EXPECT_EQ(dns.own.at("wg0"), Servers{"203.0.113.53"});
    EXPECT_EQ(dns.own.at("tun0"), Servers{"192.0.2.53"}) << "a VPN plugin's tunnel has its pushed servers";
    EXPECT_TRUE(dns.metered);

    // From here both services run. resolved now decides what is in effect, so tun0 drops out of
    // that map, while the manual servers still come from NetworkManager.
    FakeResolved resolved(bus_.address());
    const auto both = readDNS(resolvConf);
    EXPECT_EQ(both.global, Servers{"203.0.113.1"}) << "resolved's, when it runs";
    EXPECT_EQ(both.inEffect, (std::map<std::string, Servers>{{"wlan0", {"198.51.100.1"}}}));
    EXPECT_EQ(both.manual.at("wlan0"), (Servers{"203.0.113.53", "2001:db8::53"}));
  }
  // The earlier fakes are gone by now, so this one can take resolved's name again and
  // NetworkManager no longer answers.
  FakeResolved resolved(bus_.address());
  const auto alone = readDNS(resolvConf);
  EXPECT_EQ(alone.own, alone.inEffect) << "without NetworkManager a link's own servers are resolved's";
  EXPECT_TRUE(alone.manual.empty());
}

TEST_F(DBusReadersTest, ResolvedChangeIsNoticed) {
  FakeResolved fake(bus_.address());
  asio::io_context io;
  LinuxNetworkState::Options options;
  options.busAddress = bus_.address();
  options.resolvConf = "/nonexistent";
  auto state = LinuxNetworkState::make(asio::make_strand(io.get_executor()), options);
  // A plain int is enough only as long as the listener is called from `io`, which this thread
  // alone runs.
  int notices = 0;
  state->setStoreListener([&] { ++notices; });
  state->start();
  // Read before `io` has run at all, so start() itself must have filled the store. Only the first
  // server is compared, since the one on index 7 depends on the links this machine has.
  const Servers initial = state->store().globalDNS.value_or(Servers{});
  ASSERT_FALSE(initial.empty());
  ASSERT_EQ(initial.front(), "203.0.113.1");

  fake.setDNS({ipv4Entry(0, "203.0.113.9")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (notices == 0 && std::chrono::steady_clock::now() < deadline) {
    // run_for leaves the context stopped when it runs out of work; without restart() the following
    // rounds would return at once and handle nothing.
    io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(state->store().globalDNS, Servers{"203.0.113.9"});
  // The state goes first, then poll() runs whatever handlers are ready after its end, while the
  // context still exists.
  state.reset();
  io.poll();
}

}  // namespace
}  // namespace pulsebay
