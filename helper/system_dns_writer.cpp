#include "helper/system_dns_writer.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include "helper/network_manager_backend.hpp"
#include "helper/resolved_backend.hpp"
#include "platform/bus_names.hpp"
#include "platform/nm_dns_settings.hpp"
#include "platform/resolved_dns_control.hpp"

namespace pulsebay::helper {

SystemDNSWriter SystemDNSWriter::system(ResolvConfPaths paths) {
  auto choose = [paths]() -> std::unique_ptr<DNSBackend> {
    std::unique_ptr<sdbus::IConnection> bus;
    try {
      bus = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
      return std::make_unique<ResolvConfBackend>(paths);
    }
    if (BusNames::hasOwner(*bus, NMDNSSettings::busName)) return std::make_unique<NetworkManagerBackend>(std::move(bus));
    if (BusNames::hasOwner(*bus, ResolvedDNSControl::busName)) {
      return std::make_unique<ResolvedBackend>(std::move(bus), &ResolvedBackend::systemLinks);
    }
    return std::make_unique<ResolvConfBackend>(paths);
  };
  return SystemDNSWriter(std::move(choose), CacheFlush::system());
}

}  // namespace pulsebay::helper
