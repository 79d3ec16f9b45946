/*
 * Exercises the helper's D-Bus clients against fakes of NetworkManager, systemd-resolved,
 * systemd-networkd, polkit and systemd on a private bus. A fake claims the real service's bus name
 * and answers from its own thread, while the client under test reaches it through a separate
 * connection to the same address. The test steers a fake through its fields and reads back what
 * the client wrote or asked. The later tests put the DNS writer and the request service on top, so
 * that a request passes through authorization and backend choice. Tests that need the bus are
 * skipped when there is no dbus-daemon.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <asio/post.hpp>

#include <sdbus-c++/sdbus-c++.h>

#include "helper/helper_test_support.hpp"
#include "helper/network_manager_backend.hpp"
#include "helper/resolved_backend.hpp"
#include "helper/system_configuration_error.hpp"
#include "helper/system_dns_writer.hpp"
#include "helper/helper_service.hpp"
#include "dns/helper_request.hpp"
#include "platform/bus_names.hpp"
#include "platform/nm_dns_settings.hpp"
#include "platform/polkit_authority.hpp"
#include "platform/systemd_helper_registration.hpp"

namespace pulsebay::helper {
namespace {

using namespace std::chrono_literals;
using Settings = NMSettings;

// Each call opens a new connection, so a client and a fake are separate peers on the bus. The
// client can then block on a call while the fake's thread answers it.
std::unique_ptr<sdbus::IConnection> connect(const std::string& address) {
  return sdbus::createSessionBusConnectionWithAddress(address);
}

// A service on the test's private bus: its own connection, named, served on its own thread.
struct FakeService {
  FakeService(const std::string& address, const std::string& name) : connection(connect(address)) {
    // The name is taken here, but calls to it are answered only after start() runs the event loop.
    connection->requestName(name);
  }
  // Leaving the loop first ends the thread that runs the handlers, so none runs while the objects
  // are destroyed. The objects then go before the connection they are registered on.
  ~FakeService() {
    connection->leaveEventLoop();
    objects.clear();
  }
  // The reference stays valid as more objects are added: the vector may move its pointers, but not
  // the objects they own.
  sdbus::IObject& object(const std::string& path) {
    objects.push_back(sdbus::createObject(*connection, path));
    return *objects.back();
  }
  // Publishes what has been registered so far, so a fake calls this last in its constructor, after
  // its objects have their methods and properties.
  void start() {
    for (auto& object : objects) object->finishRegistration();
    connection->enterEventLoopAsync();
  }
  std::unique_ptr<sdbus::IConnection> connection;
  std::vector<std::unique_ptr<sdbus::IObject>> objects;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the helper and let the test run on.
#define REQUIRE_BUS(bus) \
  if ((bus).address().empty()) GTEST_SKIP() << "dbus-daemon isn't available"

// --- NetworkManager --------------------------------------------------------------------------------

std::uint32_t v4(const char* text) {
  in_addr address{};
  ::inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

std::vector<std::uint8_t> v6(const char* text) {
  // An IPv6 address takes exactly 16 bytes, and inet_pton fills them in place.
  std::vector<std::uint8_t> bytes(16);
  ::inet_pton(AF_INET6, text, bytes.data());
  return bytes;
}

// What the fake tells about one active connection. The id, type and state are served by the active
// connection object and the settings by the profile object, so the two can differ: Office's
// settings hold no type at all.
struct FakeProfile {
  std::string id;
  std::string type;
  Settings settings;
  std::uint32_t state = 2;  // activated
};

// NetworkManager refuses DNS servers for a family that is switched off.
void refuseDNSOfSwitchedOffFamilies(const Settings& settings) {
  for (const char* family : {"ipv4", "ipv6"}) {
    const auto setting = settings.find(family);
    if (setting == settings.end()) continue;
    const auto method = setting->second.find("method");
    const auto dns = setting->second.find("dns");
    // A family with no method or no server list has nothing to object to and passes.
    if (method == setting->second.end() || dns == setting->second.end()) continue;
    const auto name = method->second.get<std::string>();
    // The two families store their servers differently: IPv4 as 32-bit numbers, IPv6 as byte
    // arrays. Reading a variant as the wrong type would throw.
    const bool empty = family == std::string("ipv4") ? dns->second.get<std::vector<std::uint32_t>>().empty()
                                                     : dns->second.get<std::vector<std::vector<std::uint8_t>>>().empty();
    // An empty list is accepted even for a family that is off. Office has IPv6 set to "ignore", so
    // any IPv6 server written to it is refused here, and a backend that doesn't skip the family
    // fails its write.
    if ((name == "disabled" || name == "ignore") && !empty) {
      throw sdbus::Error("org.freedesktop.NetworkManager.Settings.Connection.InvalidProperty",
                         std::string(family) + ".dns: this property is not allowed for 'method=" + name + "'");
    }
  }
}

// NetworkManager with active profiles, each on a device of its own.
struct FakeNetworkManager {
  // Profile number n becomes three objects, ActiveConnection/n, Settings/n and Devices/n, linked
  // through the Connection and Devices properties. The number is the profile's position in the
  // list, so Office, the second of the standard profiles, is Settings/1 and Devices/1.
  FakeNetworkManager(const std::string& address, std::vector<FakeProfile> initial)
      : service(address, "org.freedesktop.NetworkManager"), profiles(std::move(initial)) {
    std::vector<sdbus::ObjectPath> active;
    for (std::size_t index = 0; index < profiles.size(); ++index) {
      const auto n = std::to_string(index);
      active.emplace_back("/org/freedesktop/NetworkManager/ActiveConnection/" + n);
      auto& activeObject = service.object(active.back());
      const char* activeInterface = "org.freedesktop.NetworkManager.Connection.Active";
      activeObject.registerProperty("Connection").onInterface(activeInterface).withGetter([n] {
        return sdbus::ObjectPath("/org/freedesktop/NetworkManager/Settings/" + n);
      });
      activeObject.registerProperty("Id").onInterface(activeInterface).withGetter([this, index] { return profiles[index].id; });
      activeObject.registerProperty("Type").onInterface(activeInterface).withGetter([this, index] { return profiles[index].type; });
      activeObject.registerProperty("State").onInterface(activeInterface).withGetter([this, index] { return profiles[index].state; });
      activeObject.registerProperty("Devices").onInterface(activeInterface).withGetter([n] {
        return std::vector<sdbus::ObjectPath>{sdbus::ObjectPath("/org/freedesktop/NetworkManager/Devices/" + n)};
      });

      auto& settingsObject = service.object("/org/freedesktop/NetworkManager/Settings/" + n);
      const char* connectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
      settingsObject.registerMethod("GetSettings").onInterface(connectionInterface).implementedAs([this, index] {
        std::lock_guard lock(mutex);
        return profiles[index].settings;
      });
      // Update replaces the stored settings as a whole and merges nothing. The backend therefore
      // has to send back all it read, or the search domains and the connection's id would be lost.
      settingsObject.registerMethod("Update").onInterface(connectionInterface).implementedAs([this, index](const Settings& settings) {
        std::lock_guard lock(mutex);
        // Refused before anything is stored or counted, so a failed update leaves both the
        // settings and `updates` as they were.
        if (failingUpdate == profiles[index].id) {
          throw sdbus::Error("org.freedesktop.NetworkManager.Settings.Connection.Failed", "refused");
        }
        refuseDNSOfSwitchedOffFamilies(settings);
        profiles[index].settings = settings;
        ++updates;
      });

      auto& device = service.object("/org/freedesktop/NetworkManager/Devices/" + n);
      // The settings passed in are ignored; just the device's number is noted, which shows which
      // devices were told to apply a change.
      device.registerMethod("Reapply")
          .onInterface("org.freedesktop.NetworkManager.Device")
          .implementedAs([this, n](const Settings&, std::uint64_t, std::uint32_t) {
            std::lock_guard lock(mutex);
            if (failReapply) throw sdbus::Error("org.freedesktop.NetworkManager.Device.IncompatibleConnection", "no");
            reapplied.push_back(n);
          });
    }
    auto& manager = service.object("/org/freedesktop/NetworkManager");
    // The list is captured by value because it is local to the constructor, while the getter is
    // called long after that has returned.
    manager.registerProperty("ActiveConnections").onInterface("org.freedesktop.NetworkManager").withGetter([active] {
      return active;
    });
    // The path "/" is how D-Bus says that there is no such object, here for a negative index.
    manager.registerProperty("PrimaryConnection").onInterface("org.freedesktop.NetworkManager").withGetter([this] {
      return sdbus::ObjectPath(primary < 0 ? "/" : "/org/freedesktop/NetworkManager/ActiveConnection/" + std::to_string(primary));
    });
    service.start();
  }

  // Returns a copy made under the lock, so the test can look at it while the bus thread goes on
  // serving.
  Settings settingsOf(std::size_t index) {
    std::lock_guard lock(mutex);
    return profiles[index].settings;
  }

  FakeService service;
  std::mutex mutex;
  std::vector<FakeProfile> profiles;
  // Atomic because the test sets it after the service has started, and the getter on the bus
  // thread reads it without the mutex.
  std::atomic<int> primary{-1};  // index of the primary connection; none when negative
  std::string failingUpdate;
  bool failReapply = false;
  int updates = 0;
  std::vector<std::string> reapplied;
};

// The search domain "lan" is there to be preserved: the tests check that it survives both writing
// servers and going back to automatic ones.
Settings homeSettings() {
  return {{"connection", {{"id", sdbus::Variant(std::string("Home"))}, {"type", sdbus::Variant(std::string("802-11-wireless"))}}},
          {"ipv4",
           {{"method", sdbus::Variant(std::string("auto"))},
            {"dns-search", sdbus::Variant(std::vector<std::string>{"lan"})},
            {"dns", sdbus::Variant(std::vector<std::uint32_t>{})}}},
          {"ipv6", {{"method", sdbus::Variant(std::string("auto"))}}}};
}

// IPv6 is set to "ignore", which makes this the profile for checking that a family switched off is
// left alone.
Settings officeSettings() {
  return {{"connection", {{"id", sdbus::Variant(std::string("Office"))}}},
          {"ipv4", {{"method", sdbus::Variant(std::string("auto"))}}},
          {"ipv6", {{"method", sdbus::Variant(std::string("ignore"))}}}};
}

Settings vpnSettings(const std::string& serviceType) {
  return {{"vpn", {{"service-type", sdbus::Variant(serviceType)}}}};
}

// The order matters to the tests: positions 0 to 3 are Home, Office, Work and wg0, and both the
// object paths below and settingsOf() go by position.
std::vector<FakeProfile> standardProfiles() {
  return {{"Home", "802-11-wireless", homeSettings()},
          {"Office", "802-3-ethernet", officeSettings()},
          {"Work", "vpn", vpnSettings("org.freedesktop.NetworkManager.l2tp")},
          {"wg0", "wireguard", {}}};
}

const std::string homePath = "/org/freedesktop/NetworkManager/Settings/0";
const std::string officePath = "/org/freedesktop/NetworkManager/Settings/1";

// Throws when the setting or key is missing or has another type, so a test that expects a value
// fails instead of reading a default.
template <class T>
T value(const Settings& settings, const std::string& setting, const std::string& key) {
  return settings.at(setting).at(key).get<T>();
}

// A readable text of settings, for comparing them (the values the fakes use).
std::string describe(const Settings& settings) {
  // IPv6 servers enter the text by their number alone, so two lists of one address each read the
  // same. Where the addresses matter, the tests compare them through value() or dnsServers(). An
  // unexpected type shows as "?".
  std::string text;
  for (const auto& [setting, properties] : settings) {
    for (const auto& [key, value] : properties) {
      text += setting + "." + key + "=";
      if (value.containsValueOfType<std::string>()) {
        text += value.get<std::string>();
      } else if (value.containsValueOfType<bool>()) {
        text += value.get<bool>() ? "true" : "false";
      } else if (value.containsValueOfType<std::vector<std::string>>()) {
        for (const auto& item : value.get<std::vector<std::string>>()) text += item + ",";
      } else if (value.containsValueOfType<std::vector<std::uint32_t>>()) {
        for (const auto item : value.get<std::vector<std::uint32_t>>()) text += std::to_string(item) + ",";
      } else if (value.containsValueOfType<std::vector<std::vector<std::uint8_t>>>()) {
        text += std::to_string(value.get<std::vector<std::vector<std::uint8_t>>>().size()) + " addresses";
      } else {
        text += "?";
      }
      text += ";";
    }
  }
  return text;
}

TEST(NetworkManagerBackend, ListsActiveProfilesWithTunnelsAsVPNs) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeNetworkManager nm(bus.address(), standardProfiles());
  NetworkManagerBackend backend(connect(bus.address()));
  // The second-last field is the interface type. Work becomes L2TP through its service-type, while
  // wg0, whose settings are empty, becomes VPN from its type alone.
  const std::vector<NetworkServiceInfo> expected{
      {homePath, "Home", true, "Wi-Fi", std::nullopt},
      {officePath, "Office", true, "Ethernet", std::nullopt},
      {"/org/freedesktop/NetworkManager/Settings/2", "Work", true, "L2TP", std::nullopt},
      {"/org/freedesktop/NetworkManager/Settings/3", "wg0", true, "VPN", std::nullopt}};
  EXPECT_EQ(backend.services(), expected);
  // Checks the bus name lookup both ways: the fake owns NetworkManager's name, and nobody on this
  // bus owns resolved's.
  EXPECT_TRUE(BusNames::hasOwner(*nm.service.connection, NMDNSSettings::busName));
  EXPECT_FALSE(BusNames::hasOwner(*nm.service.connection, "org.freedesktop.resolve1"));
}

TEST(NetworkManagerBackend, ThePrimaryConnectionComesFirstAndOnlyActivatedOnesCount) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  auto profiles = standardProfiles();
  profiles.push_back({"Guest", "802-11-wireless", homeSettings(), 1});  // still activating
  FakeNetworkManager nm(bus.address(), profiles);
  // Position 1 is Office, which moves to the front. The others keep their order, and Guest, in
  // state 1, isn't listed.
  nm.primary = 1;
  NetworkManagerBackend backend(connect(bus.address()));
  std::vector<std::string> names;
  for (const auto& service : backend.services()) names.push_back(service.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Office", "Home", "Work", "wg0"}));
  // The profile still activating is not written, whatever its id.
  backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {"/org/freedesktop/NetworkManager/Settings/4"});
  // Settings/4 is Guest. A profile that isn't activated is skipped without an error, just like an
  // id that doesn't exist.
  EXPECT_EQ(nm.updates, 0);
}

TEST(NetworkManagerBackend, AFamilySwitchedOffIsNeverGivenServers) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeNetworkManager nm(bus.address(), standardProfiles());
  NetworkManagerBackend backend(connect(bus.address()));
  // Office has IPv6 ignored: its IPv4 servers are written, its IPv6 setting stays as it was.
  backend.setDNS(std::vector<std::string>{"198.51.100.1", "2001:db8::1"}, {homePath, officePath});
  const auto office = nm.settingsOf(1);
  // Of the two servers given, Office takes the IPv4 one. Had the IPv6 one been sent as well, the
  // fake would have refused the update and the call would have thrown.
  EXPECT_EQ(value<std::vector<std::uint32_t>>(office, "ipv4", "dns"), std::vector<std::uint32_t>{v4("198.51.100.1")});
  EXPECT_EQ(describe({{"ipv6", office.at("ipv6")}}), describe({{"ipv6", officeSettings().at("ipv6")}}));
  EXPECT_EQ(NMDNSSettings::dnsServers(nm.settingsOf(0)), (std::vector<std::string>{"198.51.100.1", "2001:db8::1"}));
  // Going back to automatic servers must skip the switched-off family too, since writing it would
  // add keys that weren't there.
  backend.setDNS(std::nullopt, {homePath, officePath});
  EXPECT_EQ(describe({{"ipv6", nm.settingsOf(1).at("ipv6")}}), describe({{"ipv6", officeSettings().at("ipv6")}}));
}

TEST(NetworkManagerBackend, InterfaceTypesOfProfiles) {
  struct Case {
    const char* type;
    std::optional<std::string> vpnService;
    std::string interfaceType;
    std::optional<std::string> subType;
  };
  // The service-type decides only for the type "vpn", and one without a mapping, such as openvpn,
  // falls back to "VPN". A type with no name of its own, such as bridge, is passed through as it
  // is. PPPoE is the one case with a subtype.
  for (const Case& c : {Case{"vpn", "org.freedesktop.NetworkManager.l2tp", "L2TP", std::nullopt},
                        Case{"vpn", "org.freedesktop.NetworkManager.pptp", "PPTP", std::nullopt},
                        Case{"vpn", "org.freedesktop.NetworkManager.strongswan", "IPSec", std::nullopt},
                        Case{"vpn", "org.freedesktop.NetworkManager.libreswan", "IPSec", std::nullopt},
                        Case{"vpn", "org.freedesktop.NetworkManager.openvpn", "VPN", std::nullopt},
                        Case{"vpn", std::nullopt, "VPN", std::nullopt}, Case{"wireguard", std::nullopt, "VPN", std::nullopt},
                        Case{"tun", std::nullopt, "VPN", std::nullopt}, Case{"pppoe", std::nullopt, "PPP", "PPPoE"},
                        Case{"802-3-ethernet", std::nullopt, "Ethernet", std::nullopt},
                        Case{"bridge", std::nullopt, "bridge", std::nullopt}}) {
    const auto [type, subType] = NetworkManagerBackend::interfaceType(c.type, c.vpnService);
    EXPECT_EQ(type, c.interfaceType) << c.type;
    EXPECT_EQ(subType, c.subType) << c.type;
    // The four tunnel types count as VPNs. PPP does not, so a PPPoE line is treated as an ordinary
    // connection.
    EXPECT_EQ((NetworkServiceInfo{"x", "x", true, type, subType}).isVPN(), c.interfaceType == "L2TP" ||
                                                                             c.interfaceType == "PPTP" ||
                                                                             c.interfaceType == "IPSec" ||
                                                                             c.interfaceType == "VPN");
  }
}

TEST(NetworkManagerBackend, WritesServersByFamilyIgnoringAutomaticDNSAndRevertsKeepingSearchDomains) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeNetworkManager nm(bus.address(), standardProfiles());
  NetworkManagerBackend backend(connect(bus.address()));

  // "/nowhere" matches no profile and is passed over, while Home beside it is still written.
  backend.setDNS(std::vector<std::string>{"198.51.100.1", "2001:db8::1", "203.0.113.2"}, {homePath, "/nowhere"});
  auto home = nm.settingsOf(0);
  // The three servers are split by family, each list keeping the order given: two go to ipv4.dns
  // and one to ipv6.dns.
  EXPECT_EQ(value<std::vector<std::uint32_t>>(home, "ipv4", "dns"),
            (std::vector<std::uint32_t>{v4("198.51.100.1"), v4("203.0.113.2")}));
  // Without this flag NetworkManager would use the servers from DHCP alongside the ones written.
  EXPECT_TRUE(value<bool>(home, "ipv4", "ignore-auto-dns"));
  EXPECT_EQ(value<std::vector<std::vector<std::uint8_t>>>(home, "ipv6", "dns"),
            (std::vector<std::vector<std::uint8_t>>{v6("2001:db8::1")}));
  EXPECT_TRUE(value<bool>(home, "ipv6", "ignore-auto-dns"));
  EXPECT_EQ(value<std::vector<std::string>>(home, "ipv4", "dns-search"), std::vector<std::string>{"lan"});
  EXPECT_EQ(value<std::string>(home, "connection", "id"), "Home");
  EXPECT_EQ(NMDNSSettings::dnsServers(home), (std::vector<std::string>{"198.51.100.1", "203.0.113.2", "2001:db8::1"}));
  // Just Home's device is applied again; the profiles that weren't named keep running undisturbed.
  EXPECT_EQ(nm.reapplied, std::vector<std::string>{"0"});
  EXPECT_EQ(describe(nm.settingsOf(1)), describe(officeSettings()));

  // No list at all means automatic servers again: the lists are emptied and ignore-auto-dns is
  // switched off for both families.
  backend.setDNS(std::nullopt, {homePath});
  home = nm.settingsOf(0);
  EXPECT_TRUE(value<std::vector<std::uint32_t>>(home, "ipv4", "dns").empty());
  EXPECT_FALSE(value<bool>(home, "ipv4", "ignore-auto-dns"));
  EXPECT_FALSE(value<bool>(home, "ipv6", "ignore-auto-dns"));
  EXPECT_EQ(value<std::vector<std::string>>(home, "ipv4", "dns-search"), std::vector<std::string>{"lan"});

  // A family that is switched off stays untouched without servers of its own.
  backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {officePath});
  EXPECT_EQ(describe({{"ipv6", nm.settingsOf(1).at("ipv6")}}), describe({{"ipv6", officeSettings().at("ipv6")}}));
}

TEST(NetworkManagerBackend, AFailurePartWayPutsBackTheProfilesAlreadyChanged) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  {
    FakeNetworkManager nm(bus.address(), standardProfiles());
    // Home comes first in the list, so it has already been written when Office is refused and has
    // to be undone.
    nm.failingUpdate = "Office";
    NetworkManagerBackend backend(connect(bus.address()));
    try {
      backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {homePath, officePath});
      FAIL();
    } catch (const SystemConfigurationError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Writing DNS settings for Office failed (org.freedesktop.NetworkManager.Settings.Connection.Failed: "
                "refused)");
    }
    EXPECT_EQ(nm.updates, 2);  // Home written, then put back
    EXPECT_EQ(describe(nm.settingsOf(0)), describe(homeSettings()));
  }
  {
    // The first fake gave up NetworkManager's bus name at the end of its scope, so this one can
    // claim it.
    FakeNetworkManager nm(bus.address(), standardProfiles());
    // Each Reapply is refused, including any made while undoing. The stored settings of both
    // profiles must be put back all the same.
    nm.failReapply = true;
    NetworkManagerBackend backend(connect(bus.address()));
    try {
      backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {homePath, officePath});
      FAIL();
    } catch (const SystemConfigurationError& error) {
      EXPECT_EQ(error.step(), "Applying");
      EXPECT_EQ(error.cause(), "org.freedesktop.NetworkManager.Device.IncompatibleConnection: no");
    }
    EXPECT_EQ(describe(nm.settingsOf(0)), describe(homeSettings()));
    EXPECT_EQ(describe(nm.settingsOf(1)), describe(officeSettings()));
  }
}

TEST(NetworkManagerBackend, AManagerThatCantBeReadFailsTheListing) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  // The bus works but nobody owns NetworkManager's name, so connecting succeeds and the first call
  // to it fails.
  NetworkManagerBackend backend(connect(bus.address()));
  try {
    backend.services();
    FAIL();
  } catch (const SystemConfigurationError& error) {
    EXPECT_EQ(error.step(), "Reading the current network set");
    // The bus's own message says which name was missing.
    EXPECT_TRUE(error.cause().starts_with("org.freedesktop.DBus.Error.ServiceUnknown: ")) << error.cause();
    EXPECT_NE(error.cause().find("org.freedesktop.NetworkManager"), std::string::npos) << error.cause();
  }
}

// --- systemd-resolved --------------------------------------------------------------------------------

using ResolvedAddress = sdbus::Struct<std::int32_t, std::vector<std::uint8_t>>;

// Keeps the servers of each link by interface index, a missing entry meaning that none were set.
// Two links can be made to refuse: failingLink with a plain denial, and networkdLink with
// LinkBusy, the answer that sends the backend to systemd-networkd.
struct FakeResolved {
  explicit FakeResolved(const std::string& address) : service(address, "org.freedesktop.resolve1") {
    auto& manager = service.object("/org/freedesktop/resolve1");
    const char* interface = "org.freedesktop.resolve1.Manager";
    // The first digit of the index is escaped in the path as its hexadecimal character code: index
    // 2 is the character 0x32, giving "_32", and index 3 gives "_33".
    manager.registerMethod("GetLink").onInterface(interface).implementedAs([](std::int32_t index) {
      return sdbus::ObjectPath("/org/freedesktop/resolve1/link/_3" + std::to_string(index));
    });
    manager.registerMethod("SetLinkDNS").onInterface(interface).implementedAs(
        [this](std::int32_t index, const std::vector<ResolvedAddress>& addresses) {
          std::lock_guard lock(mutex);
          if (index == failingLink) throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "no");
          if (index == networkdLink) throw sdbus::Error("org.freedesktop.resolve1.LinkBusy", "Link is managed.");
          dns[index] = addresses;
        });
    manager.registerMethod("RevertLink").onInterface(interface).implementedAs([this](std::int32_t index) {
      std::lock_guard lock(mutex);
      if (index == networkdLink) throw sdbus::Error("org.freedesktop.resolve1.LinkBusy", "Link is managed.");
      dns.erase(index);
      ++reverts;
    });
    manager.registerMethod("FlushCaches").onInterface(interface).implementedAs([this] { ++flushes; });
    // Links 2 and 3 are the ones the tests write, so just these have an object from which the
    // earlier servers can be read.
    for (int index : {2, 3}) {
      auto& link = service.object("/org/freedesktop/resolve1/link/_3" + std::to_string(index));
      link.registerProperty("DNS").onInterface("org.freedesktop.resolve1.Link").withGetter([this, index] {
        std::lock_guard lock(mutex);
        const auto found = dns.find(index);
        return found == dns.end() ? std::vector<ResolvedAddress>{} : found->second;
      });
    }
    service.start();
  }
  std::map<int, std::vector<ResolvedAddress>> snapshot() {
    std::lock_guard lock(mutex);
    return dns;
  }
  FakeService service;
  std::mutex mutex;
  std::map<int, std::vector<ResolvedAddress>> dns;
  // Zero stands for no link, since interface indexes start at 1.
  int failingLink = 0;
  // A link systemd-networkd manages: resolved refuses to change it.
  int networkdLink = 0;
  int reverts = 0;
  std::atomic<int> flushes{0};
};

// One link for each case the callers tell apart: two ordinary ones, a tunnel, and one that is
// down. The names serve as the service ids in setDNS.
std::vector<ResolvedLink> fakeLinks() {
  return {{2, "eth0", true, "Ethernet"}, {3, "wlan0", true, "Wi-Fi"}, {4, "wg0", true, "VPN"}, {5, "eth1", false, "Ethernet"}};
}

TEST(ResolvedBackend, SetsAndRevertsLinkServersAndPutsBackOnFailure) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeResolved resolved(bus.address());
  ResolvedBackend backend(connect(bus.address()), fakeLinks);
  const auto services = backend.services();
  ASSERT_EQ(services.size(), 4u);
  EXPECT_TRUE(services[2].isVPN());
  EXPECT_FALSE(services[3].enabled);

  backend.setDNS(std::vector<std::string>{"198.51.100.1", "2001:db8::1"}, {"eth0", "wlan0"});
  // Each address goes out with its family and raw bytes, in the order given and without a split by
  // family. Both links get the same list.
  const std::vector<ResolvedAddress> expected{{AF_INET, {198, 51, 100, 1}}, {AF_INET6, v6("2001:db8::1")}};
  EXPECT_EQ(resolved.snapshot(), (std::map<int, std::vector<ResolvedAddress>>{{2, expected}, {3, expected}}));

  // wlan0 fails: eth0, already changed, gets its servers back.
  resolved.failingLink = 3;
  try {
    backend.setDNS(std::vector<std::string>{"203.0.113.5"}, {"eth0", "wlan0"});
    FAIL();
  } catch (const SystemConfigurationError& error) {
    EXPECT_EQ(std::string(error.what()), "Writing DNS settings for wlan0 failed (org.freedesktop.DBus.Error.AccessDenied: no)");
  }
  EXPECT_EQ(resolved.snapshot().at(2), expected);

  resolved.failingLink = 0;
  backend.setDNS(std::nullopt, {"eth0", "wlan0"});
  EXPECT_TRUE(resolved.snapshot().empty());
  // Two reverts, one for each link just now. The earlier undo is not among them: it wrote eth0's
  // old servers back instead of reverting the link, which would have dropped them.
  EXPECT_EQ(resolved.reverts, 2);
}

// systemd-networkd's own per-link DNS servers.
struct FakeNetworkd {
  // Takes the same address list as resolved but names its revert RevertLinkDNS. It keeps a map of
  // its own, so a test can tell which of the two services a write reached.
  explicit FakeNetworkd(const std::string& address) : service(address, "org.freedesktop.network1") {
    auto& manager = service.object("/org/freedesktop/network1");
    const char* interface = "org.freedesktop.network1.Manager";
    manager.registerMethod("SetLinkDNS").onInterface(interface).implementedAs(
        [this](std::int32_t index, const std::vector<ResolvedAddress>& addresses) {
          std::lock_guard lock(mutex);
          dns[index] = addresses;
        });
    manager.registerMethod("RevertLinkDNS").onInterface(interface).implementedAs([this](std::int32_t index) {
      std::lock_guard lock(mutex);
      dns.erase(index);
    });
    service.start();
  }
  std::map<int, std::vector<ResolvedAddress>> snapshot() {
    std::lock_guard lock(mutex);
    return dns;
  }
  FakeService service;
  std::mutex mutex;
  std::map<int, std::vector<ResolvedAddress>> dns;
};

// Goes from a refusal with nobody to turn to, through a write split over two services, to a revert
// that takes the same two ways.
TEST(ResolvedBackend, ALinkNetworkdManagesIsWrittenThroughNetworkd) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeResolved resolved(bus.address());
  resolved.networkdLink = 2;
  ResolvedBackend backend(connect(bus.address()), fakeLinks);
  const std::vector<ResolvedAddress> expected{{AF_INET, {198, 51, 100, 1}}};
  // Without networkd to ask, resolved's refusal is reported as it gave it.
  try {
    backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {"eth0"});
    FAIL();
  } catch (const SystemConfigurationError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Writing DNS settings for eth0 failed (org.freedesktop.resolve1.LinkBusy: Link is managed.)");
  }

  // Joins the bus after the backend's first try. The same backend then finds it, so whether
  // networkd is there isn't settled at construction.
  FakeNetworkd networkd(bus.address());
  // eth0, index 2, is busy in resolved and goes through networkd, while wlan0, index 3, is still
  // written through resolved. Each map must hold just its own link.
  backend.setDNS(std::vector<std::string>{"198.51.100.1"}, {"eth0", "wlan0"});
  EXPECT_EQ(networkd.snapshot(), (std::map<int, std::vector<ResolvedAddress>>{{2, expected}}));
  EXPECT_EQ(resolved.snapshot(), (std::map<int, std::vector<ResolvedAddress>>{{3, expected}}));
  backend.setDNS(std::nullopt, {"eth0", "wlan0"});
  EXPECT_TRUE(networkd.snapshot().empty());
  EXPECT_TRUE(resolved.snapshot().empty());
}

// Builds a small copy of the kernel's network directory, with one subdirectory for each interface,
// and expects four of the eight to be listed. Loopback, the bridge and both veth interfaces are
// left out, while wg0 and ppp0 are kept although no hardware backs them.
TEST(ResolvedBackend, OnlyTheMachinesOwnLinksAreListed) {
  testing::ScratchDir sys;
  struct Link {
    const char* name;
    int index;
    unsigned type;
    unsigned flags;
    const char* uevent;
    bool hardware;
    bool enslaved;
  };
  // The lowest flag bit is IFF_UP. It is set in each of these values, 0x1003 as well as 0x91, so
  // the links expected below are all marked as up.
  for (const Link& link : {Link{"lo", 1, 772, 0x9, "INTERFACE=lo\n", false, false},
                           Link{"enp3s0", 2, 1, 0x1003, "INTERFACE=enp3s0\n", true, false},
                           Link{"wlp2s0", 3, 1, 0x1003, "DEVTYPE=wlan\nINTERFACE=wlp2s0\n", true, false},
                           Link{"docker0", 4, 1, 0x1003, "DEVTYPE=bridge\nINTERFACE=docker0\n", false, false},
                           Link{"veth1a2b", 5, 1, 0x1003, "INTERFACE=veth1a2b\n", false, true},
                           Link{"wg0", 6, 65534, 0x91, "DEVTYPE=wireguard\nINTERFACE=wg0\n", false, false},
                           Link{"ppp0", 7, 512, 0x10d1, "INTERFACE=ppp0\n", false, false},
                           Link{"vethc0", 8, 1, 0x1003, "INTERFACE=vethc0\n", false, false}}) {
    const auto dir = sys.path() / link.name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ifindex") << link.index << "\n";
    std::ofstream(dir / "type") << link.type << "\n";
    // Written in hexadecimal with its prefix, as the kernel does, so the reader must not take it
    // for a decimal number.
    std::ofstream(dir / "flags") << "0x" << std::hex << link.flags << "\n";
    std::ofstream(dir / "uevent") << link.uevent;
    // In sysfs a "device" entry exists for an interface backed by hardware and "master" for one
    // that belongs to a bridge. These entries, not the name, tell enp3s0 from a veth interface of
    // the same type.
    if (link.hardware) std::filesystem::create_directories(dir / "device");
    if (link.enslaved) std::filesystem::create_directory_symlink(sys.path() / "docker0", dir / "master");
  }
  const std::vector<ResolvedLink> expected{{2, "enp3s0", true, "Ethernet"},
                                           {3, "wlp2s0", true, "Wi-Fi"},
                                           {6, "wg0", true, "VPN"},
                                           {7, "ppp0", true, "PPP"}};
  EXPECT_EQ(ResolvedBackend::systemLinks(sys.path()), expected);
}

// --- polkit --------------------------------------------------------------------------------------

using PolkitDetails = std::map<std::string, sdbus::Variant>;

// Records the latest question and answers it with `allow`. A subject without one of its three
// details, or with one of another type, makes the handler throw, so a badly formed question
// doesn't get an answer.
struct FakePolkit {
  explicit FakePolkit(const std::string& address) : service(address, "org.freedesktop.PolicyKit1") {
    auto& authority = service.object("/org/freedesktop/PolicyKit1/Authority");
    authority.registerMethod("CheckAuthorization")
        .onInterface("org.freedesktop.PolicyKit1.Authority")
        .implementedAs([this](const sdbus::Struct<std::string, PolkitDetails>& subject, const std::string& action,
                              const std::map<std::string, std::string>&, std::uint32_t flags, const std::string&) {
          std::lock_guard lock(mutex);
          kind = std::get<0>(subject);
          pid = std::get<1>(subject).at("pid").get<std::uint32_t>();
          startTime = std::get<1>(subject).at("start-time").get<std::uint64_t>();
          uid = std::get<1>(subject).at("uid").get<std::int32_t>();
          askedAction = action;
          askedFlags = flags;
          // The first value says whether the action is authorized, the second whether a challenge
          // would be needed.
          return sdbus::Struct<bool, bool, std::map<std::string, std::string>>{allow, false, {}};
        });
    service.start();
  }
  FakeService service;
  std::mutex mutex;
  bool allow = false;
  std::string kind, askedAction;
  std::uint32_t pid = 0, askedFlags = 0;
  std::uint64_t startTime = 0;
  std::int32_t uid = -1;
};

TEST(PolkitAuthority, AsksAboutTheProcessAndReadsTheAnswer) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  // The start time goes with the pid so that polkit can tell this process from a later one that
  // was given the same number.
  const auto subject = PolkitAuthority::subject(::getpid(), ::getuid());
  ASSERT_TRUE(subject);
  EXPECT_GT(subject->startTime, 0u);
  // Pid 0 names no process that could be asked about, so there is no subject.
  EXPECT_FALSE(PolkitAuthority::subject(0, 0));

  auto client = connect(bus.address());
  // Nobody answers yet: polkit can't be asked.
  EXPECT_EQ(PolkitAuthority(*client).check(*subject, "org.pulsebay.Pulsebay.helper.set-dns", true),
            PolkitAnswer::unavailable);

  FakePolkit polkit(bus.address());
  EXPECT_EQ(PolkitAuthority(*client).check(*subject, "org.pulsebay.Pulsebay.helper.set-dns", true),
            PolkitAnswer::notAuthorized);
  EXPECT_EQ(polkit.kind, "unix-process");
  EXPECT_EQ(polkit.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(polkit.startTime, subject->startTime);
  EXPECT_EQ(polkit.uid, static_cast<std::int32_t>(::getuid()));
  EXPECT_EQ(polkit.askedAction, "org.pulsebay.Pulsebay.helper.set-dns");
  // The `true` passed above arrives as flag 1, which lets polkit ask the user. The call with
  // `false` below arrives as 0.
  EXPECT_EQ(polkit.askedFlags, 1u);

  polkit.allow = true;
  EXPECT_EQ(PolkitAuthority(*client).check(*subject, "org.pulsebay.Pulsebay.helper.flush-cache", false),
            PolkitAnswer::authorized);
  EXPECT_EQ(polkit.askedFlags, 0u);
}

// A resolv.conf of the test's own, and no cache to flush.
struct SystemFiles {
  SystemFiles() {
    std::ofstream(paths.file) << "nameserver 192.0.2.1\n";
    // Nothing listens at this path, so a flush takes nscd for not running and passes it over.
    noCaches.nscdSocket = dir.path() / "no-nscd";
  }
  testing::ScratchDir dir;
  const ResolvConfPaths paths{dir.path() / "resolv.conf", dir.path() / "resolv.conf.saved"};
  CacheFlush noCaches;
};

// The service on a loop of its own; each request is handed to it on the loop and its reply awaited.
struct RunningService {
  // The loop's thread starts last, once the service and the work guard exist. The guard keeps
  // run() from returning while no request is waiting.
  RunningService(DNSWriting& writer, PeerAuthorizer& authorizer, HelperPeerPolicy policy, HelperServiceTimes times = {})
      : service(loop.io.get_executor(), loop.workers.get_executor(), writer, authorizer, std::move(policy), times),
        thread([this] { loop.io.run(); }) {}
  // The loop is stopped and its thread joined before the workers are waited for, so no handler is
  // still running on the loop when the members are destroyed.
  ~RunningService() {
    work.reset();
    loop.io.stop();
    thread.join();
    loop.workers.join();
  }
  // The request is posted because the service is to be called on its loop's thread. The promise is
  // shared because the reply callback has to be copyable, and it must live until the reply comes,
  // which may be after this function has returned.
  std::future<std::optional<std::string>> send(const HelperCall& call, const HelperPeer& peer) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    asio::post(loop.io, [this, call, peer, answer] {
      service.handle(call, peer, [answer](std::optional<std::string> reply) { answer->set_value(std::move(reply)); });
    });
    return future;
  }
  // Blocks until the reply comes, so it must be called from the test's thread: on the loop's
  // thread it would wait for itself. An empty reply means success, and a text is the refusal.
  std::optional<std::string> handle(const HelperCall& call, const HelperPeer& peer) { return send(call, peer).get(); }
  testing::HelperLoop loop;
  asio::executor_work_guard<asio::io_context::executor_type> work{loop.io.get_executor()};
  HelperService service;
  std::thread thread;
};

// The service asking polkit on the test's private bus, over a resolv.conf of its own; `uidWithoutPolkit`
// is the user allowed to change DNS when polkit can't be asked.
struct ServiceOverPolkit {
  // The service keeps using the writer and the authorizer, so they are declared before it and
  // destroyed after it. The authorizer is given a way to connect rather than a connection.
  ServiceOverPolkit(const std::string& busAddress, uid_t uidWithoutPolkit, HelperServiceTimes times = {})
      : authorizer([busAddress] { return connect(busAddress); }),
        service(writer, authorizer, policyFor(uidWithoutPolkit), times) {}
  static HelperPeerPolicy policyFor(uid_t uidWithoutPolkit) {
    auto policy = HelperRequest::peerPolicy();
    policy.uidWithoutPolkit = uidWithoutPolkit;
    return policy;
  }
  SystemFiles files;
  // Makes a fresh backend on each call. The files are declared first because both arguments use
  // them.
  SystemDNSWriter writer{[this] { return std::make_unique<ResolvConfBackend>(files.paths); }, files.noCaches};
  PolkitPeerAuthorizer authorizer;
  RunningService service;
};

TEST(PolkitPeerAuthorizer, ThePeersAnswerDecidesAndWithoutPolkitOnlyRootMayChange) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  // This test's process is not the one allowed without polkit.
  ServiceOverPolkit fixture(bus.address(), ::getuid() + 1);
  auto& service = fixture.service;
  const HelperPeer me{{::getpid(), ::getuid(), ::getgid(), std::nullopt}, [] { return true; }, {}};
  const HelperCall set{1, HelperCallKind::setDNS, {"198.51.100.1"}};
  const HelperCall flush{2, HelperCallKind::flushCache, {}};

  EXPECT_EQ(service.handle(set, me), HelperService::setDNSRefused);  // polkit isn't there
  // From here on polkit answers, with `allow` still false, so the refusal is now its decision and
  // not a consequence of its absence.
  FakePolkit polkit(bus.address());
  EXPECT_EQ(service.handle(set, me), HelperService::setDNSRefused);  // polkit says no
  EXPECT_EQ(service.handle(flush, me), HelperService::flushRefused);
  EXPECT_EQ(polkit.askedAction, "org.pulsebay.Pulsebay.helper.flush-cache");
  EXPECT_EQ(polkit.askedFlags, 1u);
  polkit.allow = true;
  EXPECT_EQ(service.handle(set, me), std::nullopt);
  EXPECT_EQ(polkit.askedAction, "org.pulsebay.Pulsebay.helper.set-dns");
  EXPECT_EQ(service.handle(flush, me), std::nullopt);
  // A peer whose process is gone is refused, and so is a pid that now names a process started
  // after the connection was accepted.
  const HelperPeer gone{{0, ::getuid(), ::getgid(), std::nullopt}, [] { return true; }, {}};
  EXPECT_EQ(service.handle(set, gone), HelperService::setDNSRefused);
  const auto started = PolkitAuthority::processStartTime(::getpid());
  ASSERT_TRUE(started);
  const HelperPeer same{{::getpid(), ::getuid(), ::getgid(), *started}, [] { return true; }, {}};
  EXPECT_EQ(service.handle(set, same), std::nullopt);
  // The peer's last number is the latest start time its process may have. With the true value the
  // request passes. One less makes the process look younger than the connection, so its pid must
  // have been reused.
  const HelperPeer reused{{::getpid(), ::getuid(), ::getgid(), *started - 1}, [] { return true; }, {}};
  EXPECT_EQ(service.handle(set, reused), HelperService::setDNSRefused);
}

// polkit when nobody answers the prompt: a question stays open until it is withdrawn, and is then
// answered with polkit's "cancelled" error.
struct SilentPolkit {
  using Answer = sdbus::Struct<bool, bool, std::map<std::string, std::string>>;
  explicit SilentPolkit(const std::string& address) : service(address, "org.freedesktop.PolicyKit1") {
    auto& authority = service.object("/org/freedesktop/PolicyKit1/Authority");
    const char* interface = "org.freedesktop.PolicyKit1.Authority";
    authority.registerMethod("CheckAuthorization")
        .onInterface(interface)
        .implementedAs([this](sdbus::Result<Answer>&& result, const sdbus::Struct<std::string, PolkitDetails>&,
                              const std::string&, const std::map<std::string, std::string>&, std::uint32_t,
                              const std::string& id) {
          // Moving the result out of the handler keeps the call open: the client gets no answer
          // until someone uses or drops it.
          std::lock_guard lock(mutex);
          asked.insert(id);
          open.emplace(id, std::move(result));
        });
    authority.registerMethod("CancelCheckAuthorization").onInterface(interface).implementedAs([this](const std::string& id) {
      std::lock_guard lock(mutex);
      // Noted before the lookup, so a withdrawal counts even when its question is no longer open.
      cancelled.insert(id);
      const auto question = open.find(id);
      if (question == open.end()) return;
      question->second.returnError(sdbus::Error("org.freedesktop.PolicyKit1.Error.Cancelled", "withdrawn"));
      open.erase(question);
    });
    service.start();
  }
  std::size_t askedCount() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
  bool wasAsked(const std::string& id) {
    std::lock_guard lock(mutex);
    return asked.contains(id);
  }
  FakeService service;
  std::mutex mutex;
  std::set<std::string> asked, cancelled;
  std::map<std::string, sdbus::Result<Answer>> open;
};

// The difference matters because an unavailable polkit lets the fallback user through. A polkit
// that is there but silent must not have that effect.
TEST(PolkitAuthority, AQuestionWithdrawnOrLeftOpenIsUnansweredNeverUnavailable) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  const auto subject = PolkitAuthority::subject(::getpid(), ::getuid());
  ASSERT_TRUE(subject);
  auto client = connect(bus.address());
  // The answers arrive asynchronously, so something has to run the client's loop while the test
  // waits on the promise.
  client->enterEventLoopAsync();
  auto polkit = std::make_unique<SilentPolkit>(bus.address());
  {
    PolkitAuthority authority(*client);
    // Asks, waits until the fake holds the question, and only then does `then`. Without the wait,
    // a withdrawal could reach polkit ahead of the question it is meant for.
    const auto ask = [&](const std::string& id, std::promise<PolkitAnswer>& answer, const std::function<void()>& then) {
      authority.checkAsync(*subject, "org.pulsebay.Pulsebay.helper.set-dns", true, id,
                           [&answer](PolkitAnswer given) { answer.set_value(given); });
      while (!polkit->wasAsked(id)) std::this_thread::sleep_for(1ms);
      then();
      return answer.get_future().get();
    };
    std::promise<PolkitAnswer> withdrawn, abandoned;
    EXPECT_EQ(ask("first", withdrawn, [&] { authority.cancel("first"); }), PolkitAnswer::unanswered);
    // polkit leaves the bus with the question open: the bus answers for it.
    EXPECT_EQ(ask("second", abandoned, [&] { polkit.reset(); }), PolkitAnswer::unanswered);
    // Ends the thread that delivers answers before the authority and the promises it would write
    // to are destroyed.
    client->leaveEventLoop();
  }
}

// A client whose leaving the test decides.
struct LeavingClient {
  HelperPeer peer() {
    // The third field takes the callback to run when the client leaves, and returns the means to
    // forget it. After that, leave() finds nothing to call.
    return {{::getpid(), ::getuid(), ::getgid(), std::nullopt}, [] { return true; }, [this](std::function<void()> then) {
              std::lock_guard lock(mutex);
              gone = std::move(then);
              return HelperPeer::Forget([this] {
                std::lock_guard lock(mutex);
                gone = nullptr;
              });
            }};
  }
  void leave(asio::io_context& loop) {
    asio::post(loop, [this] {
      std::function<void()> then;
      {
        std::lock_guard lock(mutex);
        // Copied out and called without the lock. The callback may lead to the forget function
        // above, which takes the same mutex, and locking it twice on one thread would hang.
        then = gone;
      }
      if (then) then();
    });
  }
  std::mutex mutex;
  std::function<void()> gone;
};

TEST(PolkitPeerAuthorizer, AQuestionNobodyAnswersIsWithdrawnAndNothingIsWritten) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  HelperServiceTimes times;
  // Short, because ten of the twenty tries have to wait it out.
  times.authorisationLimit = 150ms;
  // Were polkit's silence taken for its absence, this client could write.
  ServiceOverPolkit fixture(bus.address(), ::getuid(), times);
  auto& service = fixture.service;
  const auto& files = fixture.files;
  SilentPolkit polkit(bus.address());
  const HelperCall set{1, HelperCallKind::setDNS, {"198.51.100.1"}};
  LeavingClient client;

  // Every other try the deadline passes; in the others the client leaves while polkit still asks.
  for (std::size_t attempt = 0; attempt < 20; ++attempt) {
    if (attempt % 2 == 0) {
      EXPECT_EQ(service.handle(set, client.peer()), HelperService::setDNSUnanswered);
      continue;
    }
    // Each try asks one question, so during try number n, counted from 0, the wait ends when the
    // count reaches n + 1. The client then leaves while its own question is open and not before.
    auto reply = service.send(set, client.peer());
    while (polkit.askedCount() <= attempt) std::this_thread::sleep_for(1ms);
    client.leave(service.loop.io);
    EXPECT_EQ(reply.get(), HelperService::setDNSWithdrawn);
  }
  // The replies don't wait for polkit to hear of the withdrawals, so the last ones may still be on
  // their way. The test polls for up to 10 s instead of checking at once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(polkit.mutex);
      if (polkit.cancelled.size() >= 20) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  std::lock_guard lock(polkit.mutex);
  EXPECT_EQ(polkit.asked.size(), 20u);
  // Equal sets mean that each question was withdrawn under the id it was asked with.
  EXPECT_EQ(polkit.cancelled, polkit.asked);
  EXPECT_TRUE(polkit.open.empty());
  // The saved copy is made when the file is first changed. Its absence and the unchanged text
  // together show that no write was begun.
  EXPECT_FALSE(std::filesystem::exists(files.paths.saved));
  std::ifstream file(files.paths.file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), "nameserver 192.0.2.1\n");
}

// --- systemd -------------------------------------------------------------------------------------

struct FakeSystemd {
  // Keeps the unit file's state and the active state, which the calls change as a real start
  // would: enabling sets one and StartUnit the other. Calls are noted in order, and a refused one
  // isn't noted. LoadUnit leaves no trace either and returns the same unit object for any name.
  explicit FakeSystemd(const std::string& address) : service(address, "org.freedesktop.systemd1") {
    auto& manager = service.object("/org/freedesktop/systemd1");
    const char* interface = "org.freedesktop.systemd1.Manager";
    manager.registerMethod("GetUnitFileState").onInterface(interface).implementedAs([this](const std::string& unit) {
      std::lock_guard lock(mutex);
      // systemd answers this way for a unit that isn't installed, which the client has to read as
      // not registered.
      if (!fileState) throw sdbus::Error("org.freedesktop.DBus.Error.FileNotFound", "no such unit");
      calls.push_back("GetUnitFileState " + unit);
      return *fileState;
    });
    manager.registerMethod("LoadUnit").onInterface(interface).implementedAs([](const std::string&) {
      return sdbus::ObjectPath("/org/freedesktop/systemd1/unit/helper_2esocket");
    });
    manager.registerMethod("EnableUnitFiles").onInterface(interface).implementedAs(
        [this](const std::vector<std::string>& files, bool, bool) {
          std::lock_guard lock(mutex);
          if (refuseEnable) throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "no");
          calls.push_back("EnableUnitFiles " + files.at(0));
          fileState = "enabled";
          return sdbus::Struct<bool, std::vector<sdbus::Struct<std::string, std::string, std::string>>>{true, {}};
        });
    manager.registerMethod("Reload").onInterface(interface).implementedAs([this] {
      std::lock_guard lock(mutex);
      calls.push_back("Reload");
    });
    manager.registerMethod("StartUnit").onInterface(interface).implementedAs([this](const std::string& unit, const std::string& mode) {
      std::lock_guard lock(mutex);
      calls.push_back("StartUnit " + unit + " " + mode);
      activeState = "active";
      return sdbus::ObjectPath("/org/freedesktop/systemd1/job/1");
    });
    manager.registerMethod("StopUnit").onInterface(interface).implementedAs([this](const std::string& unit, const std::string& mode) {
      std::lock_guard lock(mutex);
      calls.push_back("StopUnit " + unit + " " + mode);
      return sdbus::ObjectPath("/org/freedesktop/systemd1/job/2");
    });
    auto& unit = service.object("/org/freedesktop/systemd1/unit/helper_2esocket");
    unit.registerProperty("ActiveState").onInterface("org.freedesktop.systemd1.Unit").withGetter([this] {
      std::lock_guard lock(mutex);
      return activeState;
    });
    service.start();
  }
  void set(std::optional<std::string> file, std::string active) {
    std::lock_guard lock(mutex);
    fileState = std::move(file);
    activeState = std::move(active);
  }
  FakeService service;
  std::mutex mutex;
  std::optional<std::string> fileState;
  std::string activeState = "inactive";
  bool refuseEnable = false;
  std::vector<std::string> calls;
};

TEST(SystemdHelperRegistration, ReadsTheSocketUnitsState) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  SystemdHelperRegistration registration(bus.address());
  EXPECT_EQ(registration.registration(), HelperRegistration::notRegistered);  // systemd not there

  FakeSystemd systemd(bus.address());
  struct Case {
    std::optional<std::string> fileState;
    std::string activeState;
    HelperRegistration expected;
  };
  // Enabled takes both an enabled unit file and an active socket. An installed unit that lacks
  // either needs approval, and one that is missing or in a state such as "bad" counts as not
  // registered, even when active.
  for (const Case& c : {Case{std::nullopt, "inactive", HelperRegistration::notRegistered},
                        Case{"disabled", "inactive", HelperRegistration::requiresApproval},
                        Case{"masked", "inactive", HelperRegistration::requiresApproval},
                        Case{"enabled", "inactive", HelperRegistration::requiresApproval},
                        Case{"enabled", "failed", HelperRegistration::requiresApproval},
                        Case{"enabled", "active", HelperRegistration::enabled},
                        Case{"enabled-runtime", "active", HelperRegistration::enabled},
                        Case{"bad", "active", HelperRegistration::notRegistered}}) {
    systemd.set(c.fileState, c.activeState);
    EXPECT_EQ(registration.registration(), c.expected) << c.fileState.value_or("none") << " " << c.activeState;
  }
}

TEST(SystemdHelperRegistration, RegisteringEnablesAndStartsUnregisteringStops) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  FakeSystemd systemd(bus.address());
  systemd.set("disabled", "inactive");
  SystemdHelperRegistration registration(bus.address());

  systemd.refuseEnable = true;
  // A refusal reads as one, in our words.
  EXPECT_EQ(registration.registerHelper(),
            "the administrator's approval was refused or cancelled. Try again and approve it.");
  // The refused call changed nothing, so the unit still reads as disabled. This check is also
  // where the first GetUnitFileState in the list below comes from.
  EXPECT_EQ(registration.registration(), HelperRegistration::requiresApproval);

  systemd.refuseEnable = false;
  EXPECT_EQ(registration.registerHelper(), std::nullopt);
  EXPECT_EQ(registration.registration(), HelperRegistration::enabled);
  EXPECT_EQ(registration.unregister(), std::nullopt);
  // The refused EnableUnitFiles is absent because the fake throws before noting it. The order is
  // part of the check: enable, reload, then start. Registering starts the socket, while
  // unregistering stops the service and leaves the socket's unit file as it is.
  const std::vector<std::string> expected{"GetUnitFileState org.pulsebay.Pulsebay.helper.socket",
                                          "EnableUnitFiles org.pulsebay.Pulsebay.helper.socket",
                                          "Reload",
                                          "StartUnit org.pulsebay.Pulsebay.helper.socket replace",
                                          "GetUnitFileState org.pulsebay.Pulsebay.helper.socket",
                                          "StopUnit org.pulsebay.Pulsebay.helper.service replace"};
  EXPECT_EQ(systemd.calls, expected);
}

// --- the writer as a whole ---------------------------------------------------------------------------

TEST(SystemDNSWriter, EachRequestUsesWhateverManagesDNSAtThatMoment) {
  testing::PrivateBus bus;
  REQUIRE_BUS(bus);
  SystemFiles files;
  // The lambda is called anew for each request, so managers that join the bus between two requests
  // are noticed. This one writer goes through all three backends below.
  SystemDNSWriter writer([&] { return chooseBackend(connect(bus.address()), files.paths, fakeLinks); }, files.noCaches);

  // Neither manager runs: resolv.conf.
  EXPECT_EQ(HelperRequest::apply({"198.51.100.1"}, writer), std::nullopt);
  std::ifstream file(files.paths.file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()),
            "nameserver 198.51.100.1\n");

  // resolved runs: the links that are up and not tunnels.
  FakeResolved resolved(bus.address());
  EXPECT_EQ(HelperRequest::apply({"203.0.113.1"}, writer), std::nullopt);
  // Two of the four links: wg0 is a tunnel and eth1 is down, so neither is given servers.
  EXPECT_EQ(resolved.snapshot().size(), 2u);
  EXPECT_TRUE(resolved.snapshot().contains(2) && resolved.snapshot().contains(3));

  // NetworkManager runs too and comes first; its second profile fails and the first is put back.
  FakeNetworkManager nm(bus.address(), standardProfiles());
  // resolved still runs as well. The error below names a NetworkManager profile, which shows who
  // was chosen.
  nm.failingUpdate = "Office";
  EXPECT_EQ(HelperRequest::apply({"198.51.100.1"}, writer),
            "Couldn't change DNS: Writing DNS settings for Office failed "
            "(org.freedesktop.NetworkManager.Settings.Connection.Failed: refused)");
  // Home had been written before Office was refused. Undoing must work through the whole writer
  // too, not just in the backend's own test.
  EXPECT_EQ(describe(nm.settingsOf(0)), describe(homeSettings()));
  EXPECT_EQ(HelperRequest::flush(writer), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::helper
