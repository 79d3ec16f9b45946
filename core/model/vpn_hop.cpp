/*
 * Derives the VPN hop's health from two tunnel flags and the statuses of the router, DNS and
 * internet hops. health() tries its cases in order and the first match decides.
 */
#include "model/vpn_hop.hpp"

namespace pulsebay::VPNHop {

namespace {

HopStatus statusOf(const HopHealths& hops, HopID hop) {
  const auto found = hops.find(hop);
  return found == hops.end() ? HopStatus::unknown : found->second.status;
}

bool answers(HopStatus status) { return status == HopStatus::healthy || status == HopStatus::degraded; }

HopHealth withStatus(HopStatus status, std::optional<HealthReason> reason = std::nullopt) {
  HopHealth health;
  health.status = status;
  health.reason = reason;
  return health;
}

}  // namespace

HopHealth health(bool tunnelUp, bool isPrimary, const HopHealths& hops) {
  // Comes before the tunnel test, so a VPN that is not primary is unknown even when its tunnel is
  // gone.
  if (!isPrimary) return withStatus(HopStatus::unknown);
  if (!tunnelUp) return withStatus(HopStatus::down, HealthReason::notResponding);
  const HopStatus router = statusOf(hops, HopID::router);
  const HopStatus dns = statusOf(hops, HopID::dns);
  const HopStatus internet = statusOf(hops, HopID::internet);
  // The router must be healthy: with a degraded or unknown one the result falls through to
  // unknown.
  if (router == HopStatus::healthy && dns == HopStatus::down && internet == HopStatus::down) {
    return withStatus(HopStatus::down, HealthReason::notResponding);
  }
  if (answers(dns) || answers(internet)) return withStatus(HopStatus::healthy);
  return withStatus(HopStatus::unknown);
}

}  // namespace pulsebay::VPNHop
