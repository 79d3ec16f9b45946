/*
 * Feeds PanelContent whole engine snapshots through apply() and reads back what it then shows: its
 * model, its hop rows, the section widgets and the public IP label. The fixture builds a shown
 * panel around three plain labels that stand in for the traffic, speed and DNS sections. Several
 * tests apply a second snapshot to the same panel, because what has to hold is which widgets
 * survive the change and which go. Clicks are sent to real rows, so pinning runs through the
 * widgets' own event handling.
 */
#include "views/panel_content.hpp"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"
#include "views/hop_chart.hpp"
#include "views/hop_detail_view.hpp"
#include "views/hop_row_view.hpp"

namespace pulsebay::app {
namespace {

using namespace hop_fixtures;

// The three labels are handed to PanelContent and nothing here deletes them. The raw pointers are
// kept only to check visibility and to tell these labels apart from the panel's own, so they must
// not be used once content is gone.
class PanelContentTest : public ::testing::Test {
 protected:
  PanelContentTest() : traffic(new QLabel("traffic")), speed(new QLabel("speed")), dns(new QLabel("dns")) {
    content = std::make_unique<PanelContent>(traffic, speed, dns);
    // isVisible() is true only when a widget and its ancestors are shown, so without this call the
    // visibility checks below would fail even for a full snapshot.
    content->show();
  }

  QLabel* traffic;
  QLabel* speed;
  QLabel* dns;
  std::unique_ptr<PanelContent> content;
};

TEST_F(PanelContentTest, PlaceholderHidesRowsAndSectionsWhateverTheyHold) {
  content->apply(std::nullopt, std::nullopt);
  EXPECT_EQ(content->model().title, "Pulsebay");
  EXPECT_EQ(content->row(HopID::router), nullptr);
  EXPECT_FALSE(traffic->isVisible());
  EXPECT_FALSE(speed->isVisible());
  EXPECT_FALSE(dns->isVisible());
  EXPECT_FALSE(content->publicIPLabel()->isVisible());

  content->apply(allGood(), std::string("203.0.113.45"));
  EXPECT_TRUE(traffic->isVisible());
  EXPECT_TRUE(speed->isVisible());
  EXPECT_TRUE(dns->isVisible());
  EXPECT_TRUE(content->publicIPLabel()->isVisible());
  EXPECT_EQ(content->publicIPLabel()->accessibleName(), QStringLiteral("Public IP 203.0.113.45"));
  EXPECT_TRUE(content->publicIPLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(content->width(), 340);
}

TEST_F(PanelContentTest, RowsAreKeptByHopAndTheVPNRowComesAndGoes) {
  content->apply(allGood(), std::nullopt);
  // Held across the next two snapshots: comparing pointers shows that the row is the same widget,
  // not an equal one made anew.
  HopRowView* router = content->row(HopID::router);
  ASSERT_NE(router, nullptr);
  EXPECT_EQ(content->row(HopID::vpn), nullptr);

  content->apply(vpnSplitTunnel(), std::nullopt);
  ASSERT_NE(content->row(HopID::vpn), nullptr);
  EXPECT_EQ(content->row(HopID::router), router);
  // The VPN row sits between the router and the DNS rows.
  EXPECT_LT(router->y(), content->row(HopID::vpn)->y());
  EXPECT_LT(content->row(HopID::vpn)->y(), content->row(HopID::dns)->y());

  content->apply(allGood(), std::nullopt);
  EXPECT_EQ(content->row(HopID::vpn), nullptr);
  EXPECT_EQ(content->row(HopID::router), router);
}

TEST_F(PanelContentTest, ANewSnapshotKeepsThePinAndTheDetailFollowsIt) {
  content->apply(dnsSlow(), std::nullopt);
  HopRowView* row = content->row(HopID::dns);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(row->state().pinned());
  HopDetailView* detail = row->detail();
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->isVisible());

  // The row was pinned under the slow DNS snapshot. After this one the row and its detail must be
  // the same objects, still open, while the chart's phrase comes from the new data.
  content->apply(allGood(), std::nullopt);
  EXPECT_EQ(content->row(HopID::dns), row);
  EXPECT_TRUE(row->state().pinned());
  EXPECT_EQ(row->detail(), detail);
  EXPECT_TRUE(detail->isVisible());
  EXPECT_EQ(detail->chart()->model().statePhrase, "healthy");
}

TEST_F(PanelContentTest, OpeningOneDetailOrClickingElsewhereClosesTheOther) {
  content->apply(allGood(), std::nullopt);
  HopRowView* router = content->row(HopID::router);
  HopRowView* internet = content->row(HopID::internet);
  QTest::mouseClick(router, Qt::LeftButton);
  ASSERT_TRUE(router->state().pinned());
  QTest::mouseClick(internet, Qt::LeftButton);
  EXPECT_FALSE(router->state().showDetail());
  EXPECT_TRUE(internet->state().pinned());

  // The click goes to the widget that holds the address label, not to a row, so the pinned
  // internet detail must close without another one opening.
  QTest::mouseClick(content->publicIPLabel()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(internet->state().showDetail());
  EXPECT_FALSE(internet->state().pinned());
}

TEST_F(PanelContentTest, SettingsButtonAsksForTheSettingsAndShowsAnUpdate) {
  QSignalSpy requested(content.get(), &PanelContent::settingsRequested);
  QTest::mouseClick(content->settingsButton(), Qt::LeftButton);
  EXPECT_EQ(requested.count(), 1);
  EXPECT_EQ(content->settingsButton()->toolTip(), QStringLiteral("Settings"));
  EXPECT_EQ(content->settingsButton()->accessibleName(), QStringLiteral("Settings"));
  content->setUpdateAvailable(true);
  EXPECT_EQ(content->settingsButton()->toolTip(), QStringLiteral("Settings: an update is available"));
  EXPECT_EQ(content->settingsButton()->accessibleName(), QStringLiteral("Settings, update available"));
}

TEST_F(PanelContentTest, DNSRowUsesTheControllersChoice) {
  content->apply(allGood(), std::nullopt);
  EXPECT_EQ(content->row(HopID::dns)->model().detail, "Router's DNS \u00B7 192.168.1.1");
  // No second apply() follows: setDNS() alone has to rebuild the row from the snapshot already
  // held. The choice stays the router's DNS, so the only change in the text is the added
  // "Encrypted".
  content->setDNS(PanelDNS{DNSSelection::router(), true});
  EXPECT_EQ(content->row(HopID::dns)->model().detail, "Router's DNS \u00B7 192.168.1.1 \u00B7 Encrypted");
  EXPECT_TRUE(content->row(HopID::dns)->model().dns->encrypted);
}

TEST_F(PanelContentTest, OutsideTextIsNeverMarkup) {
  EngineSnapshot snapshot = allGood();
  WiFiInfo info = *snapshot.network.link.wifiInfo();
  info.ssid = "<img src=x>&amp; a very long name that would not fit in the panel at all, not even close";
  snapshot.network.link = LinkState::wifi(info);
  content->apply(snapshot, std::nullopt);
  // QLabel starts as Qt::AutoText, which guesses from the content whether to render it as rich
  // text. With PlainText the tag and the entity in the network name appear letter for letter.
  for (const QLabel* label : content->findChildren<QLabel*>()) {
    // These three belong to the fixture and keep QLabel's default format, so they would fail a
    // check meant for the panel's own labels.
    if (label == traffic || label == speed || label == dns) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_EQ(content->width(), 340);

  // A link with a long adapter name keeps its row within the panel.
  snapshot.network = hop_fixtures::cableNetwork();
  snapshot.network.link = LinkState::other("usb0");
  snapshot.network.linkName = "Very Long Vendor Name Mobile Broadband Adapter With A Model Number 4G LTE";
  content->apply(snapshot, std::nullopt);
  HopRowView* link = content->row(HopID::link);
  ASSERT_NE(link, nullptr);
  // The row's right edge, converted to the panel's coordinates. The row's own width would not be
  // enough, since a row that starts at x = 10 and is 335 wide ends at 345, past the limit of 340.
  EXPECT_LE(link->mapTo(content.get(), QPoint(link->width(), 0)).x(), 340);
  // A minimum above 340 would let the long name force the panel wider through the layout.
  EXPECT_LE(content->minimumSizeHint().width(), 340);
}

}  // namespace
}  // namespace pulsebay::app
