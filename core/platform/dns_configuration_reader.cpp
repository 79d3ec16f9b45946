/*
 * Fills one DNSConfiguration in stages, asking systemd-resolved first, then NetworkManager, then
 * resolv.conf, where each later source adds only what the earlier ones left open. Two flags record
 * which service answered in full, and they decide the fallbacks at the end.
 */
#include "platform/dns_configuration_reader.hpp"

#include <sdbus-c++/Error.h>

#include "platform/network_manager_client.hpp"
#include "platform/resolv_conf.hpp"
#include "platform/resolved_client.hpp"

namespace pulsebay {

DNSConfiguration DNSConfigurationReader::read(const std::function<std::string(int)>& interfaceName) {
  DNSConfiguration dns;
  bool fromResolved = false;
  bool fromNetworkManager = false;
  if (bus_) {
    ResolvedClient resolved(*bus_);
    if (resolved.isRunning()) {
      try {
        // Filled apart and moved into the result only after the whole loop, so an error halfway
        // leaves no partial list behind.
        DNSConfiguration found;
        for (const auto& server : resolved.dnsServers()) {
          if (server.ifindex == 0) {
            found.global.push_back(server.address);
          } else if (auto name = interfaceName(server.ifindex); !name.empty()) {
            // A link whose index yields no name is skipped, as there is no key to file its servers
            // under.
            found.inEffect[name].push_back(server.address);
          }
        }
        dns = std::move(found);
        fromResolved = true;
      } catch (const sdbus::Error&) {
      }
    }
    NetworkManagerClient networkManager(*bus_);
    if (networkManager.isRunning()) {
      try {
        // Starts from a copy of what resolved gave, so the final move adds to those servers
        // instead of losing them.
        DNSConfiguration found = dns;
        const auto active = networkManager.activeState();
        for (const auto& link : active.links) {
          // emplace keeps the first entry if two links share an interface name.
          found.serviceIDs.emplace(link.interface, link.uuid);
          found.manual.emplace(link.interface, link.manualDNS);
          found.own.emplace(link.interface, link.ownDNS);
        }
        found.metered = active.metered;
        const auto configuration = networkManager.dnsConfiguration();
        for (const auto& entry : configuration) {
          // A VPN plugin's tunnel is no device of its profile: its pushed servers show here only.
          if (entry.vpn && entry.interface && !found.own.contains(*entry.interface)) {
            found.own.emplace(*entry.interface, entry.nameservers);
          }
        }
        // When resolved has answered, its servers in effect stand and NetworkManager's are not
        // mixed in.
        if (!fromResolved) {
          for (const auto& entry : configuration) {
            // An entry without an interface goes to the global list; entries for the same
            // interface are joined in the order given.
            auto& list = entry.interface ? found.inEffect[*entry.interface] : found.global;
            list.insert(list.end(), entry.nameservers.begin(), entry.nameservers.end());
          }
        }
        dns = std::move(found);
        fromNetworkManager = true;
      } catch (const sdbus::Error&) {
      }
    }
  }
  // An empty answer from resolved still counts as an answer, so resolv.conf isn't read then.
  if (!fromResolved && dns.global.empty() && dns.inEffect.empty()) {
    // Loopback entries are kept: a local resolver that is all there is is the one in use.
    dns.global = ResolvConf::readNameserversInEffect(resolvConf_);
  }
  // Also applies when NetworkManager runs but its query failed.
  if (fromResolved && !fromNetworkManager) dns.own = dns.inEffect;
  return dns;
}

}  // namespace pulsebay
