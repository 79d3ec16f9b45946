#include "platform/network_manager_client.hpp"

#include <chrono>
#include <map>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/bus_names.hpp"
#include "platform/bus_watch.hpp"
#include "platform/nm_dns_settings.hpp"

namespace pulsebay {
namespace {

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
  auto it = values.find(key);
  if (it == values.end() || !it->second.containsValueOfType<T>()) return fallback;
  return it->second.get<T>();
}

// A DHCP option holding addresses separated by blanks.
void appendDHCPServers(sdbus::IConnection& bus, const sdbus::ObjectPath& path, const char* interface,
                       const char* option, std::vector<std::string>& servers) {
  if (path.empty() || path == "/") return;
  const auto options = value<Properties>(allProperties(bus, path, interface), "Options");
  const std::string text = value<std::string>(options, option);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) servers.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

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
    const auto profilePath = value<sdbus::ObjectPath>(active, "Connection");
    if (!profilePath.empty() && profilePath != "/") {
      link.manualDNS = NMDNSSettings::dnsServers(NMDNSSettings(connection_).settings(profilePath));
    }
    appendDHCPServers(connection_, value<sdbus::ObjectPath>(active, "Dhcp4Config"),
                      "org.freedesktop.NetworkManager.DHCP4Config", "domain_name_servers", link.ownDNS);
    appendDHCPServers(connection_, value<sdbus::ObjectPath>(active, "Dhcp6Config"),
                      "org.freedesktop.NetworkManager.DHCP6Config", "dhcp6_name_servers", link.ownDNS);
    for (const auto& devicePath : value<std::vector<sdbus::ObjectPath>>(active, "Devices")) {
      const auto device = allProperties(connection_, devicePath, "org.freedesktop.NetworkManager.Device");
      std::string interface = value<std::string>(device, "IpInterface");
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
    if (!interface.empty()) entry.interface = interface;
    entry.nameservers = value<std::vector<std::string>>(item, "nameservers");
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<sdbus::Slot> NetworkManagerClient::watch(const std::function<void()>& changed) {
  return BusWatch::service(connection_, busName, changed);
}

}  // namespace pulsebay
