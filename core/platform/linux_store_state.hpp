#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dns_configuration.hpp"
#include "platform/dynamic_store.hpp"
#include "platform/path_monitor.hpp"
#include "platform/rtnetlink.hpp"

namespace pulsebay {

// Everything the Linux layers read in one pass: the kernel's tables, its routes towards the
// internet, and the resolver services' view.
struct LinuxNetworkReading {
  rtnl::Tables tables;
  std::optional<rtnl::RouteAnswer> routeIPv4;  // towards a public IPv4 address
  std::optional<rtnl::RouteAnswer> routeIPv6;  // towards a public IPv6 address
  DNSConfiguration dns;
};

// Each link's own DNS servers by interface name, from a source other than the resolver services
// (a network namespace without a system bus has none to ask).
using LinkDNSServers = std::map<std::string, std::vector<std::string>>;
using LinkDNSSource = std::function<LinkDNSServers()>;

// Lays `servers` over the reading's DNS: each named link that the kernel lists gets them as its own
// servers and as the ones in effect on it, in place of what the resolver services said; a link
// given an empty list keeps what they said.
void addLinkDNS(LinuxNetworkReading& reading, const LinkDNSServers& servers);

// What kind of hardware an interface is, as sysfs tells.
struct LinkHardware {
  bool wireless = false;
  bool hasDevice = false;  // backed by a device (a card, a USB adapter), not a virtual link
};
using LinkHardwareProbe = std::function<LinkHardware(const std::string& interface)>;
LinkHardware sysfsLinkHardware(const std::string& interface);

// The configuration store's view of a reading: the primary service is the interface of the route
// to the internet, services are the links that have addresses (identified by their profile UUID
// when NetworkManager runs, else by name), ordered by their default routes' metrics.
StoreState storeStateOf(const LinuxNetworkReading& reading);

// The network path of a reading: the links that are up and running, with their kind.
NetworkPath pathOf(const LinuxNetworkReading& reading, const LinkHardwareProbe& hardware);

// Whether the kernel's link kind makes a link a tunnel (tun in layer-3 mode, WireGuard, IPsec
// VTI/XFRM, PPP).
bool isTunnelLink(const rtnl::Link& link);

}  // namespace pulsebay
