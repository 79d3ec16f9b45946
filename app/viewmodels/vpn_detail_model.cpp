/*
 * Describes a VPN from a network snapshot and the hop's health. Whether the VPN interface is also
 * the primary one decides both the status wording and the footnote, and make gathers these into a
 * card with three rows.
 */
#include "viewmodels/vpn_detail_model.hpp"

#include "model/glyphs.hpp"

namespace pulsebay::app {

bool isFullTunnel(const NetworkSnapshot& network) {
  // Both must be present, since two absent optionals would otherwise compare equal and pass for a
  // full tunnel.
  return network.primaryInterface && network.vpnInterface && *network.primaryInterface == *network.vpnInterface;
}

std::string vpnStatusText(const NetworkSnapshot& network, const std::optional<HopHealth>& health) {
  // The order matters: a tunnel that is gone outranks everything, and health is read only for a
  // full tunnel, so a split one never claims that traffic gets through.
  if (!network.vpnTunnelUp) return "Tunnel gone";
  if (!isFullTunnel(network)) return "Connected, carries some traffic";
  if (!health) return "Connected";
  switch (health->status) {
    case HopStatus::healthy:
    case HopStatus::degraded: return "Connected, traffic gets through";
    case HopStatus::down: return "Connected, nothing answers through it";
    case HopStatus::unknown: return "Connected";
  }
  return "Connected";
}

std::string vpnFootnote(const NetworkSnapshot& network) {
  if (isFullTunnel(network)) {
    return "Pulsebay sends nothing to the VPN itself. It's judged from the hops around it: when the router "
           "answers but neither DNS nor the internet does, the tunnel is what's in the way.";
  }
  return "This VPN carries only some of the computer's traffic (a split tunnel). Pulsebay's checks go around "
         "it, so they can't tell whether it works; it's shown without a colour.";
}

VPNDetailModel VPNDetailModel::make(const NetworkSnapshot& network, const std::optional<HopHealth>& health) {
  // A dash fills the row of a missing interface or gateway, so the card keeps its three rows.
  const std::string none(glyph::emDash);
  return {"VPN",
          {{"Tunnel", network.vpnInterface ? *network.vpnInterface : none},
           {"Status", vpnStatusText(network, health)},
           {"Local router", network.localGateway.value_or(none)}},
          vpnFootnote(network)};
}

}  // namespace pulsebay::app
