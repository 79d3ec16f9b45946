/*
 * Copies the endpoint settings into each consumer's options and picks one route target per IP
 * family; nothing is validated here.
 */
#include "engine/engine_endpoints.hpp"

namespace pulsebay {

EngineEndpoints EngineEndpoints::from(const EndpointSettings& settings) {
  EngineEndpoints built;
  built.round = settings.probes;
  built.probes.internetAddresses = settings.probes.internetAddresses;
  built.probes.portal.url = settings.captivePortalURL;
  built.probes.tls.url = settings.tlsTestURL;
  built.probes.tls.anchorDirectory = settings.trustAnchorsDirectory;
  built.probes.rewrite.checkHost = settings.rewriteCheckHost;
  built.probes.rewrite.expectedAnswer = settings.rewriteCheckAddress;
  built.probes.rewrite.nxDomain = settings.rewriteCheckNxZone;
  built.publicIP.endpoint = settings.publicIPURL;
  for (const std::string& address : settings.probes.internetAddresses) {
    // Only IPv6 text holds a colon, so anything without one, even a host name or an empty string,
    // counts as IPv4.
    const bool isIPv6 = address.find(':') != std::string::npos;
    std::optional<std::string>& target = isIPv6 ? built.ipv6RouteTarget : built.ipv4RouteTarget;
    // Later entries never replace a target, so reordering the settings list can change which route
    // is looked up.
    if (!target) target = address;
  }
  return built;
}

}  // namespace pulsebay
