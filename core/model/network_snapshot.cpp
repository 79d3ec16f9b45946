/*
 * Derives identity and display text from a snapshot's fields without changing them. `key` is the
 * core of the identity: `isDifferentNetwork` compares it first, then the gateways and whether the
 * link is down. The title, label and detail texts choose by link kind, and the tunnel test works
 * on an interface name alone.
 */
#include "model/network_snapshot.hpp"

#include <array>

#include "model/glyphs.hpp"

namespace pulsebay {

std::optional<NetworkKey> NetworkSnapshot::key() const {
  if (!primaryInterface) return std::nullopt;
  return NetworkKey{*primaryInterface, routerMAC, vpnInterface};
}

std::optional<std::string> NetworkSnapshot::primaryDevice() const {
  return devices.primary ? devices.primary : primaryInterface;
}

// A filled `devices.link` wins; otherwise a missing `linkInterface` means the link is the primary
// interface itself.
std::optional<std::string> NetworkSnapshot::linkDevice() const {
  if (devices.link) return devices.link;
  return linkInterface ? linkInterface : primaryInterface;
}

bool NetworkSnapshot::isVPNPrimary() const {
  return primaryInterface && vpnInterface && *primaryInterface == *vpnInterface;
}

bool NetworkSnapshot::isDifferentNetwork(const std::optional<NetworkSnapshot>& earlier) const {
  return isDifferentNetwork(earlier ? &*earlier : nullptr);
}

bool NetworkSnapshot::isDifferentNetwork(const NetworkSnapshot* earlier) const {
  if (!earlier) return true;
  // Two snapshots without a primary interface both have an absent key, which compares equal, so
  // the later tests still decide.
  if (key() != earlier->key()) return true;
  if (gateway != earlier->gateway) return true;
  if (localGateway != earlier->localGateway) return true;
  // Only up or down counts here: a move from Wi-Fi to Ethernet shows through the fields compared
  // above, if at all.
  return link.isDown() != earlier->link.isDown();
}

std::string NetworkSnapshot::linkTitle() const {
  const std::string hotspot = std::string(glyph::separator) + "Personal hotspot";
  if (const auto* wifi = link.wifiInfo()) {
    const std::string kind = isPersonalHotspot ? "Personal hotspot" : std::string(glyph::wiFi);
    if (wifi->ssid) return *wifi->ssid + std::string(glyph::separator) + kind;
    return kind;
  }
  std::string base;
  if (const auto* name = link.otherName()) {
    base = linkName.value_or(*name);
    return isPersonalHotspot ? base + hotspot : base;
  }
  if (link.isDown()) return isPersonalHotspot ? linkName.value_or("No network") + hotspot : "No network";
  return isPersonalHotspot ? linkName.value_or("Ethernet") + hotspot : "Ethernet";
}

std::string NetworkSnapshot::linkLabel() const {
  if (const auto* name = link.otherName()) return linkName.value_or(*name);
  return link.label();
}

std::string NetworkSnapshot::connectionDetail() const {
  const std::string interface = linkInterface.value_or(primaryInterface.value_or(""));
  if (link.isWiFi()) return interface;
  if (const auto* name = link.otherName()) return *name;
  if (link.isDown()) return "Not connected";
  const std::string kind = (!linkName || *linkName == "Ethernet") ? "Cable" : *linkName;
  return kind + std::string(glyph::separator) + interface;
}

bool isTunnelInterfaceName(std::string_view name) {
  // The other platform's tunnel prefixes, then Linux's (tun/tap devices, WireGuard, IPsec VTI/XFRM).
  static constexpr std::array<std::string_view, 9> prefixes{"utun", "ipsec", "ppp", "tun", "tap",
                                                            "wg", "vti", "xfrm", "tailscale"};
  for (auto prefix : prefixes) {
    // A prefix match takes any suffix: "tun0" and "wg-home" both count. "utun3" needs its own
    // entry because it doesn't begin with "tun".
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

bool isTunnelInterfaceName(const std::optional<std::string>& name) {
  // The explicit view selects the other overload; a plain `std::string` converts to either
  // parameter type, so the call would be ambiguous.
  return name && isTunnelInterfaceName(std::string_view(*name));
}

}  // namespace pulsebay
