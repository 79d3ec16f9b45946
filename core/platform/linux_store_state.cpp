/*
 * Turns one reading of kernel tables, route answers and resolver data into the store state and the
 * network path. addLinkDNS edits the reading in place, so it has to run before storeStateOf.
 * storeStateOf settles the primary link first, then the services and their order, and last the DNS
 * servers in effect, which depend on both. Nothing is kept between calls, so equal readings give
 * equal stores, and the caller can detect a change by comparing.
 */
#include "platform/linux_store_state.hpp"

#include <net/if.h>
#include <net/if_arp.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/resolv_conf.hpp"

namespace pulsebay {
namespace {

// The pointer leads into tables.links and is good only while that vector is unchanged; null means
// the kernel didn't list the index.
const rtnl::Link* linkByIndex(const rtnl::Tables& tables, int index) {
  for (const auto& link : tables.links) {
    if (link.index == index) return &link;
  }
  return nullptr;
}

// A route through a link that is down or has lost its carrier (a cable pulled, an access point
// gone) still answers a route lookup when the address is kept, but carries nothing.
const rtnl::Link* carryingLink(const rtnl::Tables& tables, int index) {
  const auto* link = linkByIndex(tables, index);
  if (!link || !(link->flags & IFF_UP) || !(link->flags & IFF_RUNNING)) return nullptr;
  return link;
}

// Keeps the order of first appearance: a list [a] given [b, a, b] becomes [a, b]. Earlier calls
// therefore decide which servers come first.
void appendNew(std::vector<std::string>& list, const std::vector<std::string>& more, bool withLoopback) {
  for (const auto& server : more) {
    if (!withLoopback && ResolvConf::isLoopback(server)) continue;
    if (std::find(list.begin(), list.end(), server) == list.end()) list.push_back(server);
  }
}

}  // namespace

void addLinkDNS(LinuxNetworkReading& reading, const LinkDNSServers& servers) {
  for (const auto& entry : servers) {
    // Named members, not a structured binding: clang 14 (the fuzz build) can't capture one in a lambda.
    const std::string& name = entry.first;
    const auto& list = entry.second;
    if (list.empty()) continue;
    // A name the kernel doesn't list is skipped, so a stale entry from the source can't add DNS
    // for a link that is gone.
    const bool listed = std::any_of(reading.tables.links.begin(), reading.tables.links.end(),
                                    [&](const rtnl::Link& link) { return link.name == name; });
    if (!listed) continue;
    reading.dns.own[name] = list;
    reading.dns.inEffect[name] = list;
  }
}

bool isTunnelLink(const rtnl::Link& link) {
  if (link.kind == "wireguard" || link.kind == "vti" || link.kind == "vti6" || link.kind == "xfrm" ||
      link.kind == "ppp") {
    return true;
  }
  if (link.kind == "tun") return link.arpType == ARPHRD_NONE;  // a tap device carries Ethernet frames
  // For the remaining kinds the hardware type decides, which also covers a PPP link that reports
  // no kind.
  return link.arpType == ARPHRD_PPP;
}

LinkHardware sysfsLinkHardware(const std::string& interface) {
  // The error_code overloads keep a vanished interface from throwing; it then comes out as neither
  // wireless nor backed by a device.
  std::error_code error;
  const auto base = std::filesystem::path("/sys/class/net") / interface;
  LinkHardware hardware;
  hardware.wireless = std::filesystem::exists(base / "wireless", error) || std::filesystem::exists(base / "phy80211", error);
  hardware.hasDevice = std::filesystem::exists(base / "device", error);
  return hardware;
}

StoreState storeStateOf(const LinuxNetworkReading& reading) {
  const auto& tables = reading.tables;
  const auto& dns = reading.dns;
  // Used for both the primary and the services, so that the two carry the same ID for one link.
  auto serviceID = [&](const std::string& interface) {
    auto it = dns.serviceIDs.find(interface);
    return it != dns.serviceIDs.end() ? it->second : interface;
  };

  StoreState state;
  std::optional<std::string> primary;
  if (reading.routeIPv4) {
    if (const auto* link = carryingLink(tables, reading.routeIPv4->index)) {
      primary = link->name;
      state.globalIPv4 = StoreState::GlobalIPv4{link->name, serviceID(link->name), reading.routeIPv4->gateway};
    }
  }
  if (reading.routeIPv6) {
    if (const auto* link = carryingLink(tables, reading.routeIPv6->index)) {
      // Set even when IPv4 has already chosen another primary; IPv6 picks the primary only if no
      // IPv4 route has a carrying link.
      state.globalIPv6 = StoreState::GlobalIPv6{link->name};
      if (!primary) primary = link->name;
    }
  }

  // Services: links with an IPv4 address or a global IPv6 address, in the kernel's order.
  struct Ranked {
    std::string id;
    std::uint64_t metric;
  };
  std::vector<Ranked> ranked;
  for (const auto& link : tables.links) {
    if (link.flags & IFF_LOOPBACK) continue;
    // An IPv6 link-local address alone doesn't make a service, whereas an IPv4 address of any
    // scope does.
    const bool addressed = std::any_of(tables.addresses.begin(), tables.addresses.end(), [&](const rtnl::Address& a) {
      return a.index == link.index && (a.family == AF_INET || (a.family == AF_INET6 && a.scope == RT_SCOPE_UNIVERSE));
    });
    if (!addressed) continue;
    StoreState::Service service{serviceID(link.name), link.name, std::nullopt};
    // Stands for "no default route" and sorts last. The 64-bit type keeps it apart from the
    // largest 32-bit metric.
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t bestIPv4 = std::numeric_limits<std::uint32_t>::max();
    for (const auto& route : tables.defaultRoutes) {
      if (route.index != link.index) continue;
      best = std::min<std::uint64_t>(best, route.metric);
      // The rank counts default routes of both families, the router only IPv4 ones with a gateway.
      // With IPv6 at metric 100 and IPv4 at 600, the link ranks at 100 and its router comes from
      // the route at 600.
      if (route.family == AF_INET && route.gateway && route.metric < bestIPv4) {
        bestIPv4 = route.metric;
        service.router = route.gateway;
      }
    }
    if (auto it = dns.own.find(link.name); it != dns.own.end() && !it->second.empty()) {
      state.serviceDNS[service.id] = it->second;
    }
    if (auto it = dns.manual.find(link.name); it != dns.manual.end() && !it->second.empty()) {
      state.setupDNS[service.id] = it->second;
    }
    // The ID is copied here because the next line moves the service away. Sorting this separate
    // list leaves state.services in the kernel's order.
    ranked.push_back({service.id, best});
    state.services.push_back(std::move(service));
  }
  // Stable, so links with equal metrics keep the kernel's order. Metrics 600, 100 and none give
  // the order second, first, third.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.metric < b.metric; });
  for (const auto& entry : ranked) state.serviceOrder.push_back(entry.id);
  // Goes over the whole link table, so a tunnel that is down or has no address is included too.
  for (const auto& link : tables.links) {
    if (isTunnelLink(link)) state.tunnelInterfaces.insert(link.name);
  }

  // Servers in effect: those not tied to a link, then the primary link's, then the other links'
  // in service order, without repeats. Loopback stubs are left out beside the network's own
  // servers; a local resolver that is all there is stays, since it is the one the system asks.
  auto serversInEffect = [&](bool withLoopback) {
    std::vector<std::string> inEffect;
    appendNew(inEffect, dns.global, withLoopback);
    if (primary) {
      if (auto it = dns.inEffect.find(*primary); it != dns.inEffect.end()) appendNew(inEffect, it->second, withLoopback);
    }
    for (const auto& service : state.services) {
      // The primary's servers were added above. With no primary this is false for each service,
      // since the loop above gave them all an interface name; that is also why it is dereferenced
      // without a test.
      if (service.interfaceName == primary) continue;
      if (auto it = dns.inEffect.find(*service.interfaceName); it != dns.inEffect.end()) {
        appendNew(inEffect, it->second, withLoopback);
      }
    }
    return inEffect;
  };
  std::vector<std::string> inEffect = serversInEffect(false);
  // When loopback servers are all there are, the first pass yields nothing and the second brings
  // them back. If that is empty too, globalDNS stays unset.
  if (inEffect.empty()) inEffect = serversInEffect(true);
  if (!inEffect.empty()) state.globalDNS = std::move(inEffect);
  return state;
}

NetworkPath pathOf(const LinuxNetworkReading& reading, const LinkHardwareProbe& hardware) {
  NetworkPath path;
  path.isExpensive = reading.dns.metered;
  for (const auto& link : reading.tables.links) {
    if ((link.flags & IFF_LOOPBACK) || !(link.flags & IFF_UP) || !(link.flags & IFF_RUNNING)) continue;
    PathInterface entry{link.name, PathInterfaceType::other};
    // Without a probe both flags are false, and the link is reported as other.
    const LinkHardware kind = hardware ? hardware(link.name) : LinkHardware{};
    // Tested before Ethernet because a Wi-Fi card usually has the Ethernet hardware type and a
    // device as well. A bridge has that type but no device, so it stays other.
    if (kind.wireless) {
      entry.type = PathInterfaceType::wifi;
    } else if (link.arpType == ARPHRD_ETHER && kind.hasDevice) {
      entry.type = PathInterfaceType::wiredEthernet;
    }
    path.availableInterfaces.push_back(std::move(entry));
  }
  return path;
}

}  // namespace pulsebay
