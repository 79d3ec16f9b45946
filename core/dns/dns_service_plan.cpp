/*
 * Filters the services in one pass down to those whose DNS is to be written; when none qualifies
 * the result is empty.
 */
#include "dns/dns_service_plan.hpp"

namespace pulsebay::DNSServicePlan {

std::vector<std::string> targets(const std::vector<NetworkServiceInfo>& services) {
  std::vector<std::string> ids;
  for (const auto& service : services) {
    if (service.enabled && !service.isVPN()) ids.push_back(service.id);
  }
  return ids;
}

}  // namespace pulsebay::DNSServicePlan
