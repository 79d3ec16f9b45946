#pragma once
// DNS servers set per link in systemd-resolved (SetLinkDNS), or dropped again (RevertLink). A link
// that systemd-networkd manages is refused by resolved ("link busy") and is changed through
// networkd's own SetLinkDNS and RevertLinkDNS instead.

#include <filesystem>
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

  // The services are the listed links; a link's id is its name, enabled when it is up.
  std::vector<NetworkServiceInfo> services() override;
  void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) override;

  // The machine's own links from sysfs, by interface index: loopback, bridges, and virtual Ethernet
  // links (veths and other links without a device beneath them, such as containers' and VMs')
  // and links enslaved to another are left out. Throws SystemConfigurationError.
  static std::vector<ResolvedLink> systemLinks(const std::filesystem::path& root = "/sys/class/net");

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  LinkLister links_;
};

}  // namespace pulsebay::helper
