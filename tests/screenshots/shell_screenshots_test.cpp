// Pictures of the whole panel (content or settings, divider, footer) in its main states, from fixed
// snapshots, and of the tray item's dots.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "screenshots/screenshot.hpp"
#include "support/hop_snapshots.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/panel_view.hpp"
#include "views/settings_view.hpp"
#include "viewmodels/status_label_model.hpp"
#include "views/status_dots_image.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {
namespace {

using namespace hop_fixtures;

// Renders the panel from prepared snapshots and checks the saved pictures by layout and colour
// instead of comparing them with stored images. Each ShellPicture drives one run: its snapshot
// goes through the fake engine into a real AppModel, an optional public IP answer follows, and the
// panel is opened, switched to settings if asked, and captured. A separate test draws the tray
// dots directly, without model or panel, and shares only the colour distance helper.
struct ShellPicture {
  const char* name;
  std::optional<EngineSnapshot> snapshot;
  // Used only together with a snapshot, and only if that snapshot made the model start a lookup.
  std::optional<PublicIP::Answer> publicIP;
  bool settings = false;
};

// Sum of the red, green and blue differences, from 0 to 765, with alpha ignored: (255, 255, 255)
// against (245, 250, 255) gives 15.
int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class ShellPictures : public ::testing::TestWithParam<ShellPicture> {};

TEST_P(ShellPictures, Render) {
  const auto& picture = GetParam();
  // Declared before the model and the panel, so it is destroyed after both.
  test::FakeAppParts fakes;
  AppModel model(fakes.parts());
  model.start();
  if (picture.snapshot) {
    fakes.engine->publish(*picture.snapshot);
    // The snapshot reaches the model through the event loop, so the test has to spin it before
    // going on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().has_value(); }, 2000));
    if (picture.publicIP && fakes.engine->lookupCount() > 0) {
      fakes.engine->answer(0, picture.publicIP);
      ASSERT_TRUE(QTest::qWaitFor([&] { return model.publicIP().has_value(); }, 2000));
    }
  }
  PanelView panel(model, PanelView::Mode::window, fakes.launchAtLogin());
  // Must be set before the panel opens: it then counts as visible, as the isVisible checks need,
  // without appearing on the desktop.
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  panel.openAt(std::nullopt);
  if (picture.settings) Q_EMIT panel.content()->settingsRequested();
  QApplication::processEvents();
  const QImage image = pulsebay::test::saveScreenshot(panel, QString::fromLatin1(picture.name));

  // The image is measured in device pixels, so 680 at a ratio of 2 is 340.
  EXPECT_EQ(image.width() / image.devicePixelRatio(), 340);
  EXPECT_EQ(panel.settings()->isVisible(), picture.settings);
  EXPECT_EQ(panel.content()->isVisible(), !picture.settings);
  auto* copy = panel.footer()->copyButton();
  EXPECT_EQ(copy->isEnabled(), picture.snapshot.has_value());
  EXPECT_EQ(copy->text(), QStringLiteral("Copy diagnostics"));
  // The footer sits at the bottom, below the content or the settings.
  const QPoint footerTop = panel.footer()->mapTo(&panel, QPoint(0, 0));
  EXPECT_EQ(footerTop.y() + panel.footer()->height(), panel.height());
  // The divider above the footer is drawn faint: neither the background nor the text colour.
  const QColor divider = image.pixelColor(170, qRound((footerTop.y() - 1) * image.devicePixelRatio()));
  const QColor background = panel.palette().color(QPalette::Window);
  EXPECT_GT(distance(divider, background), 0);
  // On a white background, a (225, 225, 225) divider is 90 away and passes, while (215, 215, 215)
  // reaches 120 and fails.
  EXPECT_LT(distance(divider, background), 120);
}

// The picture's name is also the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shell, ShellPictures,
    ::testing::Values(
        ShellPicture{"shell_no_snapshot", std::nullopt, std::nullopt},
        ShellPicture{"shell_all_good", allGood(), PublicIP::Answer{"203.0.113.45", "AMS"}},
        ShellPicture{"shell_router_down", routerDown(), std::nullopt},
        ShellPicture{"shell_dns_slow", dnsSlow(), PublicIP::Answer{"203.0.113.45", std::nullopt}},
        ShellPicture{"shell_captive_portal", captivePortal(), std::nullopt},
        ShellPicture{"shell_vpn_split_tunnel", vpnSplitTunnel(), PublicIP::Answer{"198.51.100.20", "FRA"}},
        ShellPicture{"shell_settings", allGood(), PublicIP::Answer{"203.0.113.45", "AMS"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellPictures, TrayDots) {
  for (const auto& [name, dots] :
       {std::pair{"tray_dots_checking", std::vector<HopStatus>(3, HopStatus::unknown)},
        std::pair{"tray_dots_dns_slow", std::vector<HopStatus>{HopStatus::healthy, HopStatus::degraded, HopStatus::healthy}},
        std::pair{"tray_dots_router_down", std::vector<HopStatus>{HopStatus::down, HopStatus::unknown, HopStatus::unknown}}}) {
    const QImage image = trayIconImage(dots, 48);
    // QImage::save doesn't create missing folders.
    QDir().mkpath(QStringLiteral(PULSEBAY_SCREENSHOT_DIR));
    image.save(QStringLiteral(PULSEBAY_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png"));
    ASSERT_EQ(image.size(), QSize(48, 48));
    for (std::size_t i = 0; i < 3; ++i) {
      // Takes the same count and size as the drawn image, so the sampled points follow the layout.
      const DotBox box = trayDots(3, 48)[i];
      const QPoint centre = QRectF(box.x, box.y, box.size, box.size).center().toPoint();
      // Differences of 3, 4 and 4 pass; 4 in every channel fails.
      EXPECT_LT(distance(image.pixelColor(centre), trayDotColor(dots[i])), 12) << name << " dot " << i;
    }
  }
}

}  // namespace
}  // namespace pulsebay::app
