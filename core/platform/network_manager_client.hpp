#pragma once
// NetworkManager over D-Bus, read side: the active profiles with their links and DNS servers, the
// DNS configuration it hands to the resolver, and whether the connection is metered. Calls throw
// sdbus::Error.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sdbus-c++/TypeTraits.h>
#include <sdbus-c++/Types.h>

namespace sdbus {
class IConnection;
}

namespace pulsebay {

// The properties of one NetworkManager object, by name.
using NMProperties = std::map<std::string, sdbus::Variant>;

// One active profile on one link.
struct NMActiveLink {
  std::string interface;              // the kernel interface that carries IP
  std::string uuid;                   // the profile's UUID
  std::vector<std::string> manualDNS; // the profile's own ipv4.dns then ipv6.dns
  std::vector<std::string> ownDNS;    // what the network gave: DHCP, router advertisements, a VPN (IPv4, then IPv6)
  bool operator==(const NMActiveLink&) const = default;
};

// One entry of NetworkManager's DNS configuration.
struct NMDNSEntry {
  std::optional<std::string> interface;
  std::vector<std::string> nameservers;
  bool vpn = false;  // pushed by a VPN
  bool operator==(const NMDNSEntry&) const = default;
};

// The active connections' links, and whether the network is metered, from one read of the manager.
struct NMActiveState {
  std::vector<NMActiveLink> links;
  // Metered "yes" or "guess-yes".
  bool metered = false;
};

class NetworkManagerClient {
 public:
  static constexpr const char* busName = "org.freedesktop.NetworkManager";
  static constexpr const char* objectPath = "/org/freedesktop/NetworkManager";

  explicit NetworkManagerClient(sdbus::IConnection& connection) : connection_(connection) {}

  bool isRunning();
  NMActiveState activeState();
  // The DNS configuration in NetworkManager's order.
  std::vector<NMDNSEntry> dnsConfiguration();
  // Calls `changed` (on the bus's thread) when NetworkManager's properties change or it comes or goes.
  [[nodiscard]] std::vector<sdbus::Slot> watch(const std::function<void()>& changed);

  // The name servers of an IP configuration object's properties (`family` AF_INET or AF_INET6):
  // what DHCP, router advertisements or a VPN gave, in order, each once.
  static std::vector<std::string> configServers(int family, const NMProperties& config);

 private:
  sdbus::IConnection& connection_;
};

}  // namespace pulsebay
