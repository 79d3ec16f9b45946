#pragma once
// NetworkManager's connection profiles, read and written over D-Bus for the DNS helper: the active
// profiles, one profile's settings, their DNS part, and the update and reapply that put new settings
// in effect. Calls throw sdbus::Error with NetworkManager's error name.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sdbus-c++/Types.h>

namespace sdbus {
class IConnection;
}

namespace pulsebay {

// A connection profile that is active on some device.
struct NMActiveProfile {
  std::string settingsPath;  // the profile's settings object
  std::string id;            // its user-visible name
  std::string type;          // NetworkManager's type: "802-3-ethernet", "802-11-wireless", "vpn", "wireguard", …
  std::vector<std::string> devices;
};

// A profile's settings: setting name → property → value, as NetworkManager exchanges them.
using NMSettings = std::map<std::string, std::map<std::string, sdbus::Variant>>;

class NMDNSSettings {
 public:
  static constexpr const char* busName = "org.freedesktop.NetworkManager";

  explicit NMDNSSettings(sdbus::IConnection& connection) : connection_(connection) {}

  // The activated profiles: the primary connection's first, then the others in NetworkManager's order.
  std::vector<NMActiveProfile> activeProfiles();
  // A profile's settings, without secrets.
  NMSettings settings(const std::string& settingsPath);
  // Replaces a profile's settings and saves it; secrets left out are kept by NetworkManager.
  void update(const std::string& settingsPath, const NMSettings& settings);
  // Puts a device's profile, as last saved, into effect without taking the device down.
  void reapply(const std::string& devicePath);

  // The settings with `servers` as their DNS servers, split by family into ipv4.dns and ipv6.dns,
  // automatic DNS ignored; absent servers clear both and take automatic DNS again. A family whose
  // method is "disabled" or "ignore" is left as it is. Every other property (search domains
  // included) is kept. Entries that aren't addresses are left out.
  static NMSettings withDNS(NMSettings settings, const std::optional<std::vector<std::string>>& servers);
  // The DNS servers a profile's settings hold, IPv4 first, as address texts.
  static std::vector<std::string> dnsServers(const NMSettings& settings);
  // The VPN plugin a "vpn" profile uses ("org.freedesktop.NetworkManager.l2tp", …); absent otherwise.
  static std::optional<std::string> vpnServiceType(const NMSettings& settings);

 private:
  sdbus::IConnection& connection_;
};

}  // namespace pulsebay
