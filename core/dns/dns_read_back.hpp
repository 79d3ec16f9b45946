#pragma once
// Which DNS choice is in effect, read back from the server lists of the current network.

#include <optional>
#include <string>
#include <vector>

#include "dns/dns_selection.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay::DNSReadBack {

// manual: set by hand on the primary service; effective: in effect; own: the service's own servers;
// tunnel: the primary interface is a tunnel; custom: the saved custom list, if any.
DNSSelection selection(const std::vector<std::string>& manual, const std::vector<std::string>& effective,
                       const std::vector<std::string>& own, bool tunnel,
                       const std::optional<std::vector<std::string>>& custom);

DNSSelection selection(const NetworkSnapshot& snapshot, const std::optional<std::vector<std::string>>& custom);

}  // namespace pulsebay::DNSReadBack
