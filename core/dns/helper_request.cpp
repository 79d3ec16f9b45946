#include "dns/helper_request.hpp"

#include <exception>

#include "dns/dns_service_plan.hpp"
#include "dns/server_list_validator.hpp"

namespace pulsebay::HelperRequest {

HelperPeerPolicy peerPolicy() {
  HelperPeerPolicy policy;
  policy.setDNSAction = std::string(helperIdentifier) + ".set-dns";
  policy.flushCacheAction = std::string(helperIdentifier) + ".flush-cache";
  policy.socketPath = "/run/pulsebay/helper.sock";
  return policy;
}

std::optional<std::string> apply(const std::vector<std::string>& servers, DNSWriting& writer) {
  std::vector<std::string> canonical;
  try {
    canonical = ServerListValidator::validate(servers);
  } catch (const ServerListError& error) {
    return error.message();
  }

  std::vector<NetworkServiceInfo> services;
  try {
    services = writer.services();
  } catch (const std::exception& error) {
    return std::string("Couldn't change DNS: ") + error.what();
  }

  const std::vector<std::string> targets = DNSServicePlan::targets(services);
  if (targets.empty()) return std::string("No network service to change.");

  try {
    writer.setDNS(canonical.empty() ? std::nullopt : std::optional(canonical), targets);
  } catch (const std::exception& error) {
    return std::string("Couldn't change DNS: ") + error.what();
  }
  return std::nullopt;
}

std::optional<std::string> flush(DNSWriting& writer) {
  try {
    writer.flushCache();
  } catch (const std::exception& error) {
    return std::string("Couldn't flush the DNS cache: ") + error.what();
  }
  return std::nullopt;
}

}  // namespace pulsebay::HelperRequest
