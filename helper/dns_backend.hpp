#pragma once
// One way of changing the system's DNS servers: NetworkManager's profiles, systemd-resolved's links
// or /etc/resolv.conf. Failures are SystemConfigurationError values; a failure part-way puts back
// what the call had already changed.

#include <optional>
#include <string>
#include <vector>

#include "dns/network_service_info.hpp"

namespace pulsebay::helper {

class DNSBackend {
 public:
  virtual ~DNSBackend() = default;
  virtual std::vector<NetworkServiceInfo> services() = 0;
  // Writes `servers` (absent: automatic DNS again) into the listed services that exist; ids naming
  // no service are ignored.
  virtual void setDNS(const std::optional<std::vector<std::string>>& servers, const std::vector<std::string>& ids) = 0;
};

}  // namespace pulsebay::helper
