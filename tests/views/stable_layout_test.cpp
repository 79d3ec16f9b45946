// The panel doesn't move under the pointer: the sections keep the room of what arrives after the
// panel appears (traffic rows, a DNS error, a speed-test result), the footer button keeps its width
// at "Copied", headlines keep their last words together, and the custom-DNS editor stays clear of
// the control that closes the page.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <map>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "controllers/dns_controller.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/traffic_monitor.hpp"
#include "support/hop_snapshots.hpp"
#include "views/custom_dns_editor.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/headline_label.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/panel_view.hpp"
#include "views/settings_view.hpp"
#include "views/speed_test_view.hpp"
#include "views/traffic_app_row.hpp"
#include "views/traffic_view.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;

// The panel's body as the panel lays it out: content with its three sections, then the footer.
struct Panel {
  Panel() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content = new PanelContent(traffic, speedTest, dns, &window);
    layout->addWidget(content);
    layout->addWidget(footer);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    content->apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
    settle();
  }

  // Lays the window out until its size holds (wrapped labels settle over a pass or two).
  void settle() {
    window.show();
    QSize last;
    for (int pass = 0; pass < 6 && window.size() != last; ++pass) {
      last = window.size();
      window.adjustSize();
      QApplication::processEvents();
    }
  }

  // Every visible button, by its text or accessible name, with its place in the window.
  std::map<QString, QRect> buttons() const {
    std::map<QString, QRect> found;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(&window)) continue;
      const QString name = button->text().isEmpty() ? button->accessibleName() : button->text();
      found[name] = QRect(button->mapTo(&window, QPoint(0, 0)), button->size());
    }
    return found;
  }

  QWidget window;
  TrafficView* traffic = new TrafficView;
  SpeedTestView* speedTest = new SpeedTestView;
  DNSSwitcherView* dns = new DNSSwitcherView;
  PanelFooter* footer = new PanelFooter(&window);
  PanelContent* content = nullptr;
};

DNSDisplay dnsDisplay() {
  DNSDisplay display;
  display.selection = DNSSelection::provider(DNSProviderID::cloudflare);
  display.helper = HelperState::ready();
  return display;
}

TEST(StableLayout, NoButtonMovesWhenTrafficRowsADNSErrorAndASpeedTestResultArrive) {
  Panel panel;
  TrafficDisplay measuring;
  measuring.total = Rate{2.4e6, 310e3};
  panel.traffic->apply(measuring);
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  const auto before = panel.buttons();
  const int heightBefore = panel.window.height();
  ASSERT_GE(before.size(), 10u);  // settings, the five segments, flush, custom, run, copy, quit
  ASSERT_TRUE(before.contains(QStringLiteral("Run speed test")));

  TrafficDisplay rows = measuring;
  rows.measured = true;
  rows.rows = {TrafficRow{4120, "Web Browser", QIcon(), Rate{1.9e6, 120e3}},
               TrafficRow{877, "Mail", QIcon(), Rate{42e3, 8e3}},
               TrafficRow{1, "systemd-resolved", QIcon(), Rate{1200, 900}}};
  panel.traffic->apply(rows);
  DNSDisplay failed = dnsDisplay();
  failed.error = "Pulsebay's helper isn't answering. Quit and reopen Pulsebay, then try again.";
  panel.dns->showDisplay(failed);
  SpeedTestDisplay done;
  done.last = *SpeedTestSummary::fromOutput(
      "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\nResponsiveness: Medium (612 RPM)\n"
      "Idle Latency: 17.500 milliseconds\n");
  done.lastAt = std::chrono::system_clock::now();
  panel.speedTest->apply(done);
  panel.settle();

  const auto after = panel.buttons();
  for (const auto& [name, place] : before) {
    // The run button is renamed "Run again"; it must stay where "Run speed test" was.
    const QString now = name == QStringLiteral("Run speed test") ? QStringLiteral("Run again") : name;
    ASSERT_TRUE(after.contains(now)) << now.toStdString();
    EXPECT_EQ(after.at(now), place) << now.toStdString();
  }
  EXPECT_EQ(panel.window.height(), heightBefore);
  ASSERT_NE(panel.dns->statusWidget(), nullptr);
  EXPECT_TRUE(panel.dns->statusWidget()->isVisible());
}

// Every error and notice the DNS section can show, at its widest (the approval with a failure under
// it, the servers with a flush notice), keeps what is below it in place.
TEST(StableLayout, TheWidestDNSMessagesMoveNothingBelowThem) {
  Panel panel;
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  const auto before = panel.buttons();
  const int heightBefore = panel.window.height();
  ASSERT_TRUE(before.contains(QStringLiteral("Run speed test")));

  const DNSSwitcher::MessageTexts texts = DNSSwitcher::messageTexts();
  std::vector<std::pair<std::string, DNSDisplay>> cases;
  for (const auto& warning : texts.warnings) {
    DNSDisplay failed = dnsDisplay();
    failed.error = warning;
    cases.emplace_back("error: " + warning, failed);
    DNSDisplay refused = dnsDisplay();
    refused.helper = HelperState::requiresApproval();
    refused.error = warning;
    cases.emplace_back("approval and: " + warning, refused);
    DNSDisplay broken = dnsDisplay();
    broken.helper = HelperState::failed(warning);
    cases.emplace_back("helper failed: " + warning, broken);
  }
  for (const auto& notice : texts.notices) {
    DNSDisplay flushed = dnsDisplay();
    flushed.selection = DNSSelection::custom({"192.0.2.1", "192.0.2.2", "2001:db8::53"});
    flushed.notice = notice;
    cases.emplace_back("notice: " + notice, flushed);
  }
  ASSERT_GE(cases.size(), 20u);
  int longest = 0;
  for (const auto& [what, display] : cases) {
    panel.dns->showDisplay(display);
    panel.settle();
    EXPECT_EQ(panel.window.height(), heightBefore) << what;
    for (const auto& [name, place] : panel.buttons()) {
      if (before.contains(name)) {
        EXPECT_EQ(place, before.at(name)) << what << " moved " << name.toStdString();
      }
    }
    if (const QWidget* status = panel.dns->statusWidget()) longest = std::max(longest, status->height());
  }
  // The widest error takes four lines of the small type.
  EXPECT_GE(longest, 4 * QFontMetrics(panel.dns->noticeLabel()->font()).lineSpacing() - 4);
}

TEST(StableLayout, TheRunningRowStandsWhereTheButtonWas) {
  Panel panel;
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  const int height = panel.window.height();
  const QRect button(panel.speedTest->runButton()->mapTo(&panel.window, QPoint(0, 0)),
                     panel.speedTest->runButton()->size());
  SpeedTestDisplay running;
  running.startedAt = std::chrono::system_clock::now();
  panel.speedTest->apply(running);
  panel.settle();
  EXPECT_EQ(panel.window.height(), height);
  const QWidget* row = panel.speedTest->runningLabel();
  const QPoint centre = row->mapTo(&panel.window, row->rect().center());
  EXPECT_LE(std::abs(centre.y() - button.center().y()), 1);
}

TEST(StableLayout, TheFooterButtonKeepsItsWidthAtCopied) {
  PanelFooter footer;
  footer.setAttribute(Qt::WA_DontShowOnScreen);
  footer.setFixedWidth(340);
  footer.show();
  QApplication::processEvents();
  const QRect before = footer.copyButton()->geometry();
  footer.setCopied(true);
  QApplication::processEvents();
  EXPECT_EQ(footer.copyButton()->text(), QStringLiteral("Copied"));
  EXPECT_EQ(footer.copyButton()->geometry(), before);
  footer.setCopied(false);
  QApplication::processEvents();
  EXPECT_EQ(footer.copyButton()->geometry(), before);
}

TEST(HeadlineLabel, NeverLeavesOneWordAloneOnTheLastLine) {
  QFont font;
  font.setPixelSize(15);
  const QFontMetrics metrics(font);
  const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
  const struct {
    const char* name;
    const char* text;
    int width;
    const char* expected;
  } cases[] = {
      {"fits on one line", "Your connection is fine", width("Your connection is fine") + 2, "Your connection is fine"},
      {"last word alone moves with the one before", "The router isn't answering",
       width("The router isn't answering") - 4, "The router\nisn't answering"},
      {"the line above would be left empty", "The router isn't answering", width("The router") + 2,
       "The router isn't answering"},
      {"two words only", "Router down", width("Router") + 2, "Router down"},
      {"the two last words wouldn't fit one line", "A b verylongwordthatfillsaline",
       width("verylongwordthatfillsaline") + 2, "A b verylongwordthatfillsaline"},
      {"no width yet", "The router isn't answering", 0, "The router isn't answering"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keepLastWordsTogether(QString::fromUtf8(c.text), metrics, c.width), QString::fromUtf8(c.expected))
        << c.name;
  }
}

TEST(CustomDNSEditor, PlacedAboveItsButtonUnlessThatCoversTheCloserOrLeavesTheScreen) {
  const QRect area(0, 0, 1000, 800);
  const QSize size(280, 150);
  const struct {
    const char* name;
    QRect anchor;
    QRect keepClear;
    QPoint expected;
  } cases[] = {
      {"room above", QRect(400, 500, 60, 20), QRect(), QPoint(289, 346)},
      {"no room above", QRect(400, 100, 60, 20), QRect(), QPoint(289, 124)},
      {"above would cover Done", QRect(400, 300, 60, 20), QRect(450, 180, 50, 22), QPoint(289, 324)},
      {"Done elsewhere", QRect(400, 500, 60, 20), QRect(900, 10, 50, 22), QPoint(289, 346)},
      {"kept inside on the left", QRect(10, 500, 40, 20), QRect(), QPoint(0, 346)},
      {"kept inside on the right", QRect(960, 500, 40, 20), QRect(), QPoint(720, 346)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CustomDNSEditor::placement(c.anchor, size, area, c.keepClear), c.expected) << c.name;
  }
}

TEST(SettingsPage, SavingDecidesOnTheNetworkOfTheMoment) {
  test::FakeAppParts fakes;
  AppModel model(fakes.parts());
  model.start();
  fakes.engine->publish(hop_fixtures::allGood());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().has_value(); }, 2000));
  PanelView panel(model, PanelView::Mode::window, fakes.launchAtLogin());
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  panel.openAt(std::nullopt);
  Q_EMIT panel.content()->settingsRequested();
  ASSERT_TRUE(panel.settings()->isVisible());
  ASSERT_EQ(panel.settings()->network(), model.snapshot()->network);

  // The page stays open while the computer moves to another network.
  const EngineSnapshot cable = hop_fixtures::allGood(hop_fixtures::cableNetwork());
  fakes.engine->publish(cable);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot()->network == cable.network; }, 2000));
  EXPECT_EQ(panel.settings()->network(), cable.network);
}

}  // namespace
}  // namespace pulsebay::app
