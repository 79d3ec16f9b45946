/*
 * Picks the notice by the verdict's severity, but only when its focus is the DNS hop; an absent
 * verdict, another focus or another severity gets the plain sentence.
 */
#include "dns/dns_flush.hpp"

namespace pulsebay::DNSFlush {

std::string message(const std::optional<Verdict>& verdict) {
  if (verdict && verdict->focus == HopID::dns) {
    if (verdict->severity == HopStatus::degraded) {
      return "Cleared the DNS cache. That won't speed up a slow DNS server: try another one above.";
    }
    if (verdict->severity == HopStatus::down) {
      return "Cleared the DNS cache. That won't bring back a DNS server that isn't answering: try another one "
             "above.";
    }
  }
  return "Cleared the DNS cache.";
}

}  // namespace pulsebay::DNSFlush
