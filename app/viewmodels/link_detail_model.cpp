/*
 * Turns a network snapshot into label and value rows for the link card, and such rows into two
 * strings for a screen reader. linkDetailRows picks one of three shapes (down, Wi-Fi, any other
 * link) and make adds the title. spokenCard sorts the rows by their label text alone, so a
 * measured label renamed in wifiRows must be renamed in its list too, or the row moves from the
 * description into the name.
 */
#include "viewmodels/link_detail_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "model/glyphs.hpp"
#include "viewmodels/hop_health_text.hpp"

namespace pulsebay::app {

std::string securityDisplayName(const WiFiSecurity& security) {
  switch (security.kind()) {
    case WiFiSecurity::Kind::open: return "None (no password)";
    case WiFiSecurity::Kind::enhancedOpen: return "Enhanced Open (encrypted, no password)";
    case WiFiSecurity::Kind::wpa2: return "WPA2";
    case WiFiSecurity::Kind::wpa3: return "WPA3";
    case WiFiSecurity::Kind::enterprise: return "Enterprise (company login)";
    case WiFiSecurity::Kind::unknown: return "Unknown";
    case WiFiSecurity::Kind::weak: return security.weakMode() + " (outdated)";
  }
  // Reached only when kind() holds a value outside the cases above. The switch has no default, so
  // a compiler can warn when a new kind is left out.
  return "Unknown";
}

namespace {

std::string interfaceText(const NetworkSnapshot& network) {
  // The link's own interface comes first because the primary one may be a tunnel running over it.
  if (network.linkInterface) return *network.linkInterface;
  if (network.primaryInterface) return *network.primaryInterface;
  return std::string(glyph::emDash);
}

std::vector<DetailRow> wifiRows(const NetworkSnapshot& network, const WiFiInfo& info) {
  std::vector<DetailRow> rows;
  // Linux reads the network's name without any permission; an absent name is a hidden network.
  rows.push_back({"Network", info.ssid.value_or("Name hidden")});
  if (network.isPersonalHotspot) rows.push_back({"Type", "Personal hotspot"});
  if (info.band) rows.push_back({"Band", std::string(title(*info.band))});
  if (info.channel) {
    std::string channel = fmt::format("{}", *info.channel);
    // The width is shown only after a known channel: channel 36 with width 80 reads "36, 80 MHz
    // wide".
    if (info.channelWidthMHz) channel += fmt::format(", {} MHz wide", *info.channelWidthMHz);
    rows.push_back({"Channel", std::move(channel)});
  }
  rows.push_back({"Security", securityDisplayName(info.security)});
  rows.push_back({"Signal", dBmText(info.rssi)});
  if (info.noise) {
    rows.push_back({"Noise", dBmText(*info.noise)});
    // An rssi of -61 and a noise of -92 give 31 dB. Widening before the subtraction keeps extreme
    // readings from overflowing a narrower type.
    const long long snr = static_cast<long long>(info.rssi) - *info.noise;
    rows.push_back({"Signal to noise", fmt::format("{} dB", snr)});
  }
  rows.push_back({"Link rate", wholeNumberText(info.txRateMbps) + " Mbps"});
  rows.push_back({"Interface", interfaceText(network)});
  return rows;
}

}  // namespace

std::vector<DetailRow> linkDetailRows(const NetworkSnapshot& network) {
  // Tested first, so a link that is down gets this single row even if an adapter name or interface
  // is still known.
  if (network.link.isDown()) return {{"Status", "Not connected"}};
  if (const WiFiInfo* info = network.link.wifiInfo()) return wifiRows(network, *info);
  std::vector<DetailRow> rows;
  if (network.linkName) rows.push_back({"Adapter", *network.linkName});
  rows.push_back({"Interface", interfaceText(network)});
  return rows;
}

SpokenText spokenCard(const std::string& title, const std::vector<DetailRow>& rows) {
  static constexpr std::string_view measured[] = {"Signal", "Noise", "Signal to noise", "Link rate"};
  SpokenText spoken{title, {}};
  for (const auto& row : rows) {
    const bool figure = std::find(std::begin(measured), std::end(measured), row.label) != std::end(measured);
    if (figure) {
      // The first measured row gets no separator. The name needs no such test, since it already
      // starts with the title.
      spoken.description += (spoken.description.empty() ? "" : ", ") + row.label + " " + row.value;
    } else {
      spoken.name += ", " + row.label + " " + row.value;
    }
  }
  return spoken;
}

LinkDetailModel LinkDetailModel::make(const NetworkSnapshot& network) {
  return {network.linkTitle(), linkDetailRows(network)};
}

}  // namespace pulsebay::app
