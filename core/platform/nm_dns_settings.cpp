/*
 * Reads and changes the DNS servers of NetworkManager profiles in steps that build on each other:
 * activeProfiles() finds the profiles and their devices, settings() fetches the map of one,
 * withDNS() edits a copy, update() sends it back and reapply() addresses a device. The D-Bus
 * methods make a proxy per object and keep nothing between calls; the static ones work on the map
 * alone. withDNS() and dnsServers() have to agree on the wire form: IPv4 as 32-bit numbers, IPv6
 * as byte lists.
 */
#include "platform/nm_dns_settings.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <sdbus-c++/sdbus-c++.h>

#include "model/address_text.hpp"

namespace pulsebay {

namespace {

constexpr const char* managerPath = "/org/freedesktop/NetworkManager";
constexpr const char* managerInterface = "org.freedesktop.NetworkManager";
constexpr const char* activeInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* connectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* deviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr std::uint32_t activatedState = 2;

// T has to match the property's D-Bus type, such as std::uint32_t for an unsigned 32-bit value,
// since get() throws on a mismatch.
template <class T>
T property(sdbus::IProxy& proxy, const char* interface, const char* name) {
  const sdbus::Variant value = proxy.getProperty(name).onInterface(interface);
  return value.get<T>();
}

// The method of a family, or absent when its setting or method is missing.
std::optional<std::string> methodOf(const NMSettings& settings, const std::string& family) {
  const auto setting = settings.find(family);
  if (setting == settings.end()) return std::nullopt;
  const auto method = setting->second.find("method");
  if (method == setting->second.end() || !method->second.containsValueOfType<std::string>()) return std::nullopt;
  return method->second.get<std::string>();
}

}  // namespace

std::vector<NMActiveProfile> NMDNSSettings::activeProfiles() {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  auto paths = property<std::vector<sdbus::ObjectPath>>(*manager, managerInterface, "ActiveConnections");
  // The connection that carries the default route first, the others in NetworkManager's order.
  const auto primary = property<sdbus::ObjectPath>(*manager, managerInterface, "PrimaryConnection");
  // Moves the match to the front and keeps the order of the rest: with C as primary, A B C becomes
  // C A B. Without a match the list stays as it was.
  std::stable_partition(paths.begin(), paths.end(), [&](const auto& path) { return path == primary; });
  std::vector<NMActiveProfile> profiles;
  for (const auto& path : paths) {
    auto active = sdbus::createProxy(connection_, busName, path);
    // Connections still coming up or going down have no DNS of their own in effect.
    if (property<std::uint32_t>(*active, activeInterface, "State") != activatedState) continue;
    NMActiveProfile profile;
    profile.settingsPath = property<sdbus::ObjectPath>(*active, activeInterface, "Connection");
    profile.id = property<std::string>(*active, activeInterface, "Id");
    profile.type = property<std::string>(*active, activeInterface, "Type");
    for (const auto& device : property<std::vector<sdbus::ObjectPath>>(*active, activeInterface, "Devices")) {
      profile.devices.push_back(device);
    }
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

NMSettings NMDNSSettings::settings(const std::string& settingsPath) {
  auto connection = sdbus::createProxy(connection_, busName, settingsPath);
  NMSettings result;
  connection->callMethod("GetSettings").onInterface(connectionInterface).storeResultsTo(result);
  return result;
}

void NMDNSSettings::update(const std::string& settingsPath, const NMSettings& settings) {
  auto connection = sdbus::createProxy(connection_, busName, settingsPath);
  // Update replaces the whole profile, so the map has to be complete, as settings() returns it,
  // and not hold just the changed properties.
  connection->callMethod("Update").onInterface(connectionInterface).withArguments(settings);
}

void NMDNSSettings::reapply(const std::string& devicePath) {
  auto device = sdbus::createProxy(connection_, busName, devicePath);
  // Empty settings make NetworkManager use the profile it has stored, version 0 asks for no check
  // against a particular applied version, and no flags are set.
  device->callMethod("Reapply")
      .onInterface(deviceInterface)
      .withArguments(NMSettings{}, std::uint64_t{0}, std::uint32_t{0});
}

// Works on its own copy of the map. An absent list and an empty one differ: both write empty dns
// lists, but the empty one also turns automatic DNS off.
NMSettings NMDNSSettings::withDNS(NMSettings settings, const std::optional<std::vector<std::string>>& servers) {
  std::vector<std::uint32_t> v4;
  std::vector<std::vector<std::uint8_t>> v6;
  for (const auto& server : servers.value_or(std::vector<std::string>{})) {
    in_addr address4{};
    std::array<std::uint8_t, 16> address6{};
    if (::inet_pton(AF_INET, server.c_str(), &address4) == 1) {
      // NetworkManager keeps IPv4 addresses as 32-bit numbers in network byte order.
      v4.push_back(address4.s_addr);
    } else if (::inet_pton(AF_INET6, server.c_str(), address6.data()) == 1) {
      v6.emplace_back(address6.begin(), address6.end());
    }
  }
  const bool manual = servers.has_value();
  const auto write = [&](const std::string& family, sdbus::Variant dns) {
    // A family that is switched off takes no DNS servers (NetworkManager refuses them): it keeps
    // its settings, and servers of that family go only to profiles that use it.
    const auto method = methodOf(settings, family);
    // An absent method matches neither text, so such a family is written too, and its section is
    // created if missing.
    if (method == "disabled" || method == "ignore") return;
    auto& setting = settings[family];
    setting["dns"] = std::move(dns);
    setting["ignore-auto-dns"] = sdbus::Variant(manual);
  };
  write("ipv4", sdbus::Variant(v4));
  write("ipv6", sdbus::Variant(v6));
  return settings;
}

std::vector<std::string> NMDNSSettings::dnsServers(const NMSettings& settings) {
  std::vector<std::string> servers;
  if (const auto ipv4 = settings.find("ipv4"); ipv4 != settings.end()) {
    // A value of another type counts as no servers, since get() would throw on it.
    if (const auto dns = ipv4->second.find("dns");
        dns != ipv4->second.end() && dns->second.containsValueOfType<std::vector<std::uint32_t>>()) {
      for (const std::uint32_t raw : dns->second.get<std::vector<std::uint32_t>>()) {
        // Network byte order in a host integer: its bytes as they lie in memory.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&raw);
        if (auto text = addressText(AF_INET, {bytes, 4})) servers.push_back(std::move(*text));
      }
    }
  }
  if (const auto ipv6 = settings.find("ipv6"); ipv6 != settings.end()) {
    if (const auto dns = ipv6->second.find("dns");
        dns != ipv6->second.end() && dns->second.containsValueOfType<std::vector<std::vector<std::uint8_t>>>()) {
      for (const auto& raw : dns->second.get<std::vector<std::vector<std::uint8_t>>>()) {
        if (auto text = addressText(AF_INET6, raw)) servers.push_back(std::move(*text));
      }
    }
  }
  return servers;
}

std::optional<std::string> NMDNSSettings::vpnServiceType(const NMSettings& settings) {
  // A missing section, a missing property and a value that is not a string all give an absent
  // result, so settings of other profile types can be passed too.
  const auto vpn = settings.find("vpn");
  if (vpn == settings.end()) return std::nullopt;
  const auto type = vpn->second.find("service-type");
  if (type == vpn->second.end() || !type->second.containsValueOfType<std::string>()) return std::nullopt;
  return type->second.get<std::string>();
}

}  // namespace pulsebay
