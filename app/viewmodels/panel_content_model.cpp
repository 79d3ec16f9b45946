/*
 * Builds the panel's content from an optional engine snapshot, the public IP and the DNS state.
 * Both make overloads end in the pointer one, which fills in the public IP first because that does
 * not depend on a snapshot, and returns early with waiting texts when there is none. dnsRowText
 * supplies the DNS row and needs the network's server list even when the controller's state is
 * given.
 */
#include "viewmodels/panel_content_model.hpp"

#include "dns/dns_read_back.hpp"
#include "model/glyphs.hpp"

namespace pulsebay::app {

std::optional<DNSRowText> dnsRowText(const NetworkSnapshot& network, const std::optional<PanelDNS>& dns) {
  // Must come before front(), which is undefined on an empty list.
  if (network.dnsServers.empty()) return std::nullopt;
  const std::string& server = network.dnsServers.front();
  const DNSSelection selection =
      dns ? dns->selection
          : DNSReadBack::selection(network.manualDNSServers, network.dnsServers, network.ownDNSServers,
                                   isTunnelInterfaceName(network.primaryInterface), std::nullopt);
  const bool encrypted = dns && dns->encrypted;
  return DNSRowText{selection.displayName(), server, encrypted, selection.statusLine(server, encrypted)};
}

PanelContentModel PanelContentModel::make(const std::optional<EngineSnapshot>& snapshot,
                                          const std::optional<std::string>& publicIP,
                                          const std::optional<PanelDNS>& dns) {
  // The pointer refers into the caller's optional and is used only during this call, so the
  // snapshot is not copied to pass it on.
  return make(snapshot ? &*snapshot : nullptr, publicIP, dns);
}

PanelContentModel PanelContentModel::make(const EngineSnapshot* snapshot, const std::optional<std::string>& publicIP,
                                          const std::optional<PanelDNS>& dns) {
  PanelContentModel model;
  model.publicIP = publicIP;
  if (publicIP) model.publicIPAccessibleName = "Public IP " + *publicIP;
  if (!snapshot) {
    model.title = "Pulsebay";
    model.headline = "Checking your connection" + std::string(glyph::ellipsis);
    // Severity stays unknown, and the notices, hops and DNS row stay empty.
    return model;
  }
  model.title = snapshot->network.linkTitle();
  model.headline = snapshot->verdict.headline;
  model.detail = snapshot->verdict.detail;
  model.severity = snapshot->verdict.severity;
  for (const auto& notice : snapshot->notices) model.notices.push_back(notice.text);
  model.hops = hopOrder(snapshot->network.vpnInterface.has_value());
  model.dns = dnsRowText(snapshot->network, dns);
  model.showsSections = true;
  return model;
}

SettingsButtonText settingsButtonText(bool updateAvailable) {
  if (updateAvailable) return {"Settings: an update is available", "Settings, update available"};
  return {"Settings", "Settings"};
}

}  // namespace pulsebay::app
