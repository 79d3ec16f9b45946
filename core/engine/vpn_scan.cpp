/*
 * Ranks the services by `order`, picks the best non-tunnel one, then lets the primary interface
 * decide how the result is filled. A tunnel as primary is itself the VPN, and the picked service
 * supplies the physical side; otherwise the primary is the physical interface and a VPN is looked
 * for among the services.
 */
#include "engine/vpn_scan.hpp"

#include <algorithm>

#include "model/network_snapshot.hpp"

namespace pulsebay::VPNScan {

Result scan(const std::optional<std::string>& primaryInterface, const std::vector<Service>& services,
            const std::vector<std::string>& order, const TunnelTest& isTunnel) {
  auto tunnel = [&](const std::optional<std::string>& name) {
    if (!name) return false;
    return isTunnel ? isTunnel(*name) : isTunnelInterfaceName(name);
  };
  auto rank = [&](const Service& service) {
    auto found = std::find(order.begin(), order.end(), service.id);
    return static_cast<std::size_t>(found - order.begin());  // the length of `order` when unlisted
  };

  std::vector<const Service*> sorted;
  sorted.reserve(services.size());
  for (const auto& service : services) sorted.push_back(&service);
  // Stability keeps unlisted services, which share one rank, in their given order: with `order` b,
  // a the services a, c, b, d become b, a, c, d.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const Service* a, const Service* b) { return rank(*a) < rank(*b); });

  const Service* physicalService = nullptr;
  for (const auto* service : sorted) {
    if (service->interface && !tunnel(service->interface) && service->router) {
      physicalService = service;
      break;
    }
  }
  // Without a router on any physical service the first one still names the interface, but
  // `localGateway` then stays absent.
  if (!physicalService) {
    for (const auto* service : sorted) {
      if (service->interface && !tunnel(service->interface)) {
        physicalService = service;
        break;
      }
    }
  }

  Result result;
  const bool primaryIsTunnel = tunnel(primaryInterface);
  if (primaryIsTunnel) {
    result.vpnInterface = primaryInterface;
  } else {
    for (const auto* service : sorted) {
      // Beside a non-tunnel or absent primary, a tunnel counts only if its service has DNS
      // servers.
      if (service->interface && tunnel(service->interface) && service->hasDNS) {
        result.vpnInterface = service->interface;
        break;
      }
    }
  }
  if (!primaryIsTunnel) {
    result.physical = primaryInterface;
  } else if (physicalService) {
    result.physical = physicalService->interface;
  }
  if (result.vpnInterface && physicalService) result.localGateway = physicalService->router;
  return result;
}

}  // namespace pulsebay::VPNScan
