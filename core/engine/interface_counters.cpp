#include "engine/interface_counters.hpp"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>

#include <memory>

namespace pulsebay::InterfaceCounters {

std::optional<Bytes> read(std::string_view name) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0 || list == nullptr) return std::nullopt;
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

  // Link-level (AF_PACKET) entries carry the interface's statistics as `rtnl_link_stats`,
  // whose counters are the kernel's 64-bit counters cut to 32 bits.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (entry->ifa_name == nullptr || name != entry->ifa_name) continue;
    if (entry->ifa_data == nullptr) continue;
    const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
    return Bytes{stats->rx_bytes, stats->tx_bytes};
  }
  return std::nullopt;
}

}  // namespace pulsebay::InterfaceCounters
