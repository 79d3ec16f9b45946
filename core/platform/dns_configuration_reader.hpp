#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/dns_configuration.hpp"

namespace sdbus {
class IConnection;
}

namespace pulsebay {

// Gathers the DNS configuration from the services that hold it: the servers in effect from
// systemd-resolved when it runs, else from NetworkManager, else (when neither names any) from
// resolv.conf, a local resolver on a loopback address included; each link's own servers (what
// DHCP, router advertisements or a VPN gave), the profiles' hand-set servers and the metered flag
// from NetworkManager; without NetworkManager, a link's own servers are resolved's for that link.
class DNSConfigurationReader {
 public:
  // `bus` may be null (no D-Bus): resolv.conf alone is read.
  DNSConfigurationReader(sdbus::IConnection* bus, std::filesystem::path resolvConf)
      : bus_(bus), resolvConf_(std::move(resolvConf)) {}

  DNSConfiguration read(const std::function<std::string(int ifindex)>& interfaceName);

 private:
  sdbus::IConnection* bus_;
  std::filesystem::path resolvConf_;
};

}  // namespace pulsebay
