// The panel doesn't move under the pointer: what arrives in a section (a DNS message, a speed-test
// result, traffic rows) takes room below the control acted on, and only while it shows; a speed
// test's start moves nothing; the footer button keeps its width at "Copied", headlines keep their
// last words together, and the custom-DNS editor stays clear of the control that closes the page.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <map>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "controllers/dns_controller.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/traffic_monitor.hpp"
#include "model/verdict_builder.hpp"
#include "support/hop_snapshots.hpp"
#include "support/panel_body.hpp"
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

// The panel's body, opened on a good network.
struct Panel : pulsebay::test::PanelBody {
  Panel() {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    content->apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
    settle();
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

};

DNSDisplay dnsDisplay() {
  DNSDisplay display;
  display.selection = DNSSelection::provider(DNSProviderID::cloudflare);
  display.helper = HelperState::ready();
  return display;
}

// Where every visible button is, and the window's height, at one moment.
struct Places {
  std::map<QString, QRect> buttons;
  int height = 0;
};

Places placesOf(const Panel& panel) { return {panel.buttons(), panel.window.height()}; }

// The buttons of `before` that lie above `line` (window coordinates) are where they were; those
// below it moved down by exactly the panel's growth, so nothing left a gap or overlapped.
void expectGrewOnlyBelow(const Places& before, const Places& after, int line, const std::string& what) {
  const int grown = after.height - before.height;
  for (const auto& [name, place] : before.buttons) {
    if (!after.buttons.contains(name)) continue;
    const QRect expected = place.top() < line ? place : place.translated(0, grown);
    EXPECT_EQ(after.buttons.at(name), expected) << what << ": " << name.toStdString();
  }
}

int topIn(const QWidget* widget, const QWidget* window) { return widget->mapTo(window, QPoint(0, 0)).y(); }
int bottomIn(const QWidget* widget, const QWidget* window) { return topIn(widget, window) + widget->height(); }

// What arrives in a section after the user acted on it takes room below the control they acted on:
// that control and everything above it stay, what is below moves down by the room taken.
TEST(StableLayout, WhatArrivesInASectionMovesNothingAboveIt) {
  Panel panel;
  TrafficDisplay measuring;
  measuring.total = Rate{2.4e6, 310e3};
  panel.traffic->apply(measuring);
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  ASSERT_TRUE(panel.buttons().contains(QStringLiteral("Run speed test")));

  {
    const Places before = placesOf(panel);
    DNSDisplay failed = dnsDisplay();
    failed.error = "Pulsebay's helper isn't answering. Quit and reopen Pulsebay, then try again.";
    panel.dns->showDisplay(failed);
    panel.settle();
    const Places after = placesOf(panel);
    EXPECT_GT(after.height, before.height);
    expectGrewOnlyBelow(before, after, bottomIn(panel.dns->flushButton(), &panel.window), "a DNS error");
    ASSERT_NE(panel.dns->statusWidget(), nullptr);
    EXPECT_TRUE(panel.dns->statusWidget()->isVisible());
  }
  {
    Places before = placesOf(panel);
    SpeedTestDisplay done;
    done.last = *SpeedTestSummary::fromOutput(
        "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\nResponsiveness: Medium (612 RPM)\n"
        "Idle Latency: 17.500 milliseconds\n");
    done.lastAt = std::chrono::system_clock::now();
    panel.speedTest->apply(done);
    panel.settle();
    // "Run speed test" is renamed "Run again" where it stood.
    before.buttons[QStringLiteral("Run again")] = before.buttons.at(QStringLiteral("Run speed test"));
    expectGrewOnlyBelow(before, placesOf(panel), bottomIn(panel.speedTest->runButton(), &panel.window),
                        "a speed-test result");
  }
  {
    const Places before = placesOf(panel);
    TrafficDisplay rows = measuring;
    rows.measured = true;
    rows.rows = {TrafficRow{4120, "Web Browser", QIcon(), Rate{1.9e6, 120e3}},
                 TrafficRow{877, "Mail", QIcon(), Rate{42e3, 8e3}}};
    panel.traffic->apply(rows);
    panel.settle();
    expectGrewOnlyBelow(before, placesOf(panel), topIn(panel.traffic, &panel.window), "traffic rows");
  }
}

// No room is kept for what doesn't show: a section ends a margin below its last line.
TEST(StableLayout, ASectionEndsBelowWhatItShows) {
  Panel panel;
  TrafficDisplay quiet;
  quiet.total = Rate{0, 0};
  quiet.measured = true;
  panel.traffic->apply(quiet);
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  const int margin = 10;
  // The DNS section: its status row (the buttons) is the last thing in it.
  EXPECT_EQ(panel.dns->height(), bottomIn(panel.dns->customButton(), panel.dns) + margin);
  // The traffic section: its sentence.
  EXPECT_EQ(panel.traffic->height(), bottomIn(panel.traffic->stateLabel(), panel.traffic) + margin);
  // The speed-test section: the caption under the button.
  const QLabel* caption = nullptr;
  for (const QLabel* label : panel.speedTest->findChildren<QLabel*>()) {
    if (label->isVisible() && label->text().startsWith(QStringLiteral("Download, upload"))) caption = label;
  }
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(panel.speedTest->height(), bottomIn(caption, panel.speedTest) + margin);

  // A message takes its room while it shows and gives it back after.
  const int quietHeight = panel.window.height();
  DNSDisplay waiting = dnsDisplay();
  waiting.helper = HelperState::requiresApproval();
  panel.dns->showDisplay(waiting);
  panel.settle();
  const QWidget* approval = panel.dns->statusWidget();
  ASSERT_NE(approval, nullptr);
  EXPECT_EQ(panel.dns->height(), bottomIn(approval, panel.dns) + margin);
  EXPECT_GT(panel.window.height(), quietHeight);
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  EXPECT_EQ(panel.window.height(), quietHeight);
}

// Every error and notice the DNS section can show, at its widest (the approval with a failure under
// it, the servers with a flush notice), moves nothing above it, and is shown whole.
TEST(StableLayout, TheWidestDNSMessagesMoveNothingAboveThem) {
  Panel panel;
  panel.dns->showDisplay(dnsDisplay());
  panel.settle();
  const Places before = placesOf(panel);
  ASSERT_TRUE(before.buttons.contains(QStringLiteral("Run speed test")));
  const int line = bottomIn(panel.dns->flushButton(), &panel.window);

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
    expectGrewOnlyBelow(before, placesOf(panel), line, what);
    for (const QLabel* label : panel.dns->findChildren<QLabel*>()) {
      if (!label->isVisible() || !label->wordWrap()) continue;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what << " cut";
    }
    if (const QWidget* status = panel.dns->statusWidget()) longest = std::max(longest, status->height());
  }
  // The widest error takes four lines of the small type.
  EXPECT_GE(longest, 4 * QFontMetrics(panel.dns->noticeLabel()->font()).lineSpacing() - 4);
}

EngineSnapshot withHeadline(EngineSnapshot snapshot, std::string_view headline) {
  snapshot.verdict.headline = std::string(headline);
  snapshot.verdict.detail.reset();
  return snapshot;
}

// A speed test's start changes the headline (to a longer one) and the section's heading: the
// panel's height and every button stay. Its end puts the result below the button, which stays.
TEST(StableLayout, ASpeedTestsStartMovesNothingAndItsEndNothingAboveTheButton) {
  const std::pair<const char*, SpeedTestDisplay> earlier[] = {
      {"first test", SpeedTestDisplay{}},
      {"after a failure", [] {
         SpeedTestDisplay failed;
         failed.failed = true;
         return failed;
       }()},
      {"after a result", [] {
         SpeedTestDisplay done;
         done.last = *SpeedTestSummary::fromOutput("Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\n");
         done.lastAt = std::chrono::system_clock::now();
         return done;
       }()},
  };
  for (const auto& [what, before] : earlier) {
    Panel panel;
    panel.dns->showDisplay(dnsDisplay());
    panel.speedTest->apply(before);
    panel.settle();
    const Places idle = placesOf(panel);
    const QString runTitle = panel.speedTest->runButton()->text();
    const QRect button = idle.buttons.at(runTitle);

    SpeedTestDisplay running = before;
    running.startedAt = std::chrono::system_clock::now();
    panel.content->apply(withHeadline(hop_fixtures::allGood(), VerdictBuilder::speedTestHeadline),
                         std::string("203.0.113.45"));
    panel.speedTest->apply(running);
    panel.settle();
    // The test's headline wraps at the panel's width (else this would show nothing).
    const auto* headline = panel.content->findChild<HeadlineLabel*>();
    ASSERT_NE(headline, nullptr);
    const QFontMetrics metrics(headline->font());
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, headline->width(), 1000), Qt::TextWordWrap, headline->text());
    EXPECT_GT(wrapped.height(), metrics.lineSpacing() * 3 / 2) << what;
    const Places during = placesOf(panel);
    EXPECT_EQ(during.height, idle.height) << what;
    for (const auto& [name, place] : idle.buttons) {
      if (name != runTitle) {
        EXPECT_EQ(during.buttons.at(name), place) << what << ": " << name.toStdString();
      }
    }
    const QWidget* row = panel.speedTest->runningLabel();
    EXPECT_LE(std::abs(row->mapTo(&panel.window, row->rect().center()).y() - button.center().y()), 1) << what;

    SpeedTestDisplay done;
    done.last = *SpeedTestSummary::fromOutput(
        "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\nResponsiveness: Medium (612 RPM)\n"
        "Idle Latency: 17.500 milliseconds\n");
    done.lastAt = std::chrono::system_clock::now();
    panel.content->apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
    panel.speedTest->apply(done);
    panel.settle();
    Places expected = idle;
    expected.buttons[QStringLiteral("Run again")] = button;
    expectGrewOnlyBelow(expected, placesOf(panel), button.bottom() + 1, std::string(what) + ", the end");
  }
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
