// Pictures of the whole panel as a user goes through it, light and dark: quiet (no DNS message, never
// tested), the approval with a refused approval under it (the approval focused), a speed test
// running (its status focused), and its result; and the hop details with their focus ring. Checked:
// a test's start keeps the panel's height, and the ring is drawn in the band along the focused
// control's edge.
#include <QApplication>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "controllers/dns_controller.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/traffic_monitor.hpp"
#include "screenshots/screenshot.hpp"
#include "support/hop_snapshots.hpp"
#include "support/panel_body.hpp"
#include "model/verdict_builder.hpp"
#include "viewmodels/dns_switcher_model.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/hop_detail_view.hpp"
#include "views/hop_chart.hpp"
#include "views/keyboard_focus.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/section_style.hpp"
#include "views/speed_test_view.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;

int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether the ring's colour shows in the band along the left edge of `control` in the picture.
bool ringShows(const QImage& image, const QWidget& root, const QWidget& control) {
  const QColor ring = sectionStyle::accentFill(root.palette().color(QPalette::Highlight),
                                               root.palette().color(QPalette::Window));
  const QPoint origin = control.mapTo(&root, QPoint(0, 0));
  const qreal ratio = image.devicePixelRatio();
  for (int x = 0; x < focusRingRoom; ++x) {
    const QPoint at(origin.x() + x, origin.y() + control.height() / 2);
    if (distance(image.pixelColor(qRound(at.x() * ratio), qRound(at.y() * ratio)), ring) < 60) return true;
  }
  return false;
}

// The most contrasting colour against the window inside `control`, clear of its ring's band: a line of
// text's strokes (and a link's underline) are drawn in the text's own colour.
double textContrast(const QImage& image, const QWidget& root, const QWidget& control) {
  const QColor window = root.palette().color(QPalette::Window);
  const QPoint origin = control.mapTo(&root, QPoint(0, 0));
  const qreal ratio = image.devicePixelRatio();
  double most = 1.0;
  for (int y = focusRingRoom; y < control.height() - focusRingRoom; ++y) {
    for (int x = focusRingRoom; x < control.width() - focusRingRoom; ++x) {
      const QColor pixel = image.pixelColor(qRound((origin.x() + x) * ratio), qRound((origin.y() + y) * ratio));
      most = std::max(most, sectionStyle::contrastRatio(pixel, window));
    }
  }
  return most;
}

// The panel's body on a good network, keyboard focus as in the panel.
struct Panel : pulsebay::test::PanelBody {
  explicit Panel(bool dark) {
    if (dark) window.setPalette(pulsebay::test::darkPalette());
    window.setAutoFillBackground(true);
    focus = new KeyboardFocus(&window);
    speedTest->setClock([] { return now; });
    content->apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
    TrafficDisplay rows;
    rows.total = Rate{2.4e6, 310e3};
    rows.measured = true;
    rows.rows = {TrafficRow{4120, "Web Browser", QIcon(), Rate{1.9e6, 120e3}},
                 TrafficRow{877, "Mail", QIcon(), Rate{42e3, 8e3}}};
    traffic->apply(rows);
    DNSDisplay quietDNS;
    quietDNS.selection = DNSSelection::provider(DNSProviderID::cloudflare);
    quietDNS.helper = HelperState::ready();
    dns->showDisplay(quietDNS);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    focus->update();
  }
  QImage save(const char* name, bool dark) {
    settle();
    return pulsebay::test::saveScreenshot(window, QString::fromLatin1(name) + (dark ? QStringLiteral("_dark") : QString()));
  }

  static inline const Date now = Date(1'800'000'000s);
  KeyboardFocus* focus = nullptr;
};

class RoomPictures : public ::testing::TestWithParam<bool> {};

TEST_P(RoomPictures, QuietApprovalRunningAndDone) {
  const bool dark = GetParam();
  Panel panel(dark);
  const int quiet = panel.save("room_panel_quiet", dark).height();
  DNSDisplay quietDNS;
  quietDNS.selection = DNSSelection::provider(DNSProviderID::cloudflare);
  quietDNS.helper = HelperState::ready();
  // The tallest the lines get: the approval with the longest refusal of it under it.
  DNSDisplay refused = quietDNS;
  refused.helper = HelperState::requiresApproval();
  for (const auto& warning : DNSSwitcher::messageTexts().warnings) {
    if (!refused.error || warning.size() > refused.error->size()) refused.error = warning;
  }
  panel.dns->showDisplay(refused);
  panel.dns->statusWidget()->setFocus(Qt::TabFocusReason);
  const QImage approval = panel.save("room_panel_dns_approval", dark);
  EXPECT_GT(approval.height(), quiet);
  EXPECT_TRUE(ringShows(approval, panel.window, *panel.dns->statusWidget()));
  // The approval is a link: it reads on a dark window as on a light one.
  EXPECT_GE(textContrast(approval, panel.window, *panel.dns->statusWidget()), 4.5);

  panel.dns->showDisplay(quietDNS);
  panel.speedTest->runButton()->setFocus(Qt::TabFocusReason);
  SpeedTestDisplay running;
  running.startedAt = Panel::now;
  EngineSnapshot testing = hop_fixtures::allGood();
  testing.verdict.headline = std::string(VerdictBuilder::speedTestHeadline);
  panel.content->apply(testing, std::string("203.0.113.45"));
  panel.speedTest->apply(running);
  const QImage during = panel.save("room_panel_speed_test_running", dark);
  EXPECT_EQ(during.height(), quiet);
  EXPECT_EQ(QApplication::focusWidget(), panel.speedTest->runningStatus());
  EXPECT_TRUE(ringShows(during, panel.window, *panel.speedTest->runningStatus()));

  SpeedTestDisplay done;
  done.last = *SpeedTestSummary::fromOutput(
      "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\nResponsiveness: Medium (612 RPM)\n"
      "Idle Latency: 17.500 milliseconds\n");
  done.lastAt = Panel::now + 20s;
  panel.content->apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
  panel.speedTest->apply(done);
  panel.save("room_panel_speed_test_done", dark);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(panel.speedTest->runButton()));
}

TEST_P(RoomPictures, HopDetailsWithTheirRing) {
  const bool dark = GetParam();
  for (const auto& [hop, name] : {std::pair{HopID::dns, "room_detail_dns"}, std::pair{HopID::link, "room_detail_link"},
                                  std::pair{HopID::router, "room_detail_router"}}) {
    HopDetailView detail(hop);
    if (dark) detail.setPalette(test::darkPalette());
    detail.setAutoFillBackground(true);
    new KeyboardFocus(&detail);
    detail.apply(hop_fixtures::allGood(), hop_fixtures::end());
    detail.show();
    detail.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&detail));
    QWidget* stop = focusOrder(&detail).front();
    stop->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage image =
        test::saveScreenshot(detail, QString::fromLatin1(name) + (dark ? QStringLiteral("_dark") : QString()));
    EXPECT_TRUE(ringShows(image, detail, *stop)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, RoomPictures, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dark" : "light"); });

}  // namespace
}  // namespace pulsebay::app
