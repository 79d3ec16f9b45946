/*
 * Drives PanelView as the tray item, the keyboard and the engine would: it opens and closes the
 * panel, publishes snapshots and checks what is shown, where the window sits and which control has
 * the focus. Snapshots go from the fake engine through a real AppModel to the panel and arrive
 * over the event loop, so tests wait for them before they check. The first fixture needs little
 * more than an engine and sets the panel's clock by hand; the second adds controllers over fakes
 * for traffic, DNS and the settings. Both build the panel closed, and a test has to open it before
 * its content follows the model.
 */
#include "views/panel_view.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "support/hop_snapshots.hpp"
#include "views/hop_detail_view.hpp"
#include "views/hop_row_view.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/keyboard_focus.hpp"
#include "views/provider_picker.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/settings_view.hpp"

namespace pulsebay::app {
namespace {

using test::FakeEngine;

// A small wired snapshot with a gateway, enough for the panel to make a router row. Tests look for
// its headline on the clipboard and in the content, so changing that text breaks them.
EngineSnapshot ethernetSnapshot() {
  EngineSnapshot snapshot;
  snapshot.network.primaryInterface = "eth0";
  snapshot.network.routerMAC = "02:00:00:00:00:01";
  snapshot.network.gateway = "198.51.100.1";
  snapshot.network.link = LinkState::ethernet();
  snapshot.verdict.headline = "Everything looks fine";
  return snapshot;
}

// The panel is built on *model, so model is declared first: members are destroyed in reverse order
// and the panel goes before the model it uses.
class PanelViewTest : public ::testing::Test {
 protected:
  PanelViewTest() {
    AppModel::Parts parts;
    parts.makeEngine = [this] {
      auto made = std::make_unique<FakeEngine>();
      // Ownership leaves with the returned unique_ptr. The raw pointer stays behind so that tests
      // can publish and answer lookups, and it is good only as long as the model's side keeps the
      // engine.
      engine = made.get();
      return made;
    };
    model = std::make_unique<AppModel>(std::move(parts));
    model->start();
    panel = std::make_unique<PanelView>(*model, PanelView::Mode::trayPanel);
    // Time moves only when a test adds to now, so the checks on clicks that follow a close do not
    // depend on how fast the machine runs.
    panel->setClock([this] { return now; });
  }
  void showSnapshot() {
    engine->publish(ethernetSnapshot());
    // Waits for the first snapshot only: once the model holds one, the condition is true at once,
    // so later snapshots need a wait of their own. A failed ASSERT here returns from this helper,
    // not from the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->snapshot().has_value(); }, 2000));
  }
  QPushButton* copyButton() const { return panel->footer()->copyButton(); }
  QPoint topRight() const {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1, so an area 800 wide that starts at (0, 0) gives the
    // point (779, 1), near the corner but inside the screen.
    return {area.right() - 20, area.top() + 1};
  }

  FakeEngine* engine = nullptr;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<PanelView> panel;
  PanelClickGuard::Clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(PanelViewTest, BeforeTheFirstSnapshotNothingCanBeCopied) {
  // A known text on the clipboard, so that the last check can tell that opening the panel wrote
  // nothing to it.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  panel->openAt(topRight());
  EXPECT_FALSE(copyButton()->isEnabled());
  EXPECT_EQ(copyButton()->text(), QStringLiteral("Copy diagnostics"));
  EXPECT_EQ(copyButton()->toolTip(),
            QStringLiteral("Copies the verdict, each hop, DNS, VPN, public IP and last speed test as text"));
  EXPECT_EQ(panel->footer()->quitButton()->text(), QStringLiteral("Quit Pulsebay"));
  EXPECT_EQ(panel->width(), 340);
  EXPECT_EQ(panel->accessibleName(), QStringLiteral("Pulsebay"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(PanelViewTest, CopiesTheDiagnosticsUntilThePanelCloses) {
  showSnapshot();
  panel->openAt(topRight());
  ASSERT_TRUE(copyButton()->isEnabled());
  QTest::mouseClick(copyButton(), Qt::LeftButton);
  EXPECT_EQ(copyButton()->text(), QStringLiteral("Copied"));
  EXPECT_TRUE(panel->copied());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Everything looks fine")));

  panel->closePanel();
  panel->openAt(topRight());
  // The "Copied" label lasts for one opening; closing and opening again must bring back both the
  // label and the flag.
  EXPECT_EQ(copyButton()->text(), QStringLiteral("Copy diagnostics"));
  EXPECT_FALSE(panel->copied());
}

TEST_F(PanelViewTest, AClosedPanelTakesTheLatestSnapshotWhenItOpens) {
  showSnapshot();
  EXPECT_TRUE(panel->content()->model().hops.empty()) << "nothing is laid out while closed";
  EXPECT_FALSE(copyButton()->isEnabled());

  auto later = ethernetSnapshot();
  later.verdict.headline = "Your router is not responding";
  engine->publish(later);
  // The panel is closed and shows nothing of this, so the wait is on the model. Opening earlier
  // could show the older headline.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->snapshot() == later; }, 2000));
  panel->openAt(topRight());
  EXPECT_EQ(panel->content()->model().headline, "Your router is not responding");
  EXPECT_TRUE(copyButton()->isEnabled());

  // While open, each snapshot shows at once.
  engine->publish(ethernetSnapshot());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->content()->model().headline == "Everything looks fine"; }, 2000));
  panel->closePanel();
  engine->publish(later);
  // Once the model has the snapshot, an unchanged headline means that the closed panel left it
  // alone, not that it was still on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->snapshot() == later; }, 2000));
  EXPECT_EQ(panel->content()->model().headline, "Everything looks fine");
}

TEST_F(PanelViewTest, EachOpeningRetriesAFailedPublicAddressLookupOnce) {
  showSnapshot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine->lookupCount() == 1; }, 2000));
  // Answers the first lookup, index 0, with no address, which is the failure to be retried. The
  // short wait after it lets the event loop deliver the answer before the panel opens.
  engine->answer(0, std::nullopt);
  QTest::qWait(10);

  panel->openAt(topRight());
  panel->openAt(topRight());  // open already: no second opening
  // One lookup came with the snapshot and one with the first opening. The second openAt() adds
  // none, and the next real opening below makes it three.
  EXPECT_EQ(engine->lookupCount(), 2u);
  panel->closePanel();
  panel->closePanel();
  panel->openAt(topRight());
  EXPECT_EQ(engine->lookupCount(), 3u);
}

TEST_F(PanelViewTest, LosingActivationClosesItAndTheClickThatCausedItDoesNotReopen) {
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  ASSERT_TRUE(panel->isOpen());
  // Emitting the signal stands for the user switching to another application, without needing a
  // window system that really does it.
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(panel->isOpen());

  now += std::chrono::milliseconds(120);  // the click on the item arrives
  // A press on the tray item first takes activation away, which closes the panel, and then arrives
  // as a click. 120 ms after the close that click is taken as the same press and ignored; the next
  // one, at 120 + 400 = 520 ms, opens the panel.
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  EXPECT_FALSE(panel->isOpen());

  now += std::chrono::milliseconds(400);  // a later click opens it
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  EXPECT_TRUE(panel->isOpen());
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  EXPECT_FALSE(panel->isOpen());
}

TEST_F(PanelViewTest, APressOutsideItsWindowsClosesItAndTheClickOnTheItemDoesNotReopen) {
  showSnapshot();
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  ASSERT_TRUE(panel->isOpen());
  // pressedAt() takes screen coordinates, which is what geometry() gives for a top-level window.
  panel->pressedAt(panel->geometry().center());  // its own clicks
  EXPECT_TRUE(panel->isOpen());

  // A pinned detail window beside the panel takes its own clicks too.
  auto* row = panel->findChild<HopRowView*>();
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_NE(row->detail(), nullptr);
  ASSERT_TRUE(row->detail()->isVisible());
  panel->pressedAt(row->detail()->geometry().center());
  EXPECT_TRUE(panel->isOpen());
  EXPECT_TRUE(row->detail()->isVisible());

  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // With an area of 800 by 800 at the origin this is (2, 797), far from a panel opened at the top
  // right and from the detail beside it.
  panel->pressedAt(area.bottomLeft() + QPoint(2, -2));  // the desktop
  EXPECT_FALSE(panel->isOpen());
  EXPECT_FALSE(row->detail()->isVisible());
  now += std::chrono::milliseconds(150);
  // Still soon after the close caused by the press, 150 ms, so this click must not bring the panel
  // back.
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  EXPECT_FALSE(panel->isOpen());
}

TEST_F(PanelViewTest, EscapeClosesTheDetailFirstThenThePanel) {
  showSnapshot();
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  auto* row = panel->findChild<HopRowView*>();
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(row->state().showDetail());

  QTest::keyClick(panel.get(), Qt::Key_Escape);
  EXPECT_FALSE(row->state().showDetail());
  EXPECT_FALSE(row->detail()->isVisible());
  EXPECT_TRUE(panel->isOpen());
  QTest::keyClick(panel.get(), Qt::Key_Escape);
  EXPECT_FALSE(panel->isOpen());
  // Escape is a close from inside: the next click on the item opens it at once.
  now += std::chrono::milliseconds(50);
  // 50 ms is less than the 120 ms at which a click is ignored after lost activation, so opening
  // here shows that Escape does not start that waiting time.
  panel->toggleAt(QRect(topRight(), QSize(0, 0)));
  EXPECT_TRUE(panel->isOpen());
}

TEST_F(PanelViewTest, PlacedAgainWhenItsHeightChangesWhileOpen) {
  // An item in a bar at the bottom of the screen: the panel's bottom edge stays above it.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect item(area.left() + 30, area.bottom() - 20, 24, 24);
  panel->toggleAt(item);
  ASSERT_TRUE(panel->isOpen());
  const int before = panel->height();
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with item.top() at
  // 779 and a gap of g, the panel ends at 778 - g and g empty rows lie between them.
  EXPECT_EQ(panel->geometry().bottom(), item.top() - panelGap - 1);

  showSnapshot();  // hop rows replace the placeholder: the panel grows
  QCoreApplication::processEvents();
  // Without a change of height the position check that follows would hold even if the panel were
  // never placed again.
  ASSERT_NE(panel->height(), before);
  EXPECT_EQ(panel->geometry().bottom(), item.top() - panelGap - 1);
  // The item starts 30 pixels from the left edge, yet the panel starts right at that edge.
  EXPECT_EQ(panel->x(), area.left());
}

// The VPN row goes and comes back while the user is on a control: that control stays where it is
// on the screen, on a top bar and on a bottom bar, whether the change is above or below it; the
// panel hangs off its usual place only on the side away from the bar and never covers the bar.
TEST_F(PanelViewTest, TheControlActedOnStaysOnTheScreenWhileTheHeightChanges) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect topItem(area.left() + 30, area.top(), 24, 0);
  // Items without height that mark the edge of a bar outside the available area. If area.bottom()
  // is 799, this one is at 800 and the panel has to end at 799 - panelGap or higher.
  const QRect bottomItem(area.left() + 30, area.bottom() + 1, 24, 0);
  const struct {
    const char* name;
    QRect item;
    bool onRouter;  // the router's row, above the VPN row; else "Copy diagnostics", below the rows
  } cases[] = {
      {"top bar, control below the change", topItem, false},
      {"top bar, control above the change", topItem, true},
      {"bottom bar, control below the change", bottomItem, false},
      {"bottom bar, control above the change", bottomItem, true},
  };
  for (const auto& c : cases) {
    // A new panel for each case, so no placement or focus carries over. The model is shared and
    // still holds the last case's snapshot without a VPN row, which is why the row is waited for
    // again below.
    panel = std::make_unique<PanelView>(*model, PanelView::Mode::trayPanel);
    panel->openAt(c.item);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get())) << c.name;
    engine->publish(hop_fixtures::vpnSplitTunnel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->content()->row(HopID::vpn) != nullptr; }, 2000)) << c.name;
    QTest::qWait(20);
    QWidget* control = c.onRouter ? static_cast<QWidget*>(panel->content()->row(HopID::router)) : copyButton();
    // Activation and focus may not take on the first try, so both are asked for again until the
    // control really has the focus. The panel keeps in place the control being used, so the test
    // means nothing without it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      panel->activateWindow();
      control->setFocus(Qt::TabFocusReason);
      return QApplication::focusWidget() == control;
    }, 2000)) << c.name;
    // Position and height are measured with the VPN row shown; they are the reference for each
    // step of the loop.
    const QPoint at = control->mapToGlobal(QPoint(0, 0));
    const int height = panel->height();
    // Gone, back, gone: the second removal starts from a panel that has already moved once, so an
    // offset left over from the first round would show.
    for (const bool vpn : {false, true, false}) {
      engine->publish(vpn ? hop_fixtures::vpnSplitTunnel() : hop_fixtures::allGood());
      ASSERT_TRUE(QTest::qWaitFor([&] { return (panel->content()->row(HopID::vpn) != nullptr) == vpn; }, 2000));
      // The new height reaches the window over a few rounds of posted layout requests.
      ASSERT_TRUE(QTest::qWaitFor([&] { return (panel->height() == height) == vpn; }, 2000)) << c.name;
      EXPECT_EQ(control->mapToGlobal(QPoint(0, 0)), at) << c.name << (vpn ? ", row back" : ", row gone");
      EXPECT_TRUE(area.contains(panel->geometry())) << c.name;
      // The side towards the bar is held to the gap strictly; on the other side the panel only has
      // to stay within the screen area.
      if (c.item == bottomItem) {
        EXPECT_LE(panel->geometry().bottom(), c.item.top() - panelGap - 1) << c.name;
      } else {
        EXPECT_GE(panel->geometry().top(), area.top() + panelGap) << c.name;
      }
    }
    panel->closePanel();
  }
}

TEST_F(PanelViewTest, QuitFromTheButtonAndFromControlQ) {
  QSignalSpy quit(panel.get(), &PanelView::quitRequested);
  panel->openAt(topRight());
  QTest::mouseClick(panel->footer()->quitButton(), Qt::LeftButton);
  EXPECT_EQ(quit.count(), 1);
  // Ctrl+Q anywhere in the panel's window (delivering the key needs an active window, which the
  // offscreen platform gives only to the last one shown).
  auto* shortcut = panel->findChild<QShortcut*>();
  ASSERT_NE(shortcut, nullptr);
  EXPECT_EQ(shortcut->key(), QKeySequence(QKeySequence::Quit));
  EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
  // Stands for the key press itself; the spy counts from its creation, so the button's one request
  // and this one make two.
  Q_EMIT shortcut->activated();
  EXPECT_EQ(quit.count(), 2);
}

// The panel over real controllers whose ways into the system are fakes.
class PanelWithControllersTest : public ::testing::Test {
 protected:
  PanelWithControllersTest() {
    model = std::make_unique<AppModel>(fakes.parts());
    model->start();
    panel = std::make_unique<PanelView>(*model, PanelView::Mode::trayPanel, fakes.launchAtLogin());
  }

  test::FakeAppParts fakes;
  // A reference to the pointer inside fakes, so fakes has to be declared before it. Being first,
  // fakes also outlives the model and the panel that are built from its parts.
  std::shared_ptr<testing::FakeDNSHelperClient>& helper = fakes.helper;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<PanelView> panel;
};

TEST_F(PanelWithControllersTest, TrafficIsSampledOnlyWhileThePanelIsOpen) {
  EXPECT_FALSE(model->traffic()->isOpen());
  panel->openAt(QPoint(100, 10));
  EXPECT_TRUE(model->traffic()->isOpen());
  panel->closePanel();
  EXPECT_FALSE(model->traffic()->isOpen());
}

TEST_F(PanelWithControllersTest, SettingsReplaceTheContentUntilDoneOrTheNextClose) {
  panel->openAt(QPoint(100, 10));
  ASSERT_NE(panel->settings(), nullptr);
  EXPECT_FALSE(panel->settings()->isVisible());
  // The signals are emitted directly here, so this checks how the panel answers them, not the
  // buttons that send them.
  Q_EMIT panel->content()->settingsRequested();
  EXPECT_TRUE(panel->showingSettings());
  EXPECT_TRUE(panel->settings()->isVisible());
  EXPECT_FALSE(panel->content()->isVisible());

  Q_EMIT panel->settings()->closeRequested();
  EXPECT_FALSE(panel->showingSettings());
  EXPECT_TRUE(panel->content()->isVisible());

  Q_EMIT panel->content()->settingsRequested();
  // Closed with the settings still showing: the next opening must start on the content again.
  panel->closePanel();
  panel->openAt(QPoint(100, 10));
  EXPECT_FALSE(panel->showingSettings());
  EXPECT_TRUE(panel->content()->isVisible());
  EXPECT_FALSE(panel->settings()->isVisible());
}

// Rows made by the first snapshot come before the sections and the footer, as they are shown; the
// settings take the focus on their first control and give it back to the gear.
TEST_F(PanelWithControllersTest, TabOrderIsTheVisualOrderAndTheSettingsTakeAndGiveBackTheFocus) {
  panel->openAt(QPoint(100, 10));
  panel->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  // Published after the panel exists, so the rows are made later than the sections and the footer.
  // An order that followed creation would put them last and fail below.
  fakes.engine->publish(ethernetSnapshot());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->content()->row(HopID::router) != nullptr; }, 2000));

  const std::vector<QWidget*> order = focusOrder(panel.get());
  // Gives the position in the order, or the size of the list for a widget that is not in it. A
  // missing row would therefore count as last and satisfy the first comparison, which is why its
  // presence is asserted before.
  const auto at = [&](const QWidget* widget) { return std::find(order.begin(), order.end(), widget) - order.begin(); };
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  ASSERT_LT(at(panel->content()->row(HopID::router)), count);
  EXPECT_LT(at(panel->content()->settingsButton()), at(panel->content()->row(HopID::router)));
  EXPECT_LT(at(panel->content()->row(HopID::router)), at(panel->dnsSection()->picker()->segment(0)));
  EXPECT_LT(at(panel->dnsSection()->picker()->segment(0)), at(panel->footer()->quitButton()));
  // A screen reader reads the children in order: the rows before the sections.
  const QObjectList children = panel->content()->children();
  EXPECT_LT(children.indexOf(panel->content()->row(HopID::router)), children.indexOf(panel->dnsSection()));
  // Tab walks that order, from the gear to Quit.
  std::vector<QWidget*> shown;
  // The order may hold widgets that Tab passes over, so only those that are visible, enabled and
  // accept Tab are expected on the walk.
  std::copy_if(order.begin(), order.end(), std::back_inserter(shown), [](QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
  });
  ASSERT_FALSE(shown.empty());
  shown.front()->setFocus();
  std::vector<QWidget*> walked{QApplication::focusWidget()};
  // The starting control is already in the list, so five controls take four presses.
  while (walked.size() < shown.size()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(walked, shown);

  panel->content()->settingsButton()->setFocus();
  // The settings are opened from the keyboard with the gear focused, which gives Escape a control
  // to return the focus to.
  QTest::keyClick(panel->content()->settingsButton(), Qt::Key_Space);
  ASSERT_TRUE(panel->showingSettings());
  // Taken after the settings are shown, since the search below looks for visible controls and
  // would find none before.
  const std::vector<QWidget*> settingsOrder = focusOrder(panel->settings());
  const auto first = std::find_if(settingsOrder.begin(), settingsOrder.end(), [](QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
  });
  ASSERT_NE(first, settingsOrder.end());
  EXPECT_EQ(QApplication::focusWidget(), *first);
  panel->escape();
  EXPECT_EQ(QApplication::focusWidget(), panel->content()->settingsButton());
}

TEST_F(PanelWithControllersTest, EscapeLeavesTheSettingsBeforeItClosesThePanel) {
  panel->openAt(QPoint(100, 10));
  Q_EMIT panel->content()->settingsRequested();
  ASSERT_TRUE(panel->showingSettings());
  panel->escape();
  EXPECT_FALSE(panel->showingSettings());
  EXPECT_TRUE(panel->isOpen());
  panel->escape();
  EXPECT_FALSE(panel->isOpen());
}

TEST_F(PanelWithControllersTest, EscapeNeverClosesTheOrdinaryWindow) {
  // A second view on the same model in window mode, opened without a tray item to be placed by.
  // Escape may still leave its settings, but neither a further Escape nor a press far outside
  // closes it.
  PanelView window(*model, PanelView::Mode::window, fakes.launchAtLogin());
  window.openAt(std::nullopt);
  Q_EMIT window.content()->settingsRequested();
  window.escape();
  EXPECT_FALSE(window.showingSettings());
  window.escape();
  EXPECT_TRUE(window.isOpen());
  window.pressedAt(QPoint(-5000, -5000));
  EXPECT_TRUE(window.isOpen());
}

TEST_F(PanelWithControllersTest, ApprovingTheHelperRegistersItAndReadsTheStateAgain) {
  helper->current = HelperRegistration::requiresApproval;
  // Changing the fake's state is not noticed by itself; refresh() makes the controller read it,
  // and the assertion confirms the starting point.
  model->dns()->refresh();
  ASSERT_TRUE(model->dns()->helperState().isRequiringApproval());
  Q_EMIT panel->settings()->approveHelperRequested();
  // The test never sets the fake to ready, so that state can only come from the registration the
  // signal sets off. The result arrives over the event loop, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->dns()->helperState().isReady(); }, 2000));
}

}  // namespace
}  // namespace pulsebay::app
