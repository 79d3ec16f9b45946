#pragma once

#include <string>
#include <vector>

#include "dns/network_service_info.hpp"

namespace pulsebay::DNSServicePlan {

// The identifiers of the enabled services that are not VPNs, in the given order (duplicates kept).
std::vector<std::string> targets(const std::vector<NetworkServiceInfo>& services);

}  // namespace pulsebay::DNSServicePlan
