#pragma once
// The facts about the local link shown in the link hop's detail card.

#include <string>
#include <vector>

#include "model/network_snapshot.hpp"
#include "model/wifi_info.hpp"
#include "viewmodels/spoken_text.hpp"

namespace pulsebay::app {

// The security row's words: "WPA2", "None (no password)", "WEP (outdated)", …
std::string securityDisplayName(const WiFiSecurity& security);

struct DetailRow {
  std::string label;
  std::string value;
  bool operator==(const DetailRow&) const = default;
};

struct LinkDetailModel {
  std::string title;             // the network's link title
  std::vector<DetailRow> rows;   // each label once, in display order

  static LinkDetailModel make(const NetworkSnapshot& network);
  bool operator==(const LinkDetailModel&) const = default;
};

// The rows alone: "Status"/"Not connected" for a link that is down; the Wi-Fi facts; or the adapter
// and interface of any other link. Noise and signal-to-noise are left out when the driver gives no
// noise reading.
std::vector<DetailRow> linkDetailRows(const NetworkSnapshot& network);

// A card's title and rows for a screen reader, in two: the title and the rows that change only in
// kind (the network, its band, security, the status) name the card, as one sentence ("VPN, Tunnel
// wg0, Status Connected, …"); the measured rows (signal, noise, signal to noise, link rate) are its
// description ("Signal −61 dBm, Noise −92 dBm, …").
SpokenText spokenCard(const std::string& title, const std::vector<DetailRow>& rows);

}  // namespace pulsebay::app
