// Where the keyboard focus goes while a section's own action runs, when Settings open and close and
// when a hop's detail opens; and what a screen reader is told: a name set again unchanged is not
// announced, and an alert reaches it once.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "controllers/speed_test_controller.hpp"
#include "support/hop_snapshots.hpp"
#include "views/accessible_roles.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/hop_chart.hpp"
#include "views/hop_detail_view.hpp"
#include "views/keyboard_focus.hpp"
#include "views/panel_content.hpp"
#include "views/panel_view.hpp"
#include "views/provider_picker.hpp"
#include "views/settings_view.hpp"
#include "views/speed_test_view.hpp"

// Accessibility events, seen in-process: offscreen Qt has no bridge, so these two stand in for Qt's
// own while a test records (Qt's widgets call them from their library; outside a recording they do
// what Qt does without a screen reader: nothing). Each event meets the program's own gate, as on the
// way to a screen reader, and is marked heard when it would pass.
namespace {
struct SeenEvent {
  QObject* source;
  QAccessible::Event type;
  bool heard;
};
std::vector<SeenEvent>* recording = nullptr;
}  // namespace

bool QAccessible::isActive() { return recording != nullptr; }

void QAccessible::updateAccessibility(QAccessibleEvent* event) {
  const bool heard = pulsebay::app::passesToScreenReader(*event);
  if (recording) recording->push_back({event->object(), event->type(), heard});
}

namespace pulsebay::app {
namespace {

struct Recording {
  Recording() { recording = &events; }
  ~Recording() { recording = nullptr; }
  int count(QAccessible::Event type, QObject* object = nullptr) const {
    int found = 0;
    for (const auto& [source, kind, heard] : events) found += kind == type && (!object || source == object) ? 1 : 0;
    return found;
  }
  // Those a screen reader would be given.
  int heard(QAccessible::Event type, QObject* object) const {
    int found = 0;
    for (const auto& event : events) found += event.type == type && event.source == object && event.heard ? 1 : 0;
    return found;
  }
  std::vector<SeenEvent> events;
};

// A section between two others, as the panel has them, in an active window with the panel's focus
// handling; every widget that takes the focus is kept.
template <typename Section>
struct Between {
  explicit Between(Section* made) : section(made) {
    auto* layout = new QVBoxLayout(&window);
    above = new QLineEdit(&window);
    layout->addWidget(above);
    layout->addWidget(section);
    below = new QPushButton(QStringLiteral("Copy diagnostics"), &window);
    layout->addWidget(below);
    focus = new KeyboardFocus(&window);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QObject::connect(qApp, &QApplication::focusChanged, &window, [this](QWidget*, QWidget* now) { visited.push_back(now); });
  }
  // Lets queued focus moves run.
  void settle() { QTest::qWait(30); }
  bool stayedInside() const {
    for (QWidget* widget : visited) {
      if (widget && widget != section && !section->isAncestorOf(widget)) return false;
    }
    return true;
  }

  std::vector<QWidget*> visited;  // outlives the window, whose closing moves the focus too
  QWidget window;
  QLineEdit* above;
  Section* section;
  QPushButton* below;
  KeyboardFocus* focus;
};

SpeedTestDisplay running() {
  SpeedTestDisplay display;
  display.startedAt = std::chrono::system_clock::now();
  return display;
}

TEST(SectionFocus, TheSpeedTestKeepsTheFocusWhileItRunsAndGivesItBackToTheButton) {
  for (const bool failed : {true, false}) {
    Between<SpeedTestView> w(new SpeedTestView);
    w.section->runButton()->setFocus();
    w.visited.clear();
    w.section->apply(running());
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), w.section->runningStatus()) << failed;
    SpeedTestDisplay done;
    done.failed = failed;
    if (!failed) {
      done.last = *SpeedTestSummary::fromOutput("Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\n");
      done.lastAt = std::chrono::system_clock::now();
    }
    w.section->apply(done);
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), w.section->runButton()) << failed;
    EXPECT_TRUE(w.stayedInside()) << failed;
  }
}

TEST(SectionFocus, FocusMovedElsewhereMeanwhileStaysThere) {
  Between<SpeedTestView> w(new SpeedTestView);
  w.section->runButton()->setFocus();
  w.section->apply(running());
  w.settle();
  w.above->setFocus();
  SpeedTestDisplay done;
  done.failed = true;
  w.section->apply(done);
  w.settle();
  EXPECT_EQ(QApplication::focusWidget(), w.above);
}

DNSDisplay dnsDisplay() {
  DNSDisplay display;
  display.selection = DNSSelection::router();
  display.helper = HelperState::ready();
  return display;
}

// A choice, a flush: the control that asked disables, the focus waits on "Switching…" or
// "Flushing…" in the section and comes back to it, whatever the outcome.
TEST(SectionFocus, TheDNSSectionKeepsTheFocusOnItsStatusAndGivesItBack) {
  struct Case {
    const char* what;
    bool flush;
    std::optional<std::string> error;
  };
  for (const Case& test : {Case{"switch fails", false, std::string("Couldn't install Pulsebay's helper: denied")},
                           Case{"switch works", false, std::nullopt},
                           Case{"flush", true, std::nullopt}}) {
    Between<DNSSwitcherView> w(new DNSSwitcherView);
    w.section->showDisplay(dnsDisplay());
    QWidget* control = test.flush ? static_cast<QWidget*>(w.section->flushButton()) : w.section->picker()->segment(1);
    control->setFocus();
    w.visited.clear();
    DNSDisplay busy = dnsDisplay();
    (test.flush ? busy.flushing : busy.switching) = true;
    w.section->showDisplay(busy);
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), w.section->progressLabel()) << test.what;
    EXPECT_FALSE(control->isEnabled()) << test.what;
    DNSDisplay after = dnsDisplay();
    after.error = test.error;
    w.section->showDisplay(after);
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), control) << test.what;
    EXPECT_TRUE(w.stayedInside()) << test.what;
    // Tab from the status goes on in the panel's order, as from the control.
    control->setFocus();
    w.section->showDisplay(busy);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.below) << test.what;
  }
}

class SettingsFocusTest : public ::testing::Test {
 protected:
  SettingsFocusTest() {
    model = std::make_unique<AppModel>(fakes.parts());
    model->start();
    panel = std::make_unique<PanelView>(*model, PanelView::Mode::window, fakes.launchAtLogin());
    panel->openAt(std::nullopt);
    panel->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    fakes.engine->publish(hop_fixtures::allGood());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->content()->row(HopID::router) != nullptr; }, 2000));
  }

  test::FakeAppParts fakes;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<PanelView> panel;
};

// Settings open on their topmost control, Tab walks down the page, and Escape lands on the gear,
// without a stop on the way.
TEST_F(SettingsFocusTest, OpenOnTheTopTabDownAndEscapeBackToTheGear) {
  QWidget* gear = panel->content()->settingsButton();
  gear->setFocus();
  QTest::keyClick(gear, Qt::Key_Return);
  QTest::qWait(30);
  ASSERT_TRUE(panel->showingSettings());
  ASSERT_EQ(QApplication::focusWidget(), panel->settings()->doneButton());

  std::vector<QWidget*> walked{QApplication::focusWidget()};
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == walked.front()) break;
    walked.push_back(QApplication::focusWidget());
  }
  ASSERT_GE(walked.size(), 4u);
  for (std::size_t i = 1; i < walked.size(); ++i) {
    const QRect before(walked[i - 1]->mapTo(panel.get(), QPoint(0, 0)), walked[i - 1]->size());
    const QRect now(walked[i]->mapTo(panel.get(), QPoint(0, 0)), walked[i]->size());
    EXPECT_TRUE(now.top() >= before.bottom() || (now.center().y() == before.center().y() && now.left() > before.left()))
        << i << ": " << walked[i]->metaObject()->className();
  }

  std::vector<QWidget*> visited;
  const auto watch = QObject::connect(qApp, &QApplication::focusChanged, panel.get(),
                                      [&](QWidget*, QWidget* now) { visited.push_back(now); });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QTest::qWait(30);
  QObject::disconnect(watch);
  EXPECT_FALSE(panel->showingSettings());
  EXPECT_EQ(QApplication::focusWidget(), gear);
  EXPECT_EQ(visited, std::vector<QWidget*>{gear});
}

// What takes the focus in a detail has a name and the role of what it shows (a chart, a list); the
// chart's figures are in its description.
TEST(DetailFocus, EveryStopInADetailIsNamed) {
  for (const HopID hop : {HopID::link, HopID::router, HopID::dns, HopID::internet, HopID::vpn}) {
    HopDetailView detail(hop);
    detail.apply(hop == HopID::vpn ? hop_fixtures::vpnSplitTunnel() : hop_fixtures::allGood(), hop_fixtures::end());
    int stops = 0;
    for (QWidget* widget : detail.findChildren<QWidget*>()) {
      if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&detail)) continue;
      ++stops;
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
      EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << static_cast<int>(hop) << " " << widget->metaObject()->className();
      if (qobject_cast<QPushButton*>(widget)) continue;  // the router's page
      const bool chart = hop != HopID::link && hop != HopID::vpn;
      EXPECT_EQ(face->role(), chart ? QAccessible::Chart : QAccessible::List) << static_cast<int>(hop);
    }
    EXPECT_GE(stops, 1) << static_cast<int>(hop);
    if (hop == HopID::internet) {
      QWidget* chart = detail.findChild<HopChart*>();
      ASSERT_NE(chart, nullptr);
      const QString figures = chart->accessibleDescription();
      EXPECT_TRUE(figures.contains(QStringLiteral("Now")) && figures.contains(QStringLiteral("Usually"))) << figures.toStdString();
    }
  }
}

// The same snapshot again tells a screen reader nothing: no name or description is sent again.
TEST(Announcements, AnUnchangedRoundSendsNoNameOrDescription) {
  auto* speed = new QLabel(QStringLiteral("speed"));
  PanelContent content(new QLabel(QStringLiteral("traffic")), speed, new QLabel(QStringLiteral("dns")));
  content.setUpdateAvailable(false);
  content.show();
  content.apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
  {
    Recording round;
    content.apply(hop_fixtures::allGood(), std::string("203.0.113.45"));
    EXPECT_EQ(round.count(QAccessible::NameChanged), 0);
    EXPECT_EQ(round.count(QAccessible::DescriptionChanged), 0);
  }
  Recording changed;
  content.apply(hop_fixtures::allGood(), std::string("203.0.113.46"));
  EXPECT_EQ(changed.count(QAccessible::NameChanged, content.publicIPLabel()), 1);
}

// An alert is sent once: one name and one showing when it appears, nothing when set again, one name
// when its text changes while shown.
TEST(Announcements, AnAlertReachesAScreenReaderOnce) {
  QWidget parent;
  auto* label = new QLabel(&parent);
  setAccessibleRole(label, AccessibleRole::liveMessage);
  label->hide();
  parent.show();
  {
    Recording appears;
    showLiveMessage(label, QStringLiteral("Couldn't switch DNS"), true);
    EXPECT_EQ(appears.count(QAccessible::NameChanged, label), 1);
    EXPECT_EQ(appears.count(QAccessible::ObjectShow, label), 1);
  }
  {
    Recording again;
    showLiveMessage(label, QStringLiteral("Couldn't switch DNS"), true);
    EXPECT_TRUE(again.events.empty());
  }
  Recording changes;
  showLiveMessage(label, QStringLiteral("Couldn't flush the DNS cache"), true);
  EXPECT_EQ(changes.count(QAccessible::NameChanged, label), 1);
  EXPECT_EQ(changes.count(QAccessible::ObjectShow, label), 0);
}

// An alert is heard when its event happens: a result, a failure, an error. Its section or window
// showing it again (Settings closed, the panel reopened) is no new event; the same failure after a
// new run is, and one that happens while the window is closed is heard once when it opens.
TEST(Announcements, AnAlertIsHeardForItsEventNotForShowingItAgain) {
  const auto result = [](const char* download) {
    SpeedTestDisplay display;
    display.last = *SpeedTestSummary::fromOutput(std::string("Downlink capacity: ") + download +
                                                 " Mbps\nUplink capacity: 38.400 Mbps\n");
    display.lastAt = std::chrono::system_clock::now();
    return display;
  };
  SpeedTestDisplay failure;
  failure.failed = true;
  struct Case {
    const char* what;
    SpeedTestDisplay first, next;
    bool failure;
  };
  for (const Case& c : {Case{"result", result("245.123"), result("198.500"), false},
                        Case{"failure", failure, failure, true}}) {
    QWidget window;
    auto* view = new SpeedTestView;
    (new QVBoxLayout(&window))->addWidget(view);
    window.show();
    QLabel* alert = c.failure ? view->failureLabel() : view->resultLabel();
    const auto shows = [&](const std::function<void()>& step) {
      Recording recording;
      step();
      return std::pair(recording.heard(QAccessible::ObjectShow, alert), recording.count(QAccessible::ObjectShow, alert));
    };
    EXPECT_EQ(shows([&] { view->apply(c.first); }).first, 1) << c.what << ": appears";
    const auto again = shows([&] {
      view->apply(c.first);
      view->hide();
      view->show();
      window.hide();
      window.show();
    });
    EXPECT_EQ(again.first, 0) << c.what << ": shown again with its section and window";
    EXPECT_GE(again.second, 2) << c.what << ": Qt did show it again";
    EXPECT_EQ(shows([&] {
                view->apply(running());
                window.hide();
                view->apply(c.next);
                window.show();
                window.hide();
                window.show();
              }).first,
              1)
        << c.what << ": a new one while closed, heard at the next opening only";
  }
}

// A choice made before the helper is approved says, under the approval link, to approve it first:
// heard once, and not again on the following refreshes.
TEST(Announcements, AChoiceBeforeTheApprovalSaysToApproveFirstOnce) {
  DNSSwitcherView view;
  view.QWidget::show();
  DNSDisplay waiting = dnsDisplay();
  waiting.helper = HelperState::requiresApproval();
  view.showDisplay(waiting);
  QLabel* approval = static_cast<QLabel*>(view.statusWidget());
  DNSDisplay switching = waiting;
  switching.switching = true;
  view.showDisplay(switching);
  DNSDisplay refused = waiting;
  refused.error = "Approve Pulsebay's helper to switch DNS.";
  QLabel* said = nullptr;
  {
    Recording answer;
    view.showDisplay(refused);
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label != approval && label->isVisible() && label->text() == QStringLiteral("Approve Pulsebay's helper to switch DNS.")) said = label;
    }
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(answer.heard(QAccessible::ObjectShow, said), 1);
  }
  EXPECT_TRUE(approval->isVisible());
  Recording again;
  view.showDisplay(refused);
  view.QWidget::hide();
  view.QWidget::show();
  EXPECT_EQ(again.heard(QAccessible::ObjectShow, said) + again.heard(QAccessible::NameChanged, said), 0);
}

}  // namespace
}  // namespace pulsebay::app
