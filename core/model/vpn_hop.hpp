#pragma once

#include "model/hop_healths.hpp"

namespace pulsebay::VPNHop {

// The VPN hop's health, derived from the other hops: a VPN that carries the default route is down
// when its tunnel is gone or when the router answers but nothing beyond the tunnel does, healthy
// once the DNS server or the internet answers through it; a split-tunnel VPN stays unknown.
HopHealth health(bool tunnelUp, bool isPrimary, const HopHealths& hops);

}  // namespace pulsebay::VPNHop
