#pragma once
// The panel's header, verdict, notices and list of hop rows for the current snapshot.

#include <optional>
#include <string>
#include <vector>

#include "dns/dns_selection.hpp"
#include "model/engine_snapshot.hpp"
#include "viewmodels/hop_row_model.hpp"

namespace pulsebay::app {

// What the DNS controller knows of the DNS in effect: the choice and whether it is encrypted.
struct PanelDNS {
  DNSSelection selection;
  bool encrypted = false;
  bool operator==(const PanelDNS&) const = default;
};

struct PanelContentModel {
  std::string title;                      // the network's link title, "Pulsebay" before a snapshot
  std::optional<std::string> publicIP;
  std::string publicIPAccessibleName;     // "Public IP " and the address
  std::string headline;
  std::optional<std::string> detail;
  HopStatus severity = HopStatus::unknown;
  std::vector<std::string> notices;
  std::vector<HopID> hops;                // one row each, in display order; none before a snapshot
  std::optional<DNSRowText> dns;          // the DNS row's texts
  bool showsSections = false;             // traffic, DNS and speed test appear with the first snapshot

  static PanelContentModel make(const std::optional<EngineSnapshot>& snapshot,
                                const std::optional<std::string>& publicIP, const std::optional<PanelDNS>& dns);
  // The same for a snapshot that may be null.
  static PanelContentModel make(const EngineSnapshot* snapshot, const std::optional<std::string>& publicIP,
                                const std::optional<PanelDNS>& dns);
  bool operator==(const PanelContentModel&) const = default;
};

// The DNS row's texts: absent when the network has no DNS server in effect. Without the DNS
// controller's state the choice is read back from the network's server lists and never encrypted.
std::optional<DNSRowText> dnsRowText(const NetworkSnapshot& network, const std::optional<PanelDNS>& dns);

struct SettingsButtonText {
  std::string tooltip;
  std::string accessibleName;
  bool operator==(const SettingsButtonText&) const = default;
};

SettingsButtonText settingsButtonText(bool updateAvailable);

}  // namespace pulsebay::app
