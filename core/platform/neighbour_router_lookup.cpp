/*
 * Finds a router's hardware address by turning the interface name into an index and scanning the
 * kernel's neighbour entries for the first usable match.
 */
#include "platform/neighbour_router_lookup.hpp"

#include <net/if.h>

#include "platform/rtnetlink.hpp"

namespace pulsebay {

std::optional<std::string> NeighbourRouterLookup::hardwareAddress(const std::string& interface,
                                                                  const std::string& router) {
  const int index = static_cast<int>(if_nametoindex(interface.c_str()));
  // Zero means the name is unknown; returning here saves opening a netlink socket.
  if (index == 0) return std::nullopt;
  rtnl::Socket socket;
  for (const auto& entry : socket.neighbours()) {
    if (entry.index == index && entry.address == router && entry.hardwareAddress &&
        rtnl::isUsableNeighbourState(entry.state)) {
      return entry.hardwareAddress;
    }
  }
  return std::nullopt;
}

}  // namespace pulsebay
