#pragma once
// DNS servers written into NetworkManager's active connection profiles: each profile's ipv4.dns and
// ipv6.dns with automatic DNS ignored, saved, then reapplied on its devices.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "helper/dns_backend.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay::helper {

class NetworkManagerBackend : public DNSBackend {
 public:
  explicit NetworkManagerBackend(std::unique_ptr<sdbus::IConnection> connection);
  ~NetworkManagerBackend() override;

  // The services are the active profiles; a profile's id is its settings object path.
  std::vector<NetworkServiceInfo> services() override;
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) override;

  // The interface type (and PPP subtype) a profile is listed with, so that tunnels count as VPNs:
  // VPN plugins by their service type ("L2TP", "PPTP", "IPSec", else "VPN"), WireGuard and tun "VPN".
  static std::pair<std::string, std::optional<std::string>> interfaceType(
      const std::string& profileType, const std::optional<std::string>& vpnServiceType);

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
};

}  // namespace pulsebay::helper
