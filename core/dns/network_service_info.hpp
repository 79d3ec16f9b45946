#pragma once
// One network service whose DNS servers the helper may change, as its DNS writer lists it.

#include <optional>
#include <string>

namespace pulsebay {

struct NetworkServiceInfo {
  std::string id;                                // the writer's identifier of the service
  std::string name;                              // user-visible name
  bool enabled = false;
  std::string interfaceType;                     // "Ethernet", "Wi-Fi", "IPSec", "VPN", "L2TP", "PPTP", "PPP", …
  std::optional<std::string> interfaceSubType;  // for "PPP", the type of the interface beneath it

  // "IPSec", "VPN", "L2TP" and "PPTP" services, and "PPP" over "L2TP" or "PPTP" (exact, case-sensitive).
  bool isVPN() const;

  bool operator==(const NetworkServiceInfo&) const = default;
};

}  // namespace pulsebay
