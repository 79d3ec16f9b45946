// Pictures of the panel, its DNS and router details and the link detail with every figure at its
// widest ("no answer", "learning…", "1800 of 1800", "9999 ms", a 40-character network name, a long
// public-IP place), and the settings page with its longest notices, in light and dark: no label's
// text may be wider than its space, and none is cut below. Also the
// provider in effect, filled with the accent at 3:1 against the others, and the custom-DNS editor's
// edge and shadow and its message quoting a long entry, in both palettes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "controllers/dns_controller.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/traffic_monitor.hpp"
#include "platform/problem_lines.hpp"
#include "screenshots/screenshot.hpp"
#include "support/hop_snapshots.hpp"
#include "views/custom_dns_editor.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/hop_chart.hpp"
#include "views/hop_detail_view.hpp"
#include "views/panel_content.hpp"
#include "views/panel_view.hpp"
#include "views/provider_picker.hpp"
#include "views/section_style.hpp"
#include "views/settings_view.hpp"
#include "views/toggle_switch.hpp"
#include "views/speed_test_view.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {
namespace {

using namespace hop_fixtures;

const std::string longestName = "Harbour Street Guest Network, Third Flr.";  // 40 characters

// The labels under `root` whose text doesn't fit their space: one that keeps to one line must hold
// its whole text (an eliding label is judged by what it shows), a wrapping one its longest word (a
// zero-width space is a place to break) and all its lines; and every label lies inside `root`.
std::vector<std::string> clippedLabels(const QWidget& root) {
  std::vector<std::string> clipped;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&root) || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
    const QFontMetrics metrics = label->fontMetrics();
    const int space = label->contentsRect().width();
    int needed = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n'))) {
      if (label->wordWrap()) {
        for (const QString& word : line.split(QRegularExpression(QStringLiteral("[ \u200B]")))) {
          needed = std::max(needed, metrics.horizontalAdvance(word));
        }
      } else {
        needed = std::max(needed, metrics.horizontalAdvance(line));
      }
    }
    const QPoint corner = label->mapTo(&root, QPoint(label->width(), label->height()));
    // A wrapping label is also as tall as its lines, and nothing covers it from below.
    const bool cutBelow = label->wordWrap() && label->height() < label->heightForWidth(label->width());
    if (needed > space || corner.x() > root.width() || corner.y() > root.height() || cutBelow) {
      clipped.push_back(label->text().toStdString() + " (" + std::to_string(needed) + " in " +
                        std::to_string(space) + ")");
    }
  }
  return clipped;
}

EngineSnapshot widestSnapshot() {
  NetworkSnapshot network = wifiNetwork();
  WiFiInfo info = *network.link.wifiInfo();
  info.ssid = longestName;
  network.link = LinkState::wifi(info);
  return allGood(network);
}

// The chart's figures at their widest, over a real model of the hop.
HopChartModel widestFigures(HopChartModel model) {
  const std::vector<std::string> values = {"no answer", "learning\u2026", "1800 of 1800", "9999 ms"};
  for (std::size_t i = 0; i < model.figures.size(); ++i) model.figures[i].value = values[i % values.size()];
  return model;
}

// The panel's content with its traffic, speed-test and DNS sections, offscreen, in either palette.
struct PanelSections {
  explicit PanelSections(bool dark) {
    content.setAttribute(Qt::WA_DontShowOnScreen);
    content.setAutoFillBackground(true);
    if (dark) content.setPalette(pulsebay::test::darkPalette());
  }
  TrafficView* traffic = new TrafficView;
  SpeedTestView* speedTest = new SpeedTestView;
  DNSSwitcherView* dns = new DNSSwitcherView;
  PanelContent content{traffic, speedTest, dns};
};

class WidestPictures : public ::testing::TestWithParam<bool> {};

TEST_P(WidestPictures, PanelFitsEveryFigure) {
  const bool dark = GetParam();
  PanelSections sections(dark);
  auto* traffic = sections.traffic;
  auto* speedTest = sections.speedTest;
  auto* dns = sections.dns;
  PanelContent& content = sections.content;
  content.apply(widestSnapshot(),
                std::string("2001:db8:1234:5678:9abc:def0:1234:5678 \u00B7 Amsterdam Schiphol Airport Area"));

  TrafficDisplay display;
  display.total = Rate{999.9e6, 999.9e6};
  display.measured = true;
  display.rows = {TrafficRow{4120, "Web Browser with a Very Long Application Name", QIcon(), Rate{999.9e6, 999.9e6}},
                  TrafficRow{877, "Pulsebay speed test", QIcon(), Rate{999.9e6, 999.9e6}},
                  TrafficRow{1, "systemd-resolved", QIcon(), Rate{999.9e3, 999.9e3}}};
  traffic->apply(display);
  SpeedTestDisplay speed;
  speed.last = *SpeedTestSummary::fromOutput(
      "Downlink capacity: 9999.123 Mbps\nUplink capacity: 9999.400 Mbps\nResponsiveness: Medium (9999 RPM)\n"
      "Idle Latency: 9999.500 milliseconds\n");
  speed.lastAt = std::chrono::system_clock::now();
  speed.failed = true;
  speedTest->apply(speed);
  DNSDisplay servers;
  servers.selection = DNSSelection::custom(
      {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:1", "2001:db8:aaaa:bbbb:cccc:dddd:eeee:2", "192.0.2.53"});
  servers.helper = HelperState::ready();
  servers.notice = "Cleared the DNS cache. If pages still don't load, the problem is further out.";
  dns->showDisplay(servers);

  pulsebay::test::saveScreenshot(content, dark ? QStringLiteral("widest_panel_dark") : QStringLiteral("widest_panel"));
  EXPECT_EQ(content.width(), 340);
  EXPECT_EQ(clippedLabels(content), std::vector<std::string>{});
  // The servers line says how many addresses it leaves out rather than cutting inside a list.
  const auto* serversLine = qobject_cast<const QLabel*>(dns->statusWidget());
  ASSERT_NE(serversLine, nullptr);
  EXPECT_TRUE(serversLine->text().startsWith(QStringLiteral("Custom: "))) << serversLine->text().toStdString();
  EXPECT_TRUE(serversLine->text().endsWith(QStringLiteral(" and 2 more"))) << serversLine->text().toStdString();
}

// Both tools found nowhere: the traffic section says which one is missing, and the speed test's
// button stays in its place, disabled, with the reason under it and as its description.
TEST_P(WidestPictures, MissingToolsAreNamedWhole) {
  const bool dark = GetParam();
  PanelSections panel(dark);
  const PanelContent& content = panel.content;
  panel.content.apply(widestSnapshot(), std::string("192.0.2.1"));
  TrafficDisplay display;
  display.total = Rate{999.9e6, 999.9e6};
  display.toolMissing = true;
  panel.traffic->apply(display);
  SpeedTestDisplay speed;
  speed.toolMissing = true;
  panel.speedTest->apply(speed);
  DNSDisplay servers;
  servers.helper = HelperState::ready();
  panel.dns->showDisplay(servers);

  pulsebay::test::saveScreenshot(panel.content,
                                 dark ? QStringLiteral("tools_missing_dark") : QStringLiteral("tools_missing"));
  EXPECT_EQ(clippedLabels(content), std::vector<std::string>{});
  const auto shown = [&](std::string_view text) {
    const QString wanted = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    for (const QLabel* label : content.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&content) && label->text() == wanted) return true;
    }
    return false;
  };
  EXPECT_TRUE(shown("Per-app traffic needs pulsebay-nettop, which isn't installed beside Pulsebay or on your PATH."));
  const std::string_view speedMissing =
      "The speed test needs pulsebay-netquality, which isn't installed beside Pulsebay or on your PATH.";
  EXPECT_TRUE(shown(speedMissing));
  EXPECT_FALSE(shown("Download, upload and latency under load, measured by Pulsebay."));
  EXPECT_TRUE(panel.speedTest->runButton()->isVisibleTo(&content));
  EXPECT_FALSE(panel.speedTest->runButton()->isEnabled());
  EXPECT_EQ(panel.speedTest->runButton()->accessibleDescription().toStdString(), speedMissing);
}

TEST_P(WidestPictures, DetailsFitEveryFigure) {
  const bool dark = GetParam();
  for (const HopID hop : {HopID::dns, HopID::router, HopID::link}) {
    HopDetailView detail(hop);
    detail.setAttribute(Qt::WA_DontShowOnScreen);
    detail.setAutoFillBackground(true);
    if (dark) detail.setPalette(pulsebay::test::darkPalette());
    detail.apply(widestSnapshot(), end());
    if (HopChart* chart = detail.chart()) chart->apply(widestFigures(chart->model()));
    const QString name = QStringLiteral("widest_%1_detail%2")
                             .arg(hop == HopID::dns ? QStringLiteral("dns")
                                  : hop == HopID::router ? QStringLiteral("router")
                                                         : QStringLiteral("link"))
                             .arg(dark ? QStringLiteral("_dark") : QString());
    pulsebay::test::saveScreenshot(detail, name);
    EXPECT_EQ(clippedLabels(detail), std::vector<std::string>{}) << name.toStdString();
  }
}

// The settings page with its longest notices: six refused entries of 64 wide letters without a
// blank (three with a scope) and 199,994 more, nine addresses, a damaged settings file under a
// long path and a refused launch at login. Every notice is shown whole, and the panel grows only by
// what they say.
TEST_P(WidestPictures, SettingsShowEveryNoticeWhole) {
  const bool dark = GetParam();
  ProblemLines::setSinkForTesting([](std::string_view) {});
  test::FakeAppParts fakes;
  std::string file = R"({"PulsebayCustomDNS": [)";
  const std::string wide(64, 'W');
  for (const std::string& entry : {wide, "fe80::1%" + wide.substr(8), wide, "fe80::2%" + wide.substr(8), wide,
                                   "fe80::3%" + wide.substr(8)}) {
    file += '"' + entry + "\",";
  }
  for (int i = 0; i < 199'994; ++i) file += R"("m",)";
  for (int i = 1; i <= 9; ++i) file += "\"192.0.2." + std::to_string(i) + (i < 9 ? "\"," : "\"]}");
  fakes.scratch.write("settings.json", file);
  fakes.scratch.write("autostart", "in the way");  // turning launch at login on is refused
  AppModel model(fakes.parts());
  model.start();
  fakes.engine->publish(allGood());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().has_value(); }, 2000));
  PanelView panel(model, PanelView::Mode::window, fakes.launchAtLogin());
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  panel.setAutoFillBackground(true);
  if (dark) panel.setPalette(pulsebay::test::darkPalette());
  panel.openAt(std::nullopt);
  Q_EMIT panel.content()->settingsRequested();
  SettingsView& settings = *panel.settings();
  settings.setSettingsFileNotice("/home/" + std::string(60, 'W') +
                                 "/.config/pulsebay/settings.json is not valid JSON; the defaults are used, and "
                                 "the file is kept as settings.json.unreadable.");
  QTest::mouseClick(settings.launchSwitch(), Qt::LeftButton);
  QApplication::processEvents();
  pulsebay::test::saveScreenshot(panel, dark ? QStringLiteral("widest_settings_dark") : QStringLiteral("widest_settings"));

  EXPECT_EQ(panel.width(), 340);
  EXPECT_TRUE(settings.loginErrorLabel()->isVisible());
  EXPECT_TRUE(settings.customNoticeLabel()->text().endsWith(
      QStringLiteral(" \u2026 and 199,994 more. Use at most 8 addresses. The file is left as it is.")));
  EXPECT_EQ(clippedLabels(panel), std::vector<std::string>{});
  EXPECT_LT(panel.height(), 1200);
  ProblemLines::setSinkForTesting({});
}

// The provider in effect is filled with the accent, standing 3:1 against the other segments.
TEST_P(WidestPictures, ProviderInEffectStandsOut) {
  const bool dark = GetParam();
  DNSSwitcherView view;
  view.setAttribute(Qt::WA_DontShowOnScreen);
  if (dark) view.setPalette(pulsebay::test::darkPalette());
  DNSDisplay display;
  display.selection = DNSSelection::provider(DNSProviderID::cloudflare);
  display.helper = HelperState::ready();
  view.showDisplay(display);
  view.setFixedWidth(340);
  const QImage image = pulsebay::test::saveScreenshot(
      view, dark ? QStringLiteral("provider_in_effect_dark") : QStringLiteral("provider_in_effect"));
  const auto inside = [&](int index) {
    const QToolButton* segment = view.picker()->segment(index);
    const QPoint at = segment->mapTo(&view, QPoint(4, segment->height() / 2));
    return image.pixelColor(qRound(at.x() * image.devicePixelRatio()), qRound(at.y() * image.devicePixelRatio()));
  };
  const QColor chosen = inside(1);
  for (const int other : {0, 2, 3, 4}) {
    EXPECT_GE(sectionStyle::contrastRatio(chosen, inside(other)), 3.0)
        << chosen.name().toStdString() << " against " << inside(other).name().toStdString();
  }
  const QColor accent = view.palette().color(QPalette::Highlight);
  EXPECT_LT(std::abs(chosen.hslHue() - accent.hslHue()), 12) << chosen.name().toStdString();
}

// The editor opened offscreen, in the picture's palette.
void openEditor(CustomDNSEditor& editor, bool dark) {
  editor.setAttribute(Qt::WA_DontShowOnScreen);
  if (dark) editor.setPalette(pulsebay::test::darkPalette());
  editor.open({"1.1.1.1"}, nullptr);
}

// The editor has an edge and a shadow, so that it stands apart from the panel under it.
TEST_P(WidestPictures, EditorHasAnEdgeAndAShadow) {
  const bool dark = GetParam();
  CustomDNSEditor editor(QStringLiteral("Use"));
  openEditor(editor, dark);
  const QImage image = pulsebay::test::saveScreenshot(
      editor, dark ? QStringLiteral("custom_editor_dark") : QStringLiteral("custom_editor"));
  const qreal ratio = image.devicePixelRatio();
  const auto pixel = [&](int x, int y) { return image.pixelColor(qRound(x * ratio), qRound(y * ratio)); };
  const QColor window = editor.palette().color(QPalette::Window);
  const int middle = editor.height() / 2;
  EXPECT_GE(sectionStyle::contrastRatio(pixel(0, middle), window), 1.3) << pixel(0, middle).name().toStdString();
  const int shadowX = CustomDNSEditor::width - CustomDNSEditor::shadow + 1;
  EXPECT_LT(pixel(shadowX, middle).lightness(), window.lightness()) << pixel(shadowX, middle).name().toStdString();
  const int shadowY = editor.height() - CustomDNSEditor::shadow + 1;
  EXPECT_LT(pixel(CustomDNSEditor::width / 2, shadowY).lightness(), window.lightness());
  editor.hide();
}

// A typed entry of 64 wide letters without a blank is quoted whole in the editor's message.
TEST_P(WidestPictures, EditorQuotesALongTypedEntryWhole) {
  const bool dark = GetParam();
  CustomDNSEditor editor(QStringLiteral("Save"));
  openEditor(editor, dark);
  editor.field()->setText(QStringLiteral("1.1.1.1, ") + QString(64, QLatin1Char('W')));
  pulsebay::test::saveScreenshot(
      editor, dark ? QStringLiteral("widest_editor_message_dark") : QStringLiteral("widest_editor_message"));
  EXPECT_TRUE(editor.messageLine()->text().endsWith(QStringLiteral("\u201D isn't an IP address.")));
  EXPECT_EQ(clippedLabels(editor), std::vector<std::string>{});
  editor.hide();
}

INSTANTIATE_TEST_SUITE_P(Palettes, WidestPictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("dark") : std::string("light"); });

}  // namespace
}  // namespace pulsebay::app
