/*
 * Reads NetworkManager's state over D-Bus, fetching each object's properties in one GetAll call
 * and picking typed values out of the map. activeState walks from the manager to its active
 * connections, then to each one's profile, IP configurations and devices. dnsConfiguration reads
 * the DNS manager's own list instead. A missing or oddly typed property becomes a default value,
 * whereas a failed GetAll call throws sdbus::Error to the caller.
 */
#include "platform/network_manager_client.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>

#include <sdbus-c++/sdbus-c++.h>

#include "model/address_text.hpp"
#include "platform/bus_names.hpp"
#include "platform/bus_watch.hpp"
#include "platform/nm_dns_settings.hpp"

namespace pulsebay {
namespace {

// Applies to each call, not to a whole reading: activeState makes several calls in turn, so a slow
// service can hold it for longer than this.
constexpr auto callTimeout = std::chrono::seconds(1);
constexpr const char* properties = "org.freedesktop.DBus.Properties";

using Properties = std::map<std::string, sdbus::Variant>;

Properties allProperties(sdbus::IConnection& bus, const std::string& path, const std::string& interface) {
  auto proxy = sdbus::createProxy(bus, NetworkManagerClient::busName, path);
  Properties values;
  proxy->callMethod("GetAll").onInterface(properties).withTimeout(callTimeout).withArguments(interface)
      .storeResultsTo(values);
  return values;
}

template <class T>
T value(const Properties& values, const std::string& key, T fallback = {}) {
  // The type is checked first because get throws on a mismatch; a property of another type is
  // treated like a missing one.
  auto it = values.find(key);
  if (it == values.end() || !it->second.containsValueOfType<T>()) return fallback;
  return it->second.get<T>();
}

// A linear search is enough for such short lists, and it keeps the order in which servers were
// given.
void appendNew(std::vector<std::string>& servers, std::string server) {
  if (std::find(servers.begin(), servers.end(), server) == servers.end()) servers.push_back(std::move(server));
}

void appendConfigServers(sdbus::IConnection& bus, const sdbus::ObjectPath& path, int family,
                         std::vector<std::string>& servers) {
  // A bare "/" is how NetworkManager says there is no such object, for instance on a connection
  // without IPv6.
  if (path.empty() || path == "/") return;
  const char* interface =
      family == AF_INET ? "org.freedesktop.NetworkManager.IP4Config" : "org.freedesktop.NetworkManager.IP6Config";
  for (auto& server : NetworkManagerClient::configServers(family, allProperties(bus, path, interface))) {
    appendNew(servers, std::move(server));
  }
}

}  // namespace

// Its "NameserverData" entries' addresses where NetworkManager has them, else its older
// "Nameservers" list (IPv4 as numbers in network byte order, IPv6 as 16 bytes). Anything that is
// not an address is skipped.
std::vector<std::string> NetworkManagerClient::configServers(int family, const NMProperties& config) {
  std::vector<std::string> servers;
  // The presence of the newer property decides, not its contents: if it is there but empty, the
  // result is empty and the older list isn't read.
  if (const auto data = config.find("NameserverData");
      data != config.end() && data->second.containsValueOfType<std::vector<Properties>>()) {
    for (const auto& entry : data->second.get<std::vector<Properties>>()) {
      // The check leaves out the zone but the stored text keeps it. Without a '%', find gives npos
      // and substr takes the whole text.
      const std::string text = value<std::string>(entry, "address");
      // An IPv6 address may carry its zone ("fe80::1%eth0").
      if (addressBytes(family, text.substr(0, text.find('%')))) appendNew(servers, text);
    }
    return servers;
  }
  if (family == AF_INET) {
    for (const std::uint32_t raw : value<std::vector<std::uint32_t>>(config, "Nameservers")) {
      std::array<std::uint8_t, 4> bytes{};
      // Copying keeps the bytes in memory order on any machine: 10, 0, 0, 1 reads as the number
      // 0x0100000A on a little-endian one, and shifting from the top byte down would reverse it.
      std::memcpy(bytes.data(), &raw, bytes.size());  // already in network byte order
      if (auto text = addressText(AF_INET, bytes)) appendNew(servers, std::move(*text));
    }
  } else {
    for (const auto& raw : value<std::vector<std::vector<std::uint8_t>>>(config, "Nameservers")) {
      if (auto text = addressText(AF_INET6, raw)) appendNew(servers, std::move(*text));
    }
  }
  return servers;
}

bool NetworkManagerClient::isRunning() { return BusNames::hasOwner(connection_, busName); }

NMActiveState NetworkManagerClient::activeState() {
  NMActiveState state;
  auto& links = state.links;
  const auto manager = allProperties(connection_, objectPath, "org.freedesktop.NetworkManager");
  const auto metered = value<std::uint32_t>(manager, "Metered");
  state.metered = metered == 1 || metered == 3;  // NM_METERED_YES, NM_METERED_GUESS_YES
  for (const auto& activePath : value<std::vector<sdbus::ObjectPath>>(manager, "ActiveConnections")) {
    const auto active = allProperties(connection_, activePath, "org.freedesktop.NetworkManager.Connection.Active");
    NMActiveLink link;
    link.uuid = value<std::string>(active, "Uuid");
    // The profile holds what the user configured, so manualDNS comes from there, while ownDNS
    // below comes from the configurations now active.
    const auto profilePath = value<sdbus::ObjectPath>(active, "Connection");
    if (!profilePath.empty() && profilePath != "/") {
      link.manualDNS = NMDNSSettings::dnsServers(NMDNSSettings(connection_).settings(profilePath));
    }
    // IPv4 first, so its servers precede the IPv6 ones in ownDNS.
    appendConfigServers(connection_, value<sdbus::ObjectPath>(active, "Ip4Config"), AF_INET, link.ownDNS);
    appendConfigServers(connection_, value<sdbus::ObjectPath>(active, "Ip6Config"), AF_INET6, link.ownDNS);
    // One entry per device: a connection with two devices gives two entries with the same UUID and
    // servers, and one with none gives no entry.
    for (const auto& devicePath : value<std::vector<sdbus::ObjectPath>>(active, "Devices")) {
      const auto device = allProperties(connection_, devicePath, "org.freedesktop.NetworkManager.Device");
      std::string interface = value<std::string>(device, "IpInterface");
      // IpInterface comes first because the link carrying the IP traffic can differ from the
      // device's own, as with a modem that brings up a PPP link.
      if (interface.empty()) interface = value<std::string>(device, "Interface");
      if (interface.empty()) continue;
      NMActiveLink entry = link;
      entry.interface = std::move(interface);
      links.push_back(std::move(entry));
    }
  }
  return state;
}

std::vector<NMDNSEntry> NetworkManagerClient::dnsConfiguration() {
  const auto dns = allProperties(connection_, "/org/freedesktop/NetworkManager/DnsManager",
                                 "org.freedesktop.NetworkManager.DnsManager");
  std::vector<NMDNSEntry> entries;
  for (const auto& item : value<std::vector<Properties>>(dns, "Configuration")) {
    NMDNSEntry entry;
    const std::string interface = value<std::string>(item, "interface");
    // An entry without an interface leaves the field unset rather than empty, so that callers can
    // tell servers not tied to a link.
    if (!interface.empty()) entry.interface = interface;
    entry.nameservers = value<std::vector<std::string>>(item, "nameservers");
    entry.vpn = value<bool>(item, "vpn");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The caller has to keep the slots, since destroying one ends its subscription.
std::vector<sdbus::Slot> NetworkManagerClient::watch(const std::function<void()>& changed) {
  return BusWatch::service(connection_, busName, changed);
}

}  // namespace pulsebay
