#pragma once
// DNS servers set per link in systemd-resolved (SetLinkDNS), or dropped again (RevertLink).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/dns_backend.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay::helper {

// A network link as the resolved backend lists it.
struct ResolvedLink {
  int index = 0;
  std::string name;
  bool up = false;
  std::string interfaceType;  // "Ethernet", "Wi-Fi", "VPN" (WireGuard, tun), "PPP", "Other"

  bool operator==(const ResolvedLink&) const = default;
};

class ResolvedBackend : public DNSBackend {
 public:
  using LinkLister = std::function<std::vector<ResolvedLink>()>;

  ResolvedBackend(std::unique_ptr<sdbus::IConnection> connection, LinkLister links);
  ~ResolvedBackend() override;

  // The services are the links other than loopback; a link's id is its name, enabled when it is up.
  std::vector<NetworkServiceInfo> services() override;
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) override;

  // The system's links from /sys/class/net, loopback left out; throws SystemConfigurationError.
  static std::vector<ResolvedLink> systemLinks();

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  LinkLister links_;
};

}  // namespace pulsebay::helper
