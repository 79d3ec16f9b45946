#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/hop_status.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay::RouterPage {

// "http://<router>/" for a router that answers, on a network that is not a personal hotspot, at a
// private IPv4 address (the local gateway while a VPN is up, else the gateway); absent otherwise.
std::optional<std::string> url(const NetworkSnapshot& network, HopStatus routerStatus);

// True when four of the dot-separated parts read as values 0–255 and they lie in 10/8, 172.16/12 or
// 192.168/16. Parts that do not read as such a value are passed over.
bool isPrivateIPv4(std::string_view address);

}  // namespace pulsebay::RouterPage
