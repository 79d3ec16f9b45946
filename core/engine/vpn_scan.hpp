#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pulsebay::VPNScan {

// One network service as the configuration store shows it.
struct Service {
  std::string id;
  std::optional<std::string> interface;  // the service's interface name
  std::optional<std::string> router;     // the service's router address
  bool hasDNS = false;                   // the service has a non-empty list of DNS servers

  bool operator==(const Service&) const = default;
};

struct Result {
  std::optional<std::string> vpnInterface;  // the tunnel interface of the VPN in use
  std::optional<std::string> localGateway;  // the router of the physical network under the VPN
  std::optional<std::string> physical;      // the interface that carries the traffic

  bool operator==(const Result&) const = default;
};

// Tells whether an interface is a tunnel. The default is the tunnel-name test; the network reader
// also asks the kernel's link kind, since a tunnel's name need not say what it is.
using TunnelTest = std::function<bool(const std::string& interface)>;

// Whether a VPN tunnel is up, which interface it uses, which physical interface carries it and which
// router that physical network has. `order` lists service ids; unlisted services come last.
Result scan(const std::optional<std::string>& primaryInterface, const std::vector<Service>& services,
            const std::vector<std::string>& order, const TunnelTest& isTunnel = {});

}  // namespace pulsebay::VPNScan
