// The DNS switcher, speed-test and settings sections offscreen, over the real controllers with a
// scripted helper client, a scratch settings file and a scratch autostart folder.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <gtest/gtest.h>

#include "app/fake_dns_helper_client.hpp"
#include "controllers/dns_controller.hpp"
#include "controllers/launch_at_login.hpp"
#include "controllers/main_thread_executor.hpp"
#include "controllers/notifier.hpp"
#include "controllers/settings_store.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/updater.hpp"
#include "platform/problem_lines.hpp"
#include "support/scratch_dir.hpp"
#include "views/custom_dns_editor.hpp"
#include "views/dns_switcher_view.hpp"
#include "views/provider_picker.hpp"
#include "views/settings_view.hpp"
#include "views/speed_test_view.hpp"
#include "views/toggle_switch.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using List = std::vector<std::string>;
using testing::FakeDNSHelperClient;
using testing::Gate;

// Runs the three sections as real widgets and checks both what they show and what they ask for.
// The simpler tests pass display structs in and watch the request signals; the others put a
// DNSController over a fake helper, whose `sets` record the lists it was sent and whose gate can
// hold a switch midway. Switches run as coroutines, so those tests wait with qWaitFor, which keeps
// the event loop turning. The encryption check passed to the controllers answers false at once, so
// no lookup is made for it.
DNSController::EncryptionCheck noEncryption() {
  return [](std::string) -> asio::awaitable<bool> { co_return false; };
}

// A network whose DNS servers were set by hand to `servers`.
NetworkSnapshot networkUsing(const List& servers) {
  NetworkSnapshot network;
  network.link = LinkState::ethernet();
  network.primaryInterface = "eth0";
  network.gateway = "192.168.1.1";
  network.dnsServers = servers;
  // The three lists are filled alike, so the snapshot reads as one hand-set list wherever it is
  // compared; an empty `servers` leaves all of them empty.
  network.manualDNSServers = servers;
  network.ownDNSServers = servers;
  return network;
}

// DNS switcher

DNSDisplay display(DNSSelection selection) {
  DNSDisplay value;
  value.selection = std::move(selection);
  // A ready helper keeps approval and failure messages out of the status, so a test sees only the
  // state it sets itself.
  value.helper = HelperState::ready();
  return value;
}

TEST(DNSSwitcherView, WhileASwitchRunsEverythingWaitsAndTheNoticeHides) {
  DNSSwitcherView view;
  DNSDisplay busy = display(DNSSelection::provider(DNSProviderID::cloudflare));
  // Both flags are set at once, and the status has to name the flush. The notice is filled in too,
  // so its label being hidden comes from the switch and not from missing text.
  busy.switching = true;
  busy.flushing = true;
  busy.notice = "Cleared the DNS cache.";
  view.showDisplay(busy);
  EXPECT_FALSE(view.picker()->isEnabled());
  EXPECT_FALSE(view.flushButton()->isEnabled());
  EXPECT_FALSE(view.customButton()->isEnabled());
  EXPECT_EQ(view.statusItem(), (DNSStatusItem{DNSStatusItem::Kind::progress, "Flushing\u2026"}));
  // isHidden() rather than isVisible(): this view is never shown, so isVisible() would be false in
  // either case.
  EXPECT_TRUE(view.noticeLabel()->isHidden());

  // Only the flags change; the notice is still in the display and has to come back with its text.
  busy.switching = busy.flushing = false;
  view.showDisplay(busy);
  EXPECT_TRUE(view.picker()->isEnabled());
  EXPECT_FALSE(view.noticeLabel()->isHidden());
  EXPECT_EQ(view.noticeLabel()->text(), QStringLiteral("Cleared the DNS cache."));
}

TEST(DNSSwitcherView, PickerClicksAskForTheRouterOrAProviderAndKeepTheChoiceShown) {
  DNSSwitcherView view;
  view.showDisplay(display(DNSSelection::provider(DNSProviderID::cloudflare)));
  // The qualified name picks QWidget's show(), whatever the view class itself may declare under
  // that name.
  view.QWidget::show();
  std::vector<DNSSelection> asked;
  QObject::connect(&view, &DNSSwitcherView::selectRequested, [&](const DNSSelection& s) { asked.push_back(s); });
  QTest::mouseClick(view.picker()->segment(0), Qt::LeftButton);  // Router
  QTest::mouseClick(view.picker()->segment(2), Qt::LeftButton);  // Quad9
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], DNSSelection::router());
  EXPECT_EQ(asked[1], DNSSelection::provider(DNSProviderID::quad9));
  EXPECT_EQ(view.picker()->shownSegment(), 1);  // Cloudflare until the display says otherwise
}

TEST(DNSSwitcherView, CustomEditorStartsFromTheCustomListAndUseAsksForIt) {
  DNSSwitcherView view;
  // other() is a list in effect that isn't the saved custom one, so it must not be offered for
  // editing as if it were.
  view.showDisplay(display(DNSSelection::other({"192.0.2.53"})));
  view.QWidget::show();
  QTest::mouseClick(view.customButton(), Qt::LeftButton);
  EXPECT_TRUE(view.editingCustom());
  EXPECT_EQ(view.editor()->field()->text(), QString());  // another list in effect: empty
  QTest::keyClick(view.editor()->field(), Qt::Key_Escape);
  EXPECT_FALSE(view.editingCustom());

  view.showDisplay(display(DNSSelection::custom({"1.1.1.1", "9.9.9.9"})));
  EXPECT_EQ(view.statusItem().text, "Custom: 1.1.1.1, 9.9.9.9");
  EXPECT_EQ(view.picker()->shownSegment(), -1);
  QTest::mouseClick(view.customButton(), Qt::LeftButton);
  EXPECT_EQ(view.editor()->field()->text(), QStringLiteral("1.1.1.1, 9.9.9.9"));
  // Attached after the first round of opening and Escape, so the count covers only the Return
  // below.
  QSignalSpy asked(&view, &DNSSwitcherView::selectRequested);
  // setText() replaces the list already in the field; key clicks would add to it.
  view.editor()->field()->setText(QStringLiteral("8.8.8.8"));
  QTest::keyClick(view.editor()->field(), Qt::Key_Return);
  ASSERT_EQ(asked.count(), 1);
  // The request carries the typed list as a custom selection, not the list the editor opened with.
  EXPECT_EQ(asked[0][0].value<DNSSelection>(), DNSSelection::custom({"8.8.8.8"}));
  EXPECT_FALSE(view.editingCustom());
}

TEST(DNSSwitcherView, ApprovalHidesTheErrorAndAFailedHelperShowsItsSentence) {
  DNSSwitcherView view;
  view.QWidget::show();
  DNSDisplay waiting = display(DNSSelection::router());
  waiting.helper = HelperState::requiresApproval();
  // An error is set next to the approval state to check which one wins: the status must be the
  // approval item.
  waiting.error = "Approve Pulsebay's helper to switch DNS.";
  view.showDisplay(waiting);
  EXPECT_EQ(view.statusItem().kind, DNSStatusItem::Kind::approval);
  QSignalSpy approve(&view, &DNSSwitcherView::approveRequested);
  ASSERT_NE(view.statusWidget(), nullptr);
  EXPECT_TRUE(view.statusWidget()->isVisible());
  // Emits the label's signal directly, which avoids having to find the link's position in the
  // text. The cast is unchecked, so it holds only while the approval status is a QLabel.
  Q_EMIT static_cast<QLabel*>(view.statusWidget())->linkActivated(QStringLiteral("approve"));
  EXPECT_EQ(approve.count(), 1);

  DNSDisplay failed = display(DNSSelection::router());
  // The failure text is already a full sentence and has to reach the status unchanged.
  failed.helper = HelperState::failed("Couldn't install Pulsebay's helper: denied");
  view.showDisplay(failed);
  EXPECT_EQ(view.statusItem(), (DNSStatusItem{DNSStatusItem::Kind::warning, "Couldn't install Pulsebay's helper: denied"}));
}

TEST(DNSSwitcherView, BoundToTheControllerAClickStartsASwitchOnce) {
  test_support::ScratchDir dir;
  SettingsStore settings(dir.path() / "settings.json");
  auto helper = std::make_shared<FakeDNSHelperClient>();
  // Set before the click so that the switch stops at the gate; otherwise it could finish before
  // switching() is ever seen as true.
  helper->hold = std::make_shared<Gate>();
  DNSController controller(helper, settings, noEncryption());
  DNSSwitcherView view(controller);
  EngineSnapshot snapshot;
  snapshot.network = networkUsing({});
  // The view gets its network from a snapshot before any click; here no servers are set by hand.
  view.apply(snapshot);
  view.QWidget::show();
  QTest::mouseClick(view.picker()->segment(3), Qt::LeftButton);  // Google
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.switching(); }, 5000));
  EXPECT_FALSE(view.picker()->isEnabled());
  QTest::mouseClick(view.picker()->segment(2), Qt::LeftButton);  // ignored while disabled
  // Lets the held switch finish. Only then can the test tell a dropped second click from one that
  // was queued.
  helper->hold->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.switching(); }, 5000));
  // Exactly one list was sent, so the Quad9 click left nothing behind to run after the Google
  // switch.
  ASSERT_EQ(helper->sets.size(), 1u);
  // The helper receives the provider's addresses, not its id.
  EXPECT_EQ(helper->sets[0], DNSProvider::find(DNSProviderID::google)->addresses());
  EXPECT_TRUE(view.picker()->isEnabled());
}

// Speed test

TEST(SpeedTestView, RunningRowCountsSecondsAndTheTimerStopsWithTheTest) {
  SpeedTestView view;
  Date now = Date(1'800'000'000s);
  // The lambda captures `now` by reference, so changing the variable below moves the view's clock.
  view.setClock([&] { return now; });
  QSignalSpy run(&view, &SpeedTestView::runRequested);
  view.show();
  EXPECT_EQ(view.runButton()->text(), QStringLiteral("Run speed test"));
  QTest::mouseClick(view.runButton(), Qt::LeftButton);
  EXPECT_EQ(run.count(), 1);

  SpeedTestDisplay running;
  // The start lies 3 s ahead of the clock, so the elapsed time would be -3 s and is shown as 0.
  running.startedAt = now + 3s;  // a clock change: never below zero
  view.apply(running);
  EXPECT_TRUE(view.runButton()->isHidden());
  EXPECT_EQ(view.runningLabel()->text(), QStringLiteral("Running\u2026 0 s"));
  EXPECT_TRUE(view.ticking());
  now += 5s;
  // The clock is now 5 s on, so 5 - 3 = 2 s have passed. No apply() follows the change: only the
  // view's own timer can update the text, which is why the test waits in real time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.runningLabel()->text() == QStringLiteral("Running\u2026 2 s"); }, 3000));

  // startedAt stays unset here, which tells the view that no test is running; the last result
  // changes the button to "Run again".
  SpeedTestDisplay done;
  done.last = SpeedTestSummary::fromOutput("Downlink capacity: 245.1 Mbps\nUplink capacity: 38 Mbps\n");
  done.lastAt = now;
  view.apply(done);
  EXPECT_FALSE(view.ticking());
  EXPECT_EQ(view.runButton()->text(), QStringLiteral("Run again"));
}

// Settings

class SettingsViewTest : public ::testing::Test {
 protected:
  SettingsViewTest() {
    // Saved before the controller and the page are built, so both start from oldList.
    settings.setStringList(SettingsStore::customDNSKey, oldList);
    // A session bus that isn't there: notifications read as blocked, nothing waits on it.
    dns = std::make_unique<DNSController>(helper, settings, noEncryption());
    notifier = std::make_unique<Notifier>(settings, QDBusConnection(QStringLiteral("none")));
    view = std::make_unique<SettingsView>(*dns, *notifier, updater, login);
  }

  const List oldList{"192.0.2.1", "192.0.2.2"};
  // Declared before the store and the autostart object, whose initialisers use its path; members
  // are built in this order.
  test_support::ScratchDir dir;
  SettingsStore settings{dir.path() / "settings.json"};
  std::shared_ptr<FakeDNSHelperClient> helper = std::make_shared<FakeDNSHelperClient>();
  // Left empty until the constructor body, because the controller must not be built before the
  // list is saved.
  std::unique_ptr<DNSController> dns;
  std::unique_ptr<Notifier> notifier;
  Updater updater{true};
  LaunchAtLogin login{dir.path() / "config" / "autostart", "/usr/bin/pulsebay"};
  // Last, so it is destroyed first: the page was built on the controller, notifier, updater and
  // autostart object above.
  std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, SaveWhileASwitchRunsKeepsTheList) {
  helper->hold = std::make_shared<Gate>();
  view->setNetwork(networkUsing(oldList));  // the saved list is the DNS in effect
  // Started detached, so the test goes on while the switch waits at the gate.
  asio::co_spawn(mainThreadExecutor(), dns->select(DNSSelection::provider(DNSProviderID::quad9)), asio::detached);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dns->switching(); }, 5000));

  const List newList{"198.51.100.7"};
  // oldList is in effect, a case in which a save would also switch. With a switch already running,
  // the new list must still be stored.
  view->saveCustomList(newList);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dns->customServers() == newList; }, 5000));
  EXPECT_EQ(settings.stringList(SettingsStore::customDNSKey), newList);
  // A second store on the same path reads the file again, so this checks what is on disk and not
  // just the first store's memory.
  EXPECT_EQ(SettingsStore(settings.path()).stringList(SettingsStore::customDNSKey), newList);
  EXPECT_EQ(view->customNoteLabel()->text(), QStringLiteral("198.51.100.7"));
  helper->hold->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dns->switching(); }, 5000));
  // Checked again after the held switch ends, because finishing it must not bring the old list
  // back.
  EXPECT_EQ(dns->customServers(), newList);
}

TEST_F(SettingsViewTest, SaveSwitchesOnlyWhileTheSavedListIsInEffect) {
  view->setNetwork(networkUsing(oldList));
  view->saveCustomList({"198.51.100.7"});
  // The saved list matches the network's list, so saving has to send the new one to the helper as
  // well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return helper->sets.size() == 1; }, 5000));
  EXPECT_EQ(helper->sets[0], List{"198.51.100.7"});

  view->setNetwork(networkUsing({"9.9.9.9"}));  // a provider in effect: stored only
  view->saveCustomList({"198.51.100.8"});
  // There is no event to wait for when nothing should happen; 50 ms of event loop gives an
  // unwanted switch time to show up.
  QTest::qWait(50);
  // Still the one list from the first save, while the next line shows the new one was stored.
  EXPECT_EQ(helper->sets.size(), 1u);
  EXPECT_EQ(dns->customServers(), List{"198.51.100.8"});
  view->setNetwork(std::nullopt);  // no snapshot: stored only
  view->saveCustomList({"198.51.100.9"});
  QTest::qWait(50);
  EXPECT_EQ(helper->sets.size(), 1u);
  EXPECT_EQ(view->customButton()->text(), QStringLiteral("Edit\u2026"));
}

TEST_F(SettingsViewTest, TheEditorSavesFromTheSaveButton) {
  view->show();
  QTest::mouseClick(view->customButton(), Qt::LeftButton);
  // No network has been set, so the field is filled from the saved list and not from the DNS in
  // effect.
  EXPECT_EQ(view->editor()->field()->text(), QStringLiteral("192.0.2.1, 192.0.2.2"));
  EXPECT_EQ(view->editor()->actionButton()->text(), QStringLiteral("Save"));
  view->editor()->field()->setText(QStringLiteral("203.0.113.5"));
  QTest::mouseClick(view->editor()->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dns->customServers() == List{"203.0.113.5"}; }, 5000));
}

TEST_F(SettingsViewTest, AutostartRefusedShowsTheCauseAndALaterSuccessClearsIt) {
  view->show();
  // A file where the autostart folder should be: the folder can't be made.
  test_support::ScratchDir other;
  other.write("autostart", "in the way");
  // Has its own autostart object and page, since the fixture's page is tied to a folder that can
  // be made.
  LaunchAtLogin blocked(other.path() / "autostart", "/usr/bin/pulsebay");
  SettingsView page(*dns, *notifier, updater, blocked);
  page.show();
  QTest::mouseClick(page.launchSwitch(), Qt::LeftButton);
  // The click alone doesn't decide the switch: it goes back to off when the entry couldn't be
  // written.
  EXPECT_FALSE(page.launchSwitch()->isOn());
  EXPECT_TRUE(page.loginErrorLabel()->isVisible());
  EXPECT_TRUE(page.loginErrorLabel()->text().startsWith(QStringLiteral("The system didn't allow it: ")));
  // The prefix "The system didn't allow it: " is 28 characters long, so anything longer has a
  // cause after it.
  EXPECT_GT(page.loginErrorLabel()->text().size(), 28);

  // With the file gone the folder can be made, and the same page has to recover on the next click
  // without being rebuilt.
  std::filesystem::remove(other.path() / "autostart");
  QTest::mouseClick(page.launchSwitch(), Qt::LeftButton);
  EXPECT_TRUE(page.launchSwitch()->isOn());
  EXPECT_FALSE(page.loginErrorLabel()->isVisible());
  EXPECT_TRUE(blocked.isEnabled());
  QTest::mouseClick(page.launchSwitch(), Qt::LeftButton);
  EXPECT_FALSE(page.launchSwitch()->isOn());
  // Turning it off has to reach the autostart object too, not only the switch.
  EXPECT_FALSE(blocked.isEnabled());
}

TEST_F(SettingsViewTest, AutostartInAReadOnlyFolderShowsTheCauseAndStaysOff) {
  // The folder the fixture's autostart object uses, made in advance so that writing into it fails,
  // not creating it as in the test above.
  const auto folder = dir.path() / "config" / "autostart";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0555);
  // Permission bits don't stop root, so for root the write would succeed and the test would prove
  // nothing. The mode is put back before skipping.
  if (::access(folder.c_str(), W_OK) == 0) {
    ::chmod(folder.c_str(), 0755);
    GTEST_SKIP() << "this user writes to read-only folders (root); the folder-in-the-way test covers the failure";
  }
  view->show();
  QTest::mouseClick(view->launchSwitch(), Qt::LeftButton);
  EXPECT_FALSE(view->launchSwitch()->isOn());
  // The cause is built from EACCES through the standard category, so the test follows the
  // platform's own wording.
  EXPECT_EQ(view->loginErrorLabel()->text().toStdString(),
            "The system didn't allow it: " + std::generic_category().message(EACCES));
  ::chmod(folder.c_str(), 0755);
  // Write permission is back, so the same switch now works and the old cause must go away.
  QTest::mouseClick(view->launchSwitch(), Qt::LeftButton);
  EXPECT_TRUE(view->launchSwitch()->isOn());
  EXPECT_FALSE(view->loginErrorLabel()->isVisible());
}

TEST_F(SettingsViewTest, HelperSectionOnlyWhileTheHelperNeedsApproval) {
  view->show();
  EXPECT_FALSE(view->helperSection()->isVisible());  // ready
  // Changes only what the fake will answer; the page learns of it through refresh().
  helper->current = HelperRegistration::requiresApproval;
  dns->refresh();
  EXPECT_TRUE(view->helperSection()->isVisible());
}

TEST_F(SettingsViewTest, UpdatesShowOnlyTheReasonAndTheVersionIsKnown) {
  view->show();
  EXPECT_TRUE(view->updatesReasonLabel()->isVisible());
  // Compared with the constant itself, so the reason can be reworded without touching this test.
  EXPECT_EQ(view->updatesReasonLabel()->text(), QString::fromUtf8(Updater::systemUpdatesReason));
  EXPECT_FALSE(view->updatesControls()->isVisible());
  // The version macro is joined to the literals around it, so it has to be a string literal
  // itself. What follows the bracket is left open.
  EXPECT_TRUE(view->versionLabel()->text().startsWith(QStringLiteral("Pulsebay " PULSEBAY_VERSION " (")));
}

TEST_F(SettingsViewTest, NotificationsSwitchOnlyAsksAndFollowsTheNotifier) {
  view->show();
  EXPECT_FALSE(view->notificationsSwitch()->isOn());
  EXPECT_FALSE(view->blockedLabel()->isVisible());
  // On: only a request; without a notification server the answer is "blocked" and the switch stays
  // off, and the page says notifications are unavailable (not that the system turned them off).
  QTest::mouseClick(view->notificationsSwitch(), Qt::LeftButton);
  EXPECT_FALSE(view->notificationsSwitch()->isOn());
  // The answer to the request comes later, through the event loop; the check above ran before it
  // was in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notifier->blockedBySystem(); }, 5000));
  EXPECT_FALSE(view->notificationsSwitch()->isOn());
  // blockedBySystem() is true here, yet this label stays hidden: a missing server has its own
  // text, and the two must not show together.
  EXPECT_FALSE(view->blockedLabel()->isVisible());
  EXPECT_TRUE(view->unavailableLabel()->isVisible());
  EXPECT_EQ(view->unavailableLabel()->text(),
            QStringLiteral("Unavailable: no notification server is running on this desktop."));

  notifier->setEnabled(true);  // as a granted request would
  // No click came before this, so the switch is following the notifier's state.
  EXPECT_TRUE(view->notificationsSwitch()->isOn());
  // Off takes effect at once.
  QTest::mouseClick(view->notificationsSwitch(), Qt::LeftButton);
  EXPECT_FALSE(notifier->enabled());
  EXPECT_FALSE(view->notificationsSwitch()->isOn());
}

// Without a notification server the switch, off, can't do anything: it is disabled and says why to
// a screen reader; on (from before), it stays usable to turn off.
TEST_F(SettingsViewTest, NotificationsSwitchThatCantActIsDisabledWithItsReason) {
  view->show();
  // Nothing has been asked yet, so the missing server isn't known and the switch is still usable.
  EXPECT_TRUE(view->notificationsSwitch()->isEnabled());
  QTest::mouseClick(view->notificationsSwitch(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notifier->serverMissing(); }, 5000));
  EXPECT_FALSE(view->notificationsSwitch()->isEnabled());
  // The disabled switch carries the same text as the visible label, so both give one reason.
  EXPECT_EQ(view->notificationsSwitch()->accessibleDescription(), view->unavailableLabel()->text());

  notifier->setEnabled(true);
  // The server is still missing, but a switch that is on must be usable to turn off, so the reason
  // is dropped as well.
  EXPECT_TRUE(view->notificationsSwitch()->isEnabled());
  EXPECT_TRUE(view->notificationsSwitch()->accessibleDescription().isEmpty());
  QTest::mouseClick(view->notificationsSwitch(), Qt::LeftButton);
  EXPECT_FALSE(notifier->enabled());
  // Off again with no server: it goes straight back to disabled, without a new request.
  EXPECT_FALSE(view->notificationsSwitch()->isEnabled());
}

// The settings file made a folder while the page is open: the switch goes back and the cause stands
// under it; the list that couldn't be saved stays the old one, with its cause under the note.
TEST_F(SettingsViewTest, SavesThatFailSaySoWhereTheUserActed) {
  // Swallows the problem lines this test causes on purpose. The sink is set through a static call
  // and outlives the test, so the last line resets it; the checks between are EXPECTs, which don't
  // return early.
  ProblemLines::setSinkForTesting([](std::string_view) {});
  view->show();
  EXPECT_FALSE(view->notificationsErrorLabel()->isVisible());
  // The file has to go first, since a folder can't be made where a regular file stands. A folder
  // at that path then makes every save fail.
  std::filesystem::remove(settings.path());
  std::filesystem::create_directories(settings.path());
  notifier->setEnabled(true);  // as a granted request would
  // The value couldn't be saved, so the switch must not show a setting that would be lost.
  EXPECT_FALSE(view->notificationsSwitch()->isOn());
  EXPECT_TRUE(view->notificationsErrorLabel()->isVisible());
  EXPECT_TRUE(view->notificationsErrorLabel()->text().startsWith(
      QString::fromStdString("Couldn't save " + settings.path().string() + ": ")));

  view->saveCustomList({"198.51.100.9"});
  // Checked without waiting: a failed save leaves the controller's list untouched, and the note
  // below still shows it.
  EXPECT_EQ(dns->customServers(), oldList);
  EXPECT_TRUE(view->customSaveErrorLabel()->isVisible());
  EXPECT_EQ(view->customNoteLabel()->text(), QStringLiteral("192.0.2.1, 192.0.2.2"));
  ProblemLines::setSinkForTesting({});
}

TEST_F(SettingsViewTest, SavedEntriesLeftOutOnLoadAreSaidOnThePageUntilAListIsSaved) {
  ProblemLines::setSinkForTesting([](std::string_view) {});
  // In the raw string, \n stays as two characters that the JSON parser turns into a line break.
  // The first entry is therefore one string of two lines, and the second is a plain address.
  dir.write("bad/settings.json", R"({"PulsebayCustomDNS": ["1.1.1.1\nnameserver 6.6.6.6", "192.0.2.1"]})");
  SettingsStore store(dir.path() / "bad" / "settings.json");
  DNSController loaded(helper, store, noEncryption());
  SettingsView page(loaded, *notifier, updater, login);
  page.show();
  // Only the bad entry is left out; the valid one beside it is kept.
  EXPECT_EQ(page.customNoteLabel()->text(), QStringLiteral("192.0.2.1"));
  EXPECT_TRUE(page.customNoticeLabel()->isVisible());
  EXPECT_TRUE(page.customNoticeLabel()->text().contains(
      QStringLiteral("\u201C1.1.1.1 nameserver 6.6.6.6\u201D isn't an IP address.")));
  // The notice quotes the entry with a space in place of its line break, so it can't split the
  // sentence.
  EXPECT_FALSE(page.customNoticeLabel()->text().contains(QLatin1Char('\n')));
  // The list is the same as the one already loaded; it is the act of saving that clears the
  // notice.
  page.saveCustomList({"192.0.2.1"});
  EXPECT_FALSE(page.customNoticeLabel()->isVisible());
  ProblemLines::setSinkForTesting({});
}

TEST_F(SettingsViewTest, ADamagedSettingsFileIsNamedOnThePage) {
  view->show();
  EXPECT_FALSE(view->settingsFileLabel()->isVisible());
  // The page is handed a finished sentence and only shows it; the test makes no file at this path.
  view->setSettingsFileNotice("/home/a/.config/pulsebay/settings.json is not valid JSON; the defaults are used, "
                              "and the file is kept as settings.json.unreadable.");
  EXPECT_TRUE(view->settingsFileLabel()->isVisible());
  EXPECT_TRUE(view->settingsFileLabel()->text().endsWith(QStringLiteral("kept as settings.json.unreadable.")));
}

TEST_F(SettingsViewTest, DoneAndEscapeClose) {
  view->show();
  QSignalSpy close(view.get(), &SettingsView::closeRequested);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  // The same spy counts both ways out: one request after Escape, two after Done.
  EXPECT_EQ(close.count(), 1);
  const auto buttons = view->findChildren<QPushButton*>();
  const auto done = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Done"; });
  // Stops the test if no button reads "Done", because the end iterator must not be dereferenced
  // below.
  ASSERT_NE(done, buttons.end());
  QTest::mouseClick(*done, Qt::LeftButton);
  EXPECT_EQ(close.count(), 2);
}

}  // namespace
}  // namespace pulsebay::app
