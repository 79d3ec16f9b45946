#pragma once
// The VPN hop's detail card: the tunnel, its state, the local router and how the VPN is judged.

#include <optional>
#include <string>
#include <vector>

#include "model/hop_health.hpp"
#include "model/network_snapshot.hpp"
#include "viewmodels/link_detail_model.hpp"

namespace pulsebay::app {

struct VPNDetailModel {
  std::string title;            // "VPN"
  std::vector<DetailRow> rows;  // "Tunnel", "Status", "Local router"
  std::string footnote;

  // `health` is the snapshot's entry for the VPN hop, absent when it has none.
  static VPNDetailModel make(const NetworkSnapshot& network, const std::optional<HopHealth>& health);
  bool operator==(const VPNDetailModel&) const = default;
};

// The tunnel carries the default route (the VPN interface is the primary one).
bool isFullTunnel(const NetworkSnapshot& network);
std::string vpnStatusText(const NetworkSnapshot& network, const std::optional<HopHealth>& health);
std::string vpnFootnote(const NetworkSnapshot& network);

}  // namespace pulsebay::app
