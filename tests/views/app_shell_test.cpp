// The program's entry: the switches, the item fed by the snapshots, the window when no tray host
// runs, and quitting.
#include "views/app_shell.hpp"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/fake_app_parts.hpp"
#include "app/private_session_bus.hpp"
#include "viewmodels/launch_options.hpp"
#include "platform/problem_lines.hpp"
#include "views/fake_watcher.hpp"
#include "views/panel_footer.hpp"
#include "views/status_notifier_item.hpp"

namespace pulsebay::app {
namespace {

using testing::eventWaitMs;
using testing::FakeWatcher;

// Runs the shell over fake parts on a private session bus, away from the desktop's own tray. A
// test calls make with the arguments it wants, then start on the result. The watcher plays the
// tray host only after its own start is called; until then the item finds none on the bus.
class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here still leads to TearDown, which copes with pointers that were never set.
    if (!bus_.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
    watcher_ = std::make_unique<FakeWatcher>(bus_.connect());
    ProblemLines::setSinkForTesting([this](std::string_view line) {
      // "<program>: <sentence>": the program here is the test's.
      said_.emplace_back(line.substr(line.find(": ") + 2));
    });
  }
  // The sink captures this fixture, so it is cleared before the fixture goes. The shell is built
  // on the model and is destroyed before it. Quitting on the last closed window is a setting of
  // the whole application, so it is put back for the next test.
  void TearDown() override {
    ProblemLines::setSinkForTesting({});
    shell_.reset();
    model_.reset();
    watcher_.reset();
    QApplication::setQuitOnLastWindowClosed(true);
  }

  // The shell as the program builds it for `arguments`, over fake parts.
  AppShell& make(const std::vector<std::string>& arguments, int hostWaitMs = eventWaitMs) {
    // An earlier shell is built on the earlier model, which the next line destroys, so the shell
    // has to go first.
    shell_.reset();
    model_ = std::make_unique<AppModel>(fakes_.parts());
    AppShell::Options options;
    options.showsItem = showsStatusItem(arguments);
    options.bus = bus_.connect();
    // Reads trayRuns_ at the moment of the call, so a test sets it before start.
    options.trayAvailable = [this] { return trayRuns_; };
    options.hostWaitMs = hostWaitMs;
    options.launchAtLogin = [this] { return fakes_.launchAtLogin(); };
    options.stopChildren = [this] { ++childrenStopped_; };
    shell_ = std::make_unique<AppShell>(*model_, std::move(options));
    return *shell_;
  }
  // The item object exists even when it is not shown, so its service name can be looked up in both
  // cases. The answer comes from the bus, not from the item's own state.
  bool itemOnTheBus() {
    return bus_.connect().interface()->isServiceRegistered(shell_->item()->notifierItem()->serviceName()).value();
  }

  testing::PrivateSessionBus bus_;
  test::FakeAppParts fakes_;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<AppShell> shell_;
  bool trayRuns_ = false;
  std::vector<std::string> said_;  // the lines it said, without the program's name
  int childrenStopped_ = 0;
};

TEST_F(AppShellTest, EitherSwitchShowsThePanelAsAWindowWithoutAnItemAndStillStartsTheModel) {
  watcher_->start();
  for (const char* argument : {"--ui-test-panel", "--check-panel-layout"}) {
    AppShell& shell = make({"pulsebay", argument});
    shell.start();
    EXPECT_TRUE(shell.showsWindow()) << argument;
    EXPECT_TRUE(shell.panel()->isOpen()) << argument;
    EXPECT_FALSE(itemOnTheBus()) << argument;
    // The window is the only way in here, so closing it has to end the program; with an item in
    // the tray, as below, closing the panel must not.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed()) << argument;
    EXPECT_TRUE(QTest::qWaitFor([&] { return model_->started(); }, eventWaitMs)) << argument;
    shell_.reset();
  }
  // A switch written otherwise is no switch: the item goes into the tray.
  AppShell& shell = make({"pulsebay", "--UI-TEST-PANEL", "--check-panel-layout=1"});
  shell.start();
  EXPECT_FALSE(shell.showsWindow());
  EXPECT_FALSE(shell.panel()->isOpen());
  EXPECT_TRUE(itemOnTheBus());
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_TRUE(watcher_->waitForItem());
}

TEST_F(AppShellTest, EachSnapshotReachesTheTrayItemAndAClickOpensThePanel) {
  watcher_->start();
  AppShell& shell = make({"pulsebay"});
  shell.start();
  // The snapshot is published only after the model has started and the item is registered, so both
  // are ready to pass it on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->started(); }, eventWaitMs));
  ASSERT_TRUE(watcher_->waitForItem());

  EngineSnapshot snapshot;
  snapshot.network.link = LinkState::down();
  snapshot.menuBar.text = "No network";
  snapshot.verdict.headline = "No network";
  fakes_.engine->publish(snapshot);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell.item()->model().text == "No network"; }, eventWaitMs));
  EXPECT_EQ(shell.item()->model().headline, "No network");
  EXPECT_EQ(shell.item()->model().sentence, "Pulsebay: No network");
  EXPECT_EQ(watcher_->itemProperty(QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("No network"));

  QSignalSpy activated(shell.item(), &StatusItem::activated);
  watcher_->clickItem(300, 10);
  ASSERT_TRUE(activated.wait(eventWaitMs));
  EXPECT_TRUE(shell.panel()->isOpen());
}

TEST_F(AppShellTest, WithoutATrayHostThePanelIsAWindowUntilAHostAppears) {
  // The watcher is not started and the wait for a host is zero, so the fallback to a window comes
  // without a long delay.
  AppShell& shell = make({"pulsebay"}, 0);
  shell.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell.showsWindow(); }, eventWaitMs));
  // Comparing the whole list also shows that the sentence was said just once.
  EXPECT_EQ(said_, std::vector<std::string>{StatusItem::noHostSentence});
  EXPECT_TRUE(shell.panel()->isOpen());
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

  // A panel with a watcher starts: the item goes there, the window gives way to the tray panel.
  QSignalSpy hosts(shell.item(), &StatusItem::hostChanged);
  watcher_->start();
  ASSERT_TRUE(hosts.wait(eventWaitMs));
  EXPECT_FALSE(shell.showsWindow());
  EXPECT_FALSE(shell.panel()->isOpen());
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_TRUE(watcher_->waitForItem());
}

TEST_F(AppShellTest, AnXEmbedTrayIsAHostToo) {
  trayRuns_ = true;
  AppShell& shell = make({"pulsebay"}, 0);
  shell.start();
  // Handles pending events, so a mistaken fallback after the zero wait can show up in the checks
  // below.
  QTest::qWait(0);
  EXPECT_EQ(said_, std::vector<std::string>{});
  EXPECT_EQ(shell.item()->host(), StatusItem::Host::xembedTray);
  EXPECT_FALSE(shell.showsWindow());
}

TEST_F(AppShellTest, QuittingFromThePanelStopsTheChildren) {
  AppShell& shell = make({"pulsebay", "--ui-test-panel"});
  QObject::connect(&shell, &AppShell::quitRequested, qApp, &QCoreApplication::quit);
  shell.start();
  // The click is queued for the running loop, since quit has no effect before exec has started.
  QTimer::singleShot(0, shell.panel(), [&] { shell.panel()->footer()->quitButton()->click(); });
  // A broken chain would leave the loop running: end it after a while and fail below.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  guard.start(eventWaitMs);
  // quit ends the loop with 0 and the guard ends it with 1, so the result tells which came first.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(childrenStopped_, 1);
}

}  // namespace
}  // namespace pulsebay::app
