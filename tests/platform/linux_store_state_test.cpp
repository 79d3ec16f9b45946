/*
 * Feeds hand-written kernel tables, route answers and DNS settings to the functions that turn them
 * into a store state and a network path, without touching the machine's real network. Each test
 * starts from the same laptop reading and changes the part it is about, so an expected value can
 * be traced back to that table. storeStateOf yields the primary interfaces, services and servers,
 * pathOf the usable interfaces, and addLinkDNS edits a reading before it is evaluated.
 */
#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include "platform/linux_store_state.hpp"

namespace pulsebay {
namespace {

using Servers = std::vector<std::string>;
// Up by configuration and with a carrier. Either flag alone is not enough, as the carrier test
// below shows.
constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;

// A laptop: loopback, wired (no cable), Wi-Fi with the default route, a WireGuard tunnel and a tap
// device of a virtual machine.
LinuxNetworkReading laptop() {
  // The links stand in index order, so links[1] is eth0 and links[2] is wlan0; tests below change
  // them by position, and a link inserted earlier would shift those.
  LinuxNetworkReading reading;
  reading.tables.links = {
      {1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, ARPHRD_LOOPBACK, ""},
      {2, "eth0", IFF_UP, ARPHRD_ETHER, ""},
      {3, "wlan0", upRunning, ARPHRD_ETHER, ""},
      {4, "office", upRunning, ARPHRD_NONE, "wireguard"},
      {5, "vnet0", upRunning, ARPHRD_ETHER, "tun"},
  };
  // eth0 and vnet0 have no address at all, and eth0 has no carrier either. The tunnel is the only
  // link with a global IPv6 address.
  reading.tables.addresses = {
      {1, AF_INET, "127.0.0.1", RT_SCOPE_HOST},
      {2, AF_INET6, "fe80::1", RT_SCOPE_LINK},
      {3, AF_INET, "198.51.100.20", RT_SCOPE_UNIVERSE},
      {3, AF_INET6, "fe80::2", RT_SCOPE_LINK},
      {4, AF_INET6, "2001:db8::5", RT_SCOPE_UNIVERSE},
  };
  // The last number is the metric, where lower comes first: 50 puts the tunnel before Wi-Fi with
  // 600.
  reading.tables.defaultRoutes = {
      {AF_INET, 3, "198.51.100.1", 600},
      {AF_INET6, 4, std::nullopt, 50},
  };
  // The kernel's answer to a route lookup, kept apart from the table above. The primary interface
  // follows this answer, not the metrics.
  reading.routeIPv4 = rtnl::RouteAnswer{3, "198.51.100.1"};
  return reading;
}

TEST(LinuxStoreState, ServicesAndPrimary) {
  auto reading = laptop();
  // Only wlan0 gets an ID; a link without one, such as the tunnel, is expected to go by its
  // interface name.
  reading.dns.serviceIDs = {{"wlan0", "uuid-home"}};
  reading.dns.own = {{"wlan0", {"198.51.100.1"}}, {"office", {}}};
  reading.dns.manual = {{"wlan0", {"203.0.113.53"}}};
  const auto state = storeStateOf(reading);

  ASSERT_TRUE(state.globalIPv4.has_value());
  EXPECT_EQ(*state.globalIPv4, (StoreState::GlobalIPv4{"wlan0", "uuid-home", "198.51.100.1"}));
  // The tunnel's IPv6 default route is in the table, but without a route answer for IPv6 there is
  // no primary.
  EXPECT_FALSE(state.globalIPv6.has_value());
  // Loopback, a link with only a link-local address and one without addresses are no services.
  EXPECT_EQ(state.services, (std::vector<StoreState::Service>{{"uuid-home", "wlan0", "198.51.100.1"},
                                                              {"office", "office", std::nullopt}}));
  EXPECT_EQ(state.serviceOrder, (std::vector<std::string>{"office", "uuid-home"})) << "by route metric";
  // The tunnel's empty server list produces no entry.
  EXPECT_EQ(state.serviceDNS, (std::map<std::string, Servers>{{"uuid-home", {"198.51.100.1"}}}));
  EXPECT_EQ(state.setupDNS, (std::map<std::string, Servers>{{"uuid-home", {"203.0.113.53"}}}));
  EXPECT_EQ(state.tunnelInterfaces, (std::set<std::string>{"office"})) << "a tap device is no tunnel";
}

TEST(LinuxStoreState, NoRouteMeansNoPrimary) {
  auto reading = laptop();
  // The IPv4 default route stays in the table, so this shows that the table alone does not make a
  // primary.
  reading.routeIPv4.reset();
  EXPECT_FALSE(storeStateOf(reading).globalIPv4.has_value());
  reading.routeIPv6 = rtnl::RouteAnswer{4, std::nullopt};
  const auto state = storeStateOf(reading);
  EXPECT_FALSE(state.globalIPv4.has_value());
  EXPECT_EQ(state.globalIPv6, StoreState::GlobalIPv6{"office"});
  reading.routeIPv6 = rtnl::RouteAnswer{99, std::nullopt};  // a link that vanished meanwhile
  EXPECT_FALSE(storeStateOf(reading).globalIPv6.has_value());
}

TEST(LinuxStoreState, ARouteThroughALinkWithoutCarrierIsNoRoute) {
  // The cable is pulled: the address and the route stay, the route lookup still names the link.
  for (const unsigned flags : {unsigned{IFF_UP}, unsigned{IFF_RUNNING}, 0u}) {
    auto reading = laptop();
    reading.tables.links[2].flags = flags;
    // The laptop already routes IPv4 through wlan0; with this both families depend on the link
    // whose flags are changed.
    reading.routeIPv6 = rtnl::RouteAnswer{3, std::nullopt};
    const auto state = storeStateOf(reading);
    EXPECT_FALSE(state.globalIPv4.has_value()) << flags;
    EXPECT_FALSE(state.globalIPv6.has_value()) << flags;
  }
}

TEST(LinuxStoreState, ServersInEffect) {
  const struct {
    const char* what;
    DNSConfiguration dns;
    std::optional<Servers> expected;
  } cases[] = {
      {"none", {}, std::nullopt},
      // A local resolver that is all there is (dnsmasq, unbound) is the one the system uses.
      {"only a local resolver", {{"127.0.0.1", "::1"}, {}, {}, {}, {}, false}, Servers{"127.0.0.1", "::1"}},
      {"a loopback stub beside the network's servers",
       {{"127.0.0.53"}, {{"wlan0", {"198.51.100.1"}}}, {}, {}, {}, false},
       Servers{"198.51.100.1"}},
      {"global, then the primary link, then the others, without repeats",
       {{"203.0.113.1"},
        {{"office", {"203.0.113.53"}}, {"wlan0", {"198.51.100.1", "203.0.113.1"}}, {"gone", {"203.0.113.99"}}},
        {}, {}, {}, false},
       Servers{"203.0.113.1", "198.51.100.1", "203.0.113.53"}},
  };
  for (const auto& c : cases) {
    auto reading = laptop();
    reading.dns = c.dns;
    EXPECT_EQ(storeStateOf(reading).globalDNS, c.expected) << c.what;
  }
}

TEST(LinuxStoreState, LinkDNSFromAnotherSourceJoinsTheResolverServicesReading) {
  // Without a system bus only resolv.conf is read; the tunnel's servers come from elsewhere.
  auto reading = laptop();
  reading.dns.global = {"203.0.113.53"};
  reading.dns.own = {{"wlan0", {"198.51.100.1"}}};
  addLinkDNS(reading, {{"office", {"203.0.113.54", "203.0.113.55"}},
                       {"wlan0", {}},                   // nothing to add: the services' servers stay
                       {"vanished", {"203.0.113.99"}}});  // a link the kernel no longer lists
  EXPECT_EQ(reading.dns.own, (std::map<std::string, Servers>{{"office", {"203.0.113.54", "203.0.113.55"}},
                                                            {"wlan0", {"198.51.100.1"}}}));
  const auto state = storeStateOf(reading);
  EXPECT_EQ(state.serviceDNS, (std::map<std::string, Servers>{{"office", {"203.0.113.54", "203.0.113.55"}},
                                                               {"wlan0", {"198.51.100.1"}}}))
      << "the tunnel is a service with DNS servers of its own, as a VPN's is";
  EXPECT_EQ(state.globalDNS, (Servers{"203.0.113.53", "203.0.113.54", "203.0.113.55"})) << "in effect after the global ones";

  addLinkDNS(reading, {{"office", {"203.0.113.56"}}});  // given again: replaced, not added to
  EXPECT_EQ(storeStateOf(reading).serviceDNS.at("office"), Servers{"203.0.113.56"});
}

TEST(LinuxStoreState, TunnelKinds) {
  // The kind "tun" covers both device types, and the Ethernet hardware type marks the tap, which
  // is no tunnel. PPP is recognised by hardware type alone, with an empty kind. The name plays no
  // part, so most rows use "x".
  const struct {
    rtnl::Link link;
    bool tunnel;
  } cases[] = {
      {{1, "wg0", 0, ARPHRD_NONE, "wireguard"}, true}, {{1, "x", 0, ARPHRD_NONE, "tun"}, true},
      {{1, "x", 0, ARPHRD_ETHER, "tun"}, false},       {{1, "x", 0, ARPHRD_PPP, ""}, true},
      {{1, "x", 0, ARPHRD_NONE, "xfrm"}, true},        {{1, "x", 0, ARPHRD_TUNNEL, "vti"}, true},
      {{1, "x", 0, ARPHRD_ETHER, "veth"}, false},      {{1, "x", 0, ARPHRD_ETHER, ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTunnelLink(c.link), c.tunnel) << c.link.kind << " " << c.link.arpType;
}

TEST(LinuxStoreState, PathKinds) {
  auto reading = laptop();
  reading.dns.metered = true;
  // Takes the place of the hardware lookup. Both flags true give Wi-Fi, only the second gives
  // wired Ethernet, and neither gives "other", whatever the link's ARP type says.
  const auto path = pathOf(reading, [](const std::string& name) {
    return LinkHardware{name == "wlan0", name == "wlan0" || name == "eth0"};
  });
  EXPECT_TRUE(path.isExpensive);
  // eth0 has no carrier; loopback is never listed; a tap device has no hardware behind it.
  EXPECT_EQ(path.availableInterfaces, (std::vector<PathInterface>{{"wlan0", PathInterfaceType::wifi},
                                                                  {"office", PathInterfaceType::other},
                                                                  {"vnet0", PathInterfaceType::other}}));
  // With a carrier eth0 becomes available, and it is expected first, ahead of wlan0.
  reading.tables.links[1].flags = upRunning;
  const auto wired = pathOf(reading, [](const std::string& name) { return LinkHardware{false, name == "eth0"}; });
  EXPECT_EQ(wired.availableInterfaces.front(), (PathInterface{"eth0", PathInterfaceType::wiredEthernet}));
}

}  // namespace
}  // namespace pulsebay
