#pragma once

#include "platform/router_address_lookup.hpp"

namespace pulsebay {

// The router's hardware address from the kernel's neighbour table (over rtnetlink): only entries
// that hold a usable address (reachable, stale, delay, probe or permanent) count. Nothing is
// started and nothing is sent, so a lookup never waits on the network.
class NeighbourRouterLookup final : public RouterAddressLookup {
 public:
  std::optional<std::string> hardwareAddress(const std::string& interface, const std::string& router) override;
};

}  // namespace pulsebay
