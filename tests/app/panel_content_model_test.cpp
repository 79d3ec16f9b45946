/*
 * Feeds fixture snapshots and hand-set DNS states to the panel's model functions and compares the
 * text and rows that come back. PanelContentModel::make takes a snapshot, a public IP and a DNS
 * state, each of which may be absent; dnsRowText takes a network with the same optional DNS state,
 * and settingsButtonText a single flag. The tests share no state: where one varies a fixture, it
 * changes its own local copy.
 */
#include "viewmodels/panel_content_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"

namespace pulsebay::app {
namespace {

using ::testing::ElementsAre;

TEST(PanelContentModel, PlaceholderBeforeTheFirstSnapshot) {
  const auto model = PanelContentModel::make(std::optional<EngineSnapshot>{}, std::nullopt,
                                             PanelDNS{DNSSelection::provider(DNSProviderID::quad9), true});
  EXPECT_EQ(model.title, "Pulsebay");
  EXPECT_EQ(model.headline, "Checking your connection\u2026");
  EXPECT_EQ(model.detail, std::nullopt);
  EXPECT_EQ(model.severity, HopStatus::unknown);
  EXPECT_TRUE(model.notices.empty());
  EXPECT_TRUE(model.hops.empty());
  EXPECT_FALSE(model.showsSections);
  EXPECT_EQ(model.publicIP, std::nullopt);
}

TEST(PanelContentModel, SnapshotGivesTitleVerdictNoticesAndRows) {
  const EngineSnapshot snapshot = hop_fixtures::captivePortal();
  const auto model = PanelContentModel::make(snapshot, std::string("203.0.113.7"), std::nullopt);
  // The hyphen expected in the title is U+2011, the non-breaking one, so a plain "-" there would
  // fail the comparison.
  EXPECT_EQ(model.title, "Airport Free WiFi \u00B7 Wi\u2011Fi");
  EXPECT_EQ(model.headline, snapshot.verdict.headline);
  EXPECT_EQ(model.detail, snapshot.verdict.detail);
  EXPECT_EQ(model.severity, snapshot.verdict.severity);
  // Stops the test when the fixture has no notices, since the next line takes the front one.
  ASSERT_FALSE(snapshot.notices.empty());
  EXPECT_EQ(model.notices.front(), snapshot.notices.front().text);
  EXPECT_THAT(model.hops, ElementsAre(HopID::link, HopID::router, HopID::dns, HopID::internet));
  EXPECT_TRUE(model.showsSections);
  EXPECT_EQ(model.publicIP, "203.0.113.7");
  EXPECT_EQ(model.publicIPAccessibleName, "Public IP 203.0.113.7");
}

TEST(PanelContentModel, VPNRowExactlyWhenTheNetworkHasAVPNInterface) {
  const auto withVPN = PanelContentModel::make(hop_fixtures::vpnSplitTunnel(), std::nullopt, std::nullopt);
  EXPECT_THAT(withVPN.hops, ElementsAre(HopID::link, HopID::router, HopID::vpn, HopID::dns, HopID::internet));
  EngineSnapshot tunnelGone = hop_fixtures::vpnSplitTunnel();
  // This field is the only change to the fixture, so the drop from the five rows above to four is
  // the VPN row going.
  tunnelGone.network.vpnInterface.reset();
  EXPECT_EQ(PanelContentModel::make(tunnelGone, std::nullopt, std::nullopt).hops.size(), 4u);
}

TEST(DNSRowText, FromTheControllerOrReadBackFromTheNetwork) {
  NetworkSnapshot network = hop_fixtures::wifiNetwork();
  network.dnsServers = {"9.9.9.9", "149.112.112.112"};
  network.manualDNSServers = {"9.9.9.9", "149.112.112.112"};

  const auto fromController = dnsRowText(network, PanelDNS{DNSSelection::provider(DNSProviderID::quad9), true});
  ASSERT_TRUE(fromController);
  EXPECT_EQ(*fromController, (DNSRowText{"Quad9", "9.9.9.9", true, "Quad9 \u00B7 9.9.9.9 \u00B7 Encrypted"}));

  // Without the controller's state the choice is read back, and never said to be encrypted.
  const auto readBack = dnsRowText(network, std::nullopt);
  ASSERT_TRUE(readBack);
  EXPECT_EQ(readBack->name, "Quad9");
  EXPECT_FALSE(readBack->encrypted);
  EXPECT_EQ(readBack->spoken, "Quad9 \u00B7 9.9.9.9");

  const auto automatic = dnsRowText(hop_fixtures::wifiNetwork(), std::nullopt);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(automatic->spoken, "Router's DNS \u00B7 192.168.1.1");

  // With no servers there is no row at all, even though the controller's state is given.
  network.dnsServers.clear();
  EXPECT_EQ(dnsRowText(network, PanelDNS{DNSSelection::router(), true}), std::nullopt);
}

TEST(SettingsButtonText, UpdateWording) {
  EXPECT_EQ(settingsButtonText(false), (SettingsButtonText{"Settings", "Settings"}));
  EXPECT_EQ(settingsButtonText(true),
            (SettingsButtonText{"Settings: an update is available", "Settings, update available"}));
}

}  // namespace
}  // namespace pulsebay::app
