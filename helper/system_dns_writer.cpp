/*
 * Picks the DNS backend by asking the bus which service's name has an owner. system() wraps that
 * choice in a function that opens a new connection each time it runs, so the result follows
 * services that start or stop in between.
 */
#include "helper/system_dns_writer.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include "helper/network_manager_backend.hpp"
#include "platform/bus_names.hpp"
#include "platform/nm_dns_settings.hpp"
#include "platform/resolved_dns_control.hpp"

namespace pulsebay::helper {

std::unique_ptr<DNSBackend> chooseBackend(std::unique_ptr<sdbus::IConnection> bus, const ResolvConfPaths& paths,
                                          const ResolvedBackend::LinkLister& links) {
  if (bus && BusNames::hasOwner(*bus, NMDNSSettings::busName)) {
    return std::make_unique<NetworkManagerBackend>(std::move(bus));
  }
  // The connection is still held here, because the branch above moves it only when returning.
  if (bus && BusNames::hasOwner(*bus, ResolvedDNSControl::busName)) {
    return std::make_unique<ResolvedBackend>(std::move(bus), links);
  }
  return std::make_unique<ResolvConfBackend>(paths);
}

SystemDNSWriter SystemDNSWriter::system(ResolvConfPaths paths) {
  auto choose = [paths]() -> std::unique_ptr<DNSBackend> {
    std::unique_ptr<sdbus::IConnection> bus;
    try {
      // On failure `bus` stays null, which leads chooseBackend() to resolv.conf.
      bus = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
    }
    return chooseBackend(std::move(bus), paths, [] { return ResolvedBackend::systemLinks(); });
  };
  return SystemDNSWriter(std::move(choose), CacheFlush::system());
}

}  // namespace pulsebay::helper
