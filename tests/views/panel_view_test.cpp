#include "views/panel_view.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "views/panel_content.hpp"
#include "views/panel_footer.hpp"
#include "views/settings_view.hpp"

namespace pulsebay::app {
namespace {

using test::FakeEngine;

EngineSnapshot ethernetSnapshot() {
  EngineSnapshot snapshot;
  snapshot.network.primaryInterface = "eth0";
  snapshot.network.routerMAC = "02:00:00:00:00:01";
  snapshot.network.gateway = "198.51.100.1";
  snapshot.network.link = LinkState::ethernet();
  snapshot.verdict.headline = "Everything looks fine";
  return snapshot;
}

class PanelViewTest : public ::testing::Test {
 protected:
  PanelViewTest() {
    AppModel::Parts parts;
    parts.makeEngine = [this] {
      auto made = std::make_unique<FakeEngine>();
      engine = made.get();
      return made;
    };
    model = std::make_unique<AppModel>(std::move(parts));
    model->start();
    panel = std::make_unique<PanelView>(*model, PanelView::Mode::trayPanel);
    panel->setClock([this] { return now; });
  }
  void showSnapshot() {
    engine->publish(ethernetSnapshot());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->snapshot().has_value(); }, 2000));
  }
  QPushButton* copyButton() const { return panel->footer()->copyButton(); }
  QPoint topRight() const {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.right() - 20, area.top() + 1};
  }

  FakeEngine* engine = nullptr;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<PanelView> panel;
  PanelClickGuard::Clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(PanelViewTest, BeforeTheFirstSnapshotNothingCanBeCopied) {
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->snapshot() == later; }, 2000));
  panel->openAt(topRight());
  EXPECT_EQ(panel->content()->model().headline, "Your router is not responding");
  EXPECT_TRUE(copyButton()->isEnabled());

  // While open, each snapshot shows at once.
  engine->publish(ethernetSnapshot());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->content()->model().headline == "Everything looks fine"; }, 2000));
  panel->closePanel();
  engine->publish(later);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->snapshot() == later; }, 2000));
  EXPECT_EQ(panel->content()->model().headline, "Everything looks fine");
}

TEST_F(PanelViewTest, EachOpeningRetriesAFailedPublicAddressLookupOnce) {
  showSnapshot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine->lookupCount() == 1; }, 2000));
  engine->answer(0, std::nullopt);
  QTest::qWait(10);

  panel->openAt(topRight());
  panel->openAt(topRight());  // open already: no second opening
  EXPECT_EQ(engine->lookupCount(), 2u);
  panel->closePanel();
  panel->closePanel();
  panel->openAt(topRight());
  EXPECT_EQ(engine->lookupCount(), 3u);
}

TEST_F(PanelViewTest, LosingActivationClosesItAndTheClickThatCausedItDoesNotReopen) {
  panel->toggleAt(topRight());
  ASSERT_TRUE(panel->isOpen());
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(panel->isOpen());

  now += std::chrono::milliseconds(120);  // the click on the item arrives
  panel->toggleAt(topRight());
  EXPECT_FALSE(panel->isOpen());

  now += std::chrono::milliseconds(400);  // a later click opens it
  panel->toggleAt(topRight());
  EXPECT_TRUE(panel->isOpen());
  panel->toggleAt(topRight());
  EXPECT_FALSE(panel->isOpen());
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
  Q_EMIT panel->content()->settingsRequested();
  EXPECT_TRUE(panel->showingSettings());
  EXPECT_TRUE(panel->settings()->isVisible());
  EXPECT_FALSE(panel->content()->isVisible());

  Q_EMIT panel->settings()->closeRequested();
  EXPECT_FALSE(panel->showingSettings());
  EXPECT_TRUE(panel->content()->isVisible());

  Q_EMIT panel->content()->settingsRequested();
  panel->closePanel();
  panel->openAt(QPoint(100, 10));
  EXPECT_FALSE(panel->showingSettings());
  EXPECT_TRUE(panel->content()->isVisible());
  EXPECT_FALSE(panel->settings()->isVisible());
}

TEST_F(PanelWithControllersTest, ApprovingTheHelperRegistersItAndReadsTheStateAgain) {
  helper->current = HelperRegistration::requiresApproval;
  model->dns()->refresh();
  ASSERT_TRUE(model->dns()->helperState().isRequiringApproval());
  Q_EMIT panel->settings()->approveHelperRequested();
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->dns()->helperState().isReady(); }, 2000));
}

TEST(PanelPlacement, KeepsThePanelOnTheScreen) {
  const PlacementRect screen{0, 30, 1920, 1050};
  struct Case {
    PlacementPoint anchor;
    int height;
    PlacementPoint origin;
  };
  for (const auto& c : {Case{{1000, 30}, 400, {830, 34}},     // top panel: below, centred
                        Case{{1910, 30}, 400, {1580, 34}},    // at the right edge
                        Case{{5, 30}, 400, {0, 34}},          // at the left edge
                        Case{{1000, 1075}, 400, {830, 671}},  // bottom panel: above
                        Case{{1000, 40}, 2000, {830, 30}}}) { // taller than the screen: top stays visible
    EXPECT_EQ(panelOrigin(c.anchor, 340, c.height, screen), c.origin) << c.anchor.x << "," << c.anchor.y;
  }
}

}  // namespace
}  // namespace pulsebay::app
