/*
 * Checks the text shown in the link and VPN detail views. Snapshots come from shared fixtures or
 * the small builders here, are changed for one case at a time, and go through linkDetailRows() or
 * VPNDetailModel::make(). The resulting rows are compared as whole lists, so a missing, extra or
 * reordered row fails. Security names and dBm values have their own tests, because the rows depend
 * on their exact wording.
 */
#include "viewmodels/link_detail_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"
#include "viewmodels/hop_health_text.hpp"
#include "viewmodels/vpn_detail_model.hpp"

namespace pulsebay::app {
namespace {

using Rows = std::vector<DetailRow>;

// Works on a copy of the fixture's Wi-Fi details and builds the link again from it after the
// callback. A callback may change other snapshot fields directly, but anything it assigns to
// network.link is overwritten. The fixture must be a Wi-Fi link, as its details are dereferenced
// without a check.
NetworkSnapshot wifiWith(const std::function<void(WiFiInfo&, NetworkSnapshot&)>& change) {
  NetworkSnapshot network = hop_fixtures::wifiNetwork();
  WiFiInfo info = *network.link.wifiInfo();
  change(info, network);
  network.link = LinkState::wifi(info);
  return network;
}

// The name becomes part of the test's name, so it must be unique in the suite and hold just
// letters, digits or underscores.
struct LinkCase {
  const char* name;
  NetworkSnapshot network;
  Rows rows;
};

class LinkDetailRowsTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkDetailRowsTest, RowsInOrder) { EXPECT_EQ(linkDetailRows(GetParam().network), GetParam().rows); }

NetworkSnapshot down() {
  NetworkSnapshot network;
  network.link = LinkState::down();
  return network;
}

// Arguments left as nullopt stay absent in the snapshot, which lets a case ask for the dash or for
// a row to be left out.
NetworkSnapshot wired(std::optional<std::string> adapter, std::optional<std::string> linkInterface,
                      std::optional<std::string> primary) {
  NetworkSnapshot network;
  network.link = LinkState::ethernet();
  network.linkName = std::move(adapter);
  network.linkInterface = std::move(linkInterface);
  network.primaryInterface = std::move(primary);
  return network;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDetailRowsTest,
    ::testing::Values(
        LinkCase{"down", down(), {{"Status", "Not connected"}}},
        LinkCase{"wifi",
                 hop_fixtures::wifiNetwork(),
                 {{"Network", "Harbour Street 12"},
                  {"Band", "5 GHz"},
                  {"Channel", "36, 80 MHz wide"},
                  {"Security", "WPA2"},
                  {"Signal", "\u221261 dBm"},
                  {"Noise", "\u221292 dBm"},
                  {"Signal to noise", "31 dB"},
                  {"Link rate", "867 Mbps"},
                  {"Interface", "wlan0"}}},
        LinkCase{"hiddenHotspotWithoutBandChannelOrNoise",
                 wifiWith([](WiFiInfo& info, NetworkSnapshot& network) {
                   info.ssid.reset();
                   info.band.reset();
                   info.channel.reset();
                   // Without noise the ratio can't be worked out either, so two rows go. With it,
                   // -61 minus -92 gives the 31 dB of the case above.
                   info.noise.reset();
                   // Halfway between two whole numbers: the expected 867 rules out both cutting
                   // off and rounding to even, which would give 866.
                   info.txRateMbps = 866.5;
                   network.isPersonalHotspot = true;
                   // Replaces the fixture's wlan0 in the Interface row, although primaryInterface
                   // is left alone.
                   network.linkInterface = "wlp2s0";
                 }),
                 {{"Network", "Name hidden"},
                  {"Type", "Personal hotspot"},
                  {"Security", "WPA2"},
                  {"Signal", "\u221261 dBm"},
                  {"Link rate", "867 Mbps"},
                  {"Interface", "wlp2s0"}}},
        LinkCase{"channelWithoutWidthNoInterface",
                 wifiWith([](WiFiInfo& info, NetworkSnapshot& network) {
                   // A channel without a width shows as the bare number, with no comma or empty
                   // width after it.
                   info.channelWidthMHz.reset();
                   info.band = WiFiBand::ghz2point4;
                   info.channel = 6;
                   // The fixture's Interface row rests on this field, so clearing it is enough to
                   // get the dash.
                   network.primaryInterface.reset();
                 }),
                 {{"Network", "Harbour Street 12"},
                  {"Band", "2.4 GHz"},
                  {"Channel", "6"},
                  {"Security", "WPA2"},
                  {"Signal", "\u221261 dBm"},
                  {"Noise", "\u221292 dBm"},
                  {"Signal to noise", "31 dB"},
                  {"Link rate", "867 Mbps"},
                  {"Interface", "\u2014"}}},
        LinkCase{"cableWithAdapter", hop_fixtures::cableNetwork(),
                 {{"Adapter", "Intel I219-V"}, {"Interface", "enp3s0"}}},
        LinkCase{"cableWithoutAdapterOrInterface", wired(std::nullopt, std::nullopt, std::nullopt),
                 {{"Interface", "\u2014"}}},
        LinkCase{"otherLinkPrefersLinkInterface",
                 [] {
                   // The two interfaces differ on purpose: wwan0 must win over ppp0, which is
                   // merely the primary one.
                   NetworkSnapshot network = wired("USB modem", "wwan0", "ppp0");
                   // wired() made an Ethernet link; replacing it keeps the adapter and interfaces
                   // but changes the kind.
                   network.link = LinkState::other("wwan0");
                   return network;
                 }(),
                 {{"Adapter", "USB modem"}, {"Interface", "wwan0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecurityDisplayName, EveryKind) {
  // A weak kind carries its own label, which is kept and marked as outdated, so WPA and WEP stay
  // distinct.
  const std::vector<std::pair<WiFiSecurity, std::string>> cases{
      {WiFiSecurity::open(), "None (no password)"},
      {WiFiSecurity::enhancedOpen(), "Enhanced Open (encrypted, no password)"},
      {WiFiSecurity::wpa2(), "WPA2"},
      {WiFiSecurity::wpa3(), "WPA3"},
      {WiFiSecurity::enterprise(), "Enterprise (company login)"},
      {WiFiSecurity::unknown(), "Unknown"},
      {WiFiSecurity::weak("WPA"), "WPA (outdated)"},
      {WiFiSecurity::weak("WEP"), "WEP (outdated)"},
  };
  for (const auto& [security, text] : cases) EXPECT_EQ(securityDisplayName(security), text);
}

TEST(DBmText, UsesTheMinusSignAndNeverAHyphen) {
  EXPECT_EQ(dBmText(-67), "\u221267 dBm");
  EXPECT_EQ(dBmText(0), "0 dBm");
  EXPECT_EQ(dBmText(5), "5 dBm");
  // The lowest int has no positive counterpart in int: negating it would overflow. The digits must
  // therefore come out as 2147483648, one more than the largest int.
  EXPECT_EQ(dBmText(std::numeric_limits<int>::min()), "\u22122147483648 dBm");
}

// The tunnel is full when primary and vpn name the same interface, and split otherwise. The two
// are set apart from the health, so a case can combine a healthy status with a tunnel that is
// gone.
struct VPNCase {
  const char* name;
  std::optional<std::string> primary;
  std::optional<std::string> vpn;
  bool tunnelUp;
  std::optional<HopStatus> status;
  const char* statusText;
  bool fullTunnel;
};

class VPNDetailTest : public ::testing::TestWithParam<VPNCase> {};

TEST_P(VPNDetailTest, StatusAndFootnote) {
  const auto& c = GetParam();
  NetworkSnapshot network = hop_fixtures::wifiNetwork();
  network.primaryInterface = c.primary;
  network.vpnInterface = c.vpn;
  network.vpnTunnelUp = c.tunnelUp;
  network.localGateway = "192.168.1.1";
  std::optional<HopHealth> health;
  // The status alone varies; the other health fields stay empty or zero. A case without a status
  // passes no health at all, which differs from passing HopStatus::unknown.
  if (c.status) health = HopHealth{*c.status, {}, {}, {}, 0, 0, {}};
  const VPNDetailModel model = VPNDetailModel::make(network, health);
  EXPECT_EQ(model.title, "VPN");
  EXPECT_EQ(model.rows, (Rows{{"Tunnel", c.vpn.value_or("\u2014")}, {"Status", c.statusText},
                              {"Local router", "192.168.1.1"}}));
  // Exactly one of the two openings must appear: the pair of checks fails if both or neither do.
  EXPECT_EQ(model.footnote.starts_with("Pulsebay sends nothing to the VPN itself."), c.fullTunnel);
  EXPECT_EQ(model.footnote.starts_with("This VPN carries only some of the computer's traffic (a split tunnel)."),
            !c.fullTunnel);
}

// The order of precedence shows in the cases. A tunnel that is down reads as gone even with
// healthy status, and a split tunnel reads the same whatever its health. Health changes the text
// for a full tunnel alone, where degraded still counts as getting through, and unknown or absent
// health claims nothing beyond Connected.
INSTANTIATE_TEST_SUITE_P(
    Cases, VPNDetailTest,
    ::testing::Values(
        VPNCase{"goneEvenWhenHealthy", "wg0", "wg0", false, HopStatus::healthy, "Tunnel gone", true},
        VPNCase{"fullHealthy", "wg0", "wg0", true, HopStatus::healthy, "Connected, traffic gets through", true},
        VPNCase{"fullDegraded", "wg0", "wg0", true, HopStatus::degraded, "Connected, traffic gets through", true},
        VPNCase{"fullDown", "wg0", "wg0", true, HopStatus::down, "Connected, nothing answers through it", true},
        VPNCase{"fullUnknown", "wg0", "wg0", true, HopStatus::unknown, "Connected", true},
        VPNCase{"fullWithoutHealth", "wg0", "wg0", true, std::nullopt, "Connected", true},
        VPNCase{"split", "wlan0", "wg0", true, HopStatus::healthy, "Connected, carries some traffic", false},
        VPNCase{"noInterface", "wlan0", std::nullopt, true, std::nullopt, "Connected, carries some traffic",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VPNDetail, LocalRouterFallsBackToDash) {
  NetworkSnapshot network = hop_fixtures::splitTunnelNetwork();
  network.localGateway.reset();
  // The router row stays in last place with a dash instead of being dropped.
  EXPECT_EQ(VPNDetailModel::make(network, std::nullopt).rows.back(), (DetailRow{"Local router", "\u2014"}));
}

}  // namespace
}  // namespace pulsebay::app
