// Pictures of the panel's traffic, speed-test and DNS sections, the custom DNS editor and the
// settings page, each at the panel's width, checked with texts and pixel probes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/fake_dns_helper_client.hpp"
#include "controllers/dns_controller.hpp"
#include "controllers/launch_at_login.hpp"
#include "controllers/notifier.hpp"
#include "controllers/settings_store.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/traffic_monitor.hpp"
#include "controllers/updater.hpp"
#include "screenshots/screenshot.hpp"
#include "support/scratch_dir.hpp"
#include "views/custom_dns_editor.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/elided_label.hpp"
#include "views/provider_picker.hpp"
#include "views/settings_view.hpp"
#include "views/speed_test_view.hpp"
#include "views/status_palette.hpp"
#include "views/toggle_switch.hpp"
#include "views/traffic_app_row.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;

// Used both to fix a section's width and to check the picture, where it is multiplied by the pixel
// ratio because images are measured in device pixels.
constexpr int panelWidth = 340;
// A fixed moment given to the views as their clock, so that elapsed times in texts and pictures do
// not change from run to run.
const Date now = Date(1'800'000'000s);

int distance(const QColor& a, const QColor& b) {
  // Alpha is ignored, so this compares the colours as painted.
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether some pixel inside `widget`'s area of the picture is close to `color`.
bool paints(const QImage& image, const QWidget& root, const QWidget& widget, const QColor& color) {
  // The loops below include bottom() and right(), because QRect gives these as the last row and
  // column inside the area and not one past it.
  const QRect area(widget.mapTo(&root, QPoint(0, 0)), widget.size());
  const qreal ratio = image.devicePixelRatio();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // One close pixel is enough. The margin of 60 leaves room for text strokes whose smoothed
      // edges are blended with the background.
      if (distance(image.pixelColor(qRound(x * ratio), qRound(y * ratio)), color) < 60) return true;
    }
  }
  return false;
}

// At the panel's width and the height the section asks for there, as the panel lays it out.
QImage picture(QWidget& widget, const char* name) {
  // The width comes first because wrapped text makes the height depend on it. Fixing both also
  // keeps the size adjustment in saveScreenshot from changing the section's size.
  widget.setFixedWidth(panelWidth);
  widget.show();
  const int height = widget.hasHeightForWidth() ? widget.heightForWidth(panelWidth) : widget.sizeHint().height();
  widget.setFixedHeight(height);
  return test::saveScreenshot(widget, QString::fromLatin1(name));
}

TEST(SectionPictures, TrafficMeasuring) {
  TrafficView view;
  TrafficDisplay display;
  // The total is known before the rows for each application are, so the view must show it beside
  // the "Measuring" text.
  display.total = Rate{2.4e6, 310e3};
  view.apply(display);
  const QImage image = picture(view, "sections_traffic_measuring");
  EXPECT_EQ(image.width(), panelWidth * image.devicePixelRatio());
  EXPECT_EQ(view.stateLabel()->text(), QStringLiteral("Measuring\u2026"));
  EXPECT_TRUE(view.totalLabel()->isVisible());
}

TEST(SectionPictures, TrafficRows) {
  TrafficView view;
  TrafficDisplay display;
  display.total = Rate{2.4e6, 310e3};
  // Marks the rows as ready; the test above leaves this alone and gets the measuring text.
  display.measured = true;
  display.rows = {TrafficRow{4120, "Web Browser with a Very Long Application Name Indeed", QIcon(), Rate{1.9e6, 120e3}},
                  TrafficRow{877, "Mail", QIcon(), Rate{42e3, 8e3}},
                  TrafficRow{1, "systemd-resolved", QIcon(), Rate{1200, 900}}};
  // Names the first row by its number, 4120. The two connections below belong to that row, hence
  // the two texts expected from it.
  display.expanded = 4120;
  display.connections = {
      {ConnectionBytes{"tcp4", "192.0.2.10", 443, 0, 0}, Rate{1.2e6, 60e3}},
      {ConnectionBytes{"tcp6", "2001:db8:1234:5678:9abc:def0:1234:5678", 443, 0, 0}, Rate{600e3, 40e3}},
  };
  view.apply(display);
  const QImage image = picture(view, "sections_traffic_rows");
  EXPECT_EQ(image.width(), panelWidth * image.devicePixelRatio());
  // The ending proves that the long name was shortened to fit and not allowed to widen the row.
  EXPECT_TRUE(view.row(4120)->nameLabel()->text().endsWith(QStringLiteral("\u2026")));
  EXPECT_EQ(view.row(4120)->connectionTexts().size(), 2);
}

SpeedTestSummary summary() {
  // Dereferenced without a check, so the sample output has to stay in a form that fromOutput
  // accepts.
  return *SpeedTestSummary::fromOutput(
      "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\nResponsiveness: Medium (612 RPM)\n"
      "Idle Latency: 17.500 milliseconds\n");
}

TEST(SectionPictures, SpeedTestRunning) {
  SpeedTestView view;
  view.setClock([] { return now; });
  SpeedTestDisplay display;
  // Twelve seconds before the fixed clock, which gives the "12 s" in the label.
  display.startedAt = now - 12s;
  // An hour-old result is present as well, so the test shows that a running test takes over the
  // section and hides the button.
  display.last = summary();
  display.lastAt = now - 3600s;
  view.apply(display);
  picture(view, "sections_speed_test_running");
  EXPECT_EQ(view.runningLabel()->text(), QStringLiteral("Running\u2026 12 s"));
  EXPECT_FALSE(view.runButton()->isVisible());
}

TEST(SectionPictures, SpeedTestDone) {
  SpeedTestView view;
  view.setClock([] { return now; });
  SpeedTestDisplay display;
  display.last = summary();
  display.lastAt = now;
  // A failed latest run does not erase the earlier result: the detail line and the failure message
  // are both expected.
  display.failed = true;
  view.apply(display);
  picture(view, "sections_speed_test_done");
  EXPECT_EQ(view.runButton()->text(), QStringLiteral("Run again"));
  // The latency of 17.500 ms rounds to 18. Only the start is compared, so the text after the last
  // separator is left open.
  EXPECT_TRUE(view.model().detailLine.starts_with("Idle latency 18 ms \u00B7 612 RPM under load \u00B7 "));
  EXPECT_TRUE(view.model().showsFailure);
}

DNSDisplay dnsDisplay(DNSSelection selection) {
  DNSDisplay display;
  display.selection = std::move(selection);
  // With the helper ready, the status line is free to show what each test sets up, and not a
  // request for approval.
  display.helper = HelperState::ready();
  return display;
}

TEST(SectionPictures, DNSSwitching) {
  DNSSwitcherView view;
  DNSDisplay display = dnsDisplay(DNSSelection::provider(DNSProviderID::cloudflare));
  // The picker must be disabled meanwhile, so that a second choice cannot be made while the first
  // is under way.
  display.switching = true;
  view.showDisplay(display);
  const QImage image = picture(view, "sections_dns_switching");
  EXPECT_EQ(image.width(), panelWidth * image.devicePixelRatio());
  EXPECT_EQ(view.statusItem().text, "Switching\u2026");
  EXPECT_FALSE(view.picker()->isEnabled());
  // The selected segment is drawn differently from the others.
  const QImage segment = view.picker()->segment(1)->grab().toImage();
  const QImage other = view.picker()->segment(2)->grab().toImage();
  // Both segments are sampled at the same spot, near the left edge and halfway down, so the
  // difference comes from the selected background.
  EXPECT_NE(segment.pixelColor(3, segment.height() / 2), other.pixelColor(3, other.height() / 2));
}

TEST(SectionPictures, DNSError) {
  DNSSwitcherView view;
  DNSDisplay display = dnsDisplay(DNSSelection::custom({"1.1.1.1", "9.9.9.9", "2606:4700:4700::1111"}));
  // The error is expected to take the status line even though the helper's state says ready.
  display.error = "Pulsebay's helper isn't answering. Quit and reopen Pulsebay, then try again.";
  view.showDisplay(display);
  const QImage image = picture(view, "sections_dns_error");
  EXPECT_EQ(view.statusItem().kind, DNSStatusItem::Kind::warning);
  ASSERT_NE(view.statusWidget(), nullptr);
  EXPECT_TRUE(paints(image, view, *view.statusWidget(), warningTextColor(view.palette())));
  // A custom selection matches none of the provider segments, so no segment may look chosen.
  EXPECT_EQ(view.picker()->shownSegment(), -1);
}

TEST(SectionPictures, DNSCustomServers) {
  // Two long IPv6 addresses and a third server cannot fit on one line at this width, which forces
  // the shortening.
  DNSSwitcherView view;
  DNSDisplay display = dnsDisplay(DNSSelection::custom(
      {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:1", "2001:db8:aaaa:bbbb:cccc:dddd:eeee:2", "192.0.2.53"}));
  // A notice is set too, yet the status widget must still be the line with the servers.
  display.notice = "Cleared the DNS cache.";
  view.showDisplay(display);
  picture(view, "sections_dns_custom");
  // The cast gives null for another kind of widget, and the check after it stops the test before
  // the pointer is used.
  auto* servers = qobject_cast<ElidedLabel*>(view.statusWidget());
  ASSERT_NE(servers, nullptr);
  EXPECT_TRUE(servers->text().contains(QStringLiteral("\u2026")));
  EXPECT_TRUE(servers->text().startsWith(QStringLiteral("Custom: ")));
}

TEST(SectionPictures, CustomEditorWithAMessage) {
  CustomDNSEditor editor(QStringLiteral("Use"));
  editor.open({"1.1.1.1"}, nullptr);
  // The first entry is valid but "dns.example" is a name and not an address. One bad entry is
  // enough to disable the button and bring up the message.
  editor.field()->setText(QStringLiteral("1.1.1.1, dns.example"));
  const QImage image = test::saveScreenshot(editor, QStringLiteral("sections_custom_editor_invalid"));
  // The editor has a width of its own, so it is saved directly and not through picture(), which
  // would force the panel's width on it.
  EXPECT_EQ(image.width(), CustomDNSEditor::width * image.devicePixelRatio());
  EXPECT_FALSE(editor.actionButton()->isEnabled());
  EXPECT_TRUE(paints(image, editor, *editor.messageLine(), warningTextColor(editor.palette())));
  editor.hide();
}

TEST(SectionPictures, SettingsPage) {
  test_support::ScratchDir dir;
  SettingsStore settings(dir.path() / "settings.json");
  // Stored before the view is built, and expected in the note joined by a comma and a space. With
  // servers present the button reads "Edit…".
  settings.setStringList(SettingsStore::customDNSKey, {"1.1.1.1", "9.9.9.9"});
  auto helper = std::make_shared<testing::FakeDNSHelperClient>();
  // The helper still waits for approval in this test, and its section is expected to be visible.
  helper->current = HelperRegistration::requiresApproval;
  DNSController dns(helper, settings, [](std::string) -> asio::awaitable<bool> { co_return false; });
  // No connection was opened under this name, so the notifier gets one that is not connected and
  // the test needs no session bus.
  Notifier notifier(settings, QDBusConnection(QStringLiteral("none")));
  Updater updater(true);
  test_support::ScratchDir config;
  // A plain file takes the name that the login setting will use as its folder, so nothing can be
  // created inside it and switching it on fails.
  config.write("autostart", "in the way");
  LaunchAtLogin login(config.path() / "autostart", "/usr/bin/pulsebay");
  // Declared after the objects it is given, so it is destroyed before them.
  SettingsView view(dns, notifier, updater, login);
  view.setFixedWidth(panelWidth);
  view.show();
  QTest::mouseClick(view.launchSwitch(), Qt::LeftButton);  // refused: the folder is a file
  const QImage image = test::saveScreenshot(view, QStringLiteral("sections_settings"));
  EXPECT_EQ(image.width(), panelWidth * image.devicePixelRatio());
  // Only the fixed beginning is compared; the reason that follows is left open.
  EXPECT_TRUE(view.loginErrorLabel()->text().startsWith(QStringLiteral("The system didn't allow it: ")));
  EXPECT_EQ(view.customNoteLabel()->text(), QStringLiteral("1.1.1.1, 9.9.9.9"));
  EXPECT_EQ(view.customButton()->text(), QStringLiteral("Edit\u2026"));
  EXPECT_TRUE(view.helperSection()->isVisible());
  EXPECT_TRUE(view.updatesReasonLabel()->isVisible());
}

}  // namespace
}  // namespace pulsebay::app
