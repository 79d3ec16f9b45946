// Pictures of the panel's content, the hop detail windows and the link details, in light and dark.
#include <QApplication>
#include <QLabel>
#include <QPalette>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screenshots/screenshot.hpp"
#include "support/hop_snapshots.hpp"
#include "views/hop_chart.hpp"
#include "views/hop_detail_view.hpp"
#include "views/hop_row_view.hpp"
#include "views/panel_content.hpp"
#include "views/status_dot.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {
namespace {

using namespace hop_fixtures;

// How far a pixel is from a colour, over the three channels.
int distance(const QColor& a, const QColor& b) {
  // The sum of the channel differences runs from 0 for equal colours to 765 for black against
  // white; alpha is ignored.
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel at a widget's centre, in the picture of `root`.
QColor centreOf(const QImage& image, const QWidget& root, const QWidget& widget) {
  const QPoint centre = widget.mapTo(&root, widget.rect().center());
  // Widget positions are in logical pixels but the image is in device pixels, so on a screen with
  // ratio 2 the point (10, 20) is read at (20, 40).
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(qRound(centre.x() * ratio), qRound(centre.y() * ratio));
}

// The name serves as both the picture's file name and the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct PanelPicture {
  const char* name;
  // Empty stands for a panel that has been given no snapshot.
  std::optional<EngineSnapshot> snapshot;
  std::optional<std::string> publicIP;
  bool dark;
};

class PanelPictures : public ::testing::TestWithParam<PanelPicture> {};

TEST_P(PanelPictures, Render) {
  const auto& picture = GetParam();
  PanelContent content(nullptr, nullptr, nullptr);
  // Lets the widget be shown, and so laid out and made visible, without a window appearing on the
  // screen.
  content.setAttribute(Qt::WA_DontShowOnScreen);
  if (picture.dark) content.setPalette(pulsebay::test::darkPalette());
  content.setAutoFillBackground(true);
  content.apply(picture.snapshot, picture.publicIP);
  const QImage image = test::saveScreenshot(content, QString::fromLatin1(picture.name));

  EXPECT_EQ(content.width(), 340);
  const HopStatus severity = picture.snapshot ? picture.snapshot->verdict.severity : HopStatus::unknown;
  const auto* dot = content.findChild<StatusDot*>();
  ASSERT_NE(dot, nullptr);
  // The dot's colour is probed only for a known severity. The margin of 40 allows for small
  // drawing differences.
  if (severity != HopStatus::unknown) {
    EXPECT_LT(distance(centreOf(image, content, *dot), statusColor(severity, content.palette())), 40);
  }
  // Without a snapshot no hop row exists, not even the link's, so the row checks below do not
  // apply.
  if (!picture.snapshot) {
    EXPECT_EQ(content.row(HopID::link), nullptr);
    return;
  }
  for (const HopID hop : content.model().hops) {
    HopRowView* row = content.row(hop);
    ASSERT_NE(row, nullptr);
    // Maps the row's right edge into the panel's coordinates; a row pushed out by a long text
    // would end beyond 340.
    EXPECT_LE(row->mapTo(&content, QPoint(row->width(), 0)).x(), 340);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelPictures,
    ::testing::Values(PanelPicture{"panel_no_snapshot", std::nullopt, std::nullopt, false},
                      PanelPicture{"panel_all_good", allGood(), std::string("203.0.113.45"), false},
                      PanelPicture{"panel_all_good_dark", allGood(), std::string("203.0.113.45"), true},
                      PanelPicture{"panel_router_down", routerDown(), std::nullopt, false},
                      PanelPicture{"panel_dns_slow", dnsSlow(), std::string("203.0.113.45"), false},
                      PanelPicture{"panel_dns_slow_dark", dnsSlow(), std::string("203.0.113.45"), true},
                      PanelPicture{"panel_captive_portal", captivePortal(), std::nullopt, false},
                      PanelPicture{"panel_vpn_split_tunnel", vpnSplitTunnel(), std::string("198.51.100.20"), false},
                      PanelPicture{"panel_internet_losing", internetLosing(), std::string("203.0.113.45"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelPictures, LongNetworkNameElidesWithinTheWidth) {
  EngineSnapshot snapshot = allGood();
  // The dereference relies on the fixture's network being Wi-Fi; a cable link would have no
  // details to copy.
  WiFiInfo info = *snapshot.network.link.wifiInfo();
  info.ssid = "The Very Long Name Of A Guest Network On The Third Floor Of The Old Harbour Building";
  snapshot.network.link = LinkState::wifi(info);
  PanelContent content(nullptr, nullptr, nullptr);
  content.setAttribute(Qt::WA_DontShowOnScreen);
  content.setAutoFillBackground(true);
  content.apply(snapshot, std::string("203.0.113.45"));
  test::saveScreenshot(content, QStringLiteral("panel_long_network_name"));
  EXPECT_EQ(content.width(), 340);
  // The name has to give way to the address: the label's right edge must still lie within the
  // panel although the name is far wider than it.
  EXPECT_LE(content.publicIPLabel()->mapTo(&content, QPoint(content.publicIPLabel()->width(), 0)).x(), 340);
}

struct DetailPicture {
  const char* name;
  // Decides which detail view is built; the same snapshot can serve several hops.
  HopID hop;
  EngineSnapshot snapshot;
  bool dark;
};

class DetailPictures : public ::testing::TestWithParam<DetailPicture> {};

TEST_P(DetailPictures, Render) {
  const auto& picture = GetParam();
  HopDetailView detail(picture.hop);
  detail.setAttribute(Qt::WA_DontShowOnScreen);
  if (picture.dark) detail.setPalette(pulsebay::test::darkPalette());
  detail.setAutoFillBackground(true);
  // The second argument is the fixtures' fixed end time, not the current time, so the chart looks
  // the same on each run.
  detail.apply(picture.snapshot, end());
  const QImage image = test::saveScreenshot(detail, QString::fromLatin1(picture.name));
  EXPECT_EQ(detail.width(), 320);
  // A view may have no chart, in which case the checks on the line are skipped and only the width
  // is tested.
  if (HopChart* chart = detail.chart()) {
    const auto* view = chart->chartView();
    const auto& model = chart->model();
    // The line's newest point is drawn in its segment's colour.
    const QPointF newest = view->positionOf(0, model.segments.back().points.back().ms);
    const QPoint at = view->mapTo(&detail, newest.toPoint());
    // Each segment has its own colour, and the newest point belongs to the last one. Taking the
    // last segment and point requires that neither list is empty.
    const QColor expected = view->segmentColor(static_cast<int>(model.segments.size()) - 1);
    // Looks at nine pixels, from two to the left up to the point itself and one above to one
    // below. The line arrives from the left, since the newest point sits at the right end under
    // "now". The wide margin of 90 accepts pixels blended with the background by smoothing.
    bool found = false;
    for (int dx = -2; dx <= 0 && !found; ++dx) {
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        found = distance(image.pixelColor(at.x() + dx, at.y() + dy), expected) < 90;
      }
    }
    EXPECT_TRUE(found) << "no line colour near the newest point";
    EXPECT_EQ(view->xLabels().back(), QStringLiteral("now"));
  }
}

// The slow DNS and Wi-Fi views are drawn in both palettes; the remaining cases are light only.
INSTANTIATE_TEST_SUITE_P(
    Detail, DetailPictures,
    ::testing::Values(DetailPicture{"hop_detail_slow_dns", HopID::dns, dnsSlow(), false},
                      DetailPicture{"hop_detail_slow_dns_dark", HopID::dns, dnsSlow(), true},
                      DetailPicture{"hop_detail_lost_samples", HopID::internet, internetLosing(), false},
                      DetailPicture{"hop_detail_router", HopID::router, allGood(), false},
                      DetailPicture{"link_detail_wifi", HopID::link, allGood(), false},
                      DetailPicture{"link_detail_wifi_dark", HopID::link, allGood(), true},
                      DetailPicture{"link_detail_cable", HopID::link, allGood(cableNetwork()), false},
                      DetailPicture{"vpn_detail_split_tunnel", HopID::vpn, vpnSplitTunnel(), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pulsebay::app
