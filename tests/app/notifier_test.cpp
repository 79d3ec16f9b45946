/*
 * Checks when the notifier posts desktop notifications, and how its switch, its saved setting and
 * the server's presence affect each other. A test makes a Notifier on a private bus, with or
 * without a fake server, and drives it through setEnabled(), requestPermission(), refresh() and
 * consider(). The results are read from the notifier, from the settings file and from what the
 * server received. Requests that talk to the bus are run to their end by runOnMain, while posted
 * notifications arrive later and have to be waited for.
 */
#include "controllers/notifier.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controllers/settings_store.hpp"
#include "platform/problem_lines.hpp"
#include "environment_variable.hpp"
#include "fake_notification_server.hpp"
#include "private_session_bus.hpp"
#include "run_on_main.hpp"
#include "written_file.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay::app {
namespace {

using namespace std::chrono_literals;
using testing::EnvironmentVariable;
using testing::FakeNotificationServer;
using testing::PrivateSessionBus;
using testing::runOnMain;

// Fills in just the verdict, whose severity and headline are what these tests vary.
EngineSnapshot snapshotWith(HopStatus severity, std::string headline) {
  EngineSnapshot snapshot;
  snapshot.verdict.headline = std::move(headline);
  snapshot.verdict.severity = severity;
  return snapshot;
}

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
  }
  // The clock reads now through the fixture when it is called, so a test moves the notifier's time
  // by changing that member. Each call gives a separate notifier on the same settings.
  std::unique_ptr<Notifier> make() {
    return std::make_unique<Notifier>(settings, bus.connect(), [this] { return now; });
  }
  // The capabilities decide whether bodies are escaped; the default includes body-markup. The name
  // is given up when the returned server ends, so a test must hold on to it for as long as it
  // should answer.
  std::unique_ptr<FakeNotificationServer> serve(QStringList capabilities = {QStringLiteral("body"),
                                                                            QStringLiteral("body-markup")}) {
    auto server = std::make_unique<FakeNotificationServer>(bus.connect(), capabilities);
    EXPECT_TRUE(server->registered());
    return server;
  }
  // Opens a second store on the same path, so the answer comes from what was written and not from
  // the state of the shared settings object. It is nullopt when no switch was saved.
  std::optional<bool> savedSwitch() {
    return SettingsStore(settings.path()).boolValue(SettingsStore::notificationsKey);
  }

  // The folder comes first because the settings path is built from it, and it is destroyed after
  // the settings that use it.
  test_support::ScratchDir dir;
  SettingsStore settings{dir.path() / "settings.json"};
  PrivateSessionBus bus;
  Date now = Date(std::chrono::seconds(1'800'000'000));
};

TEST_F(NotifierTest, StartsOffWithoutASavedSwitchAndFollowsTheSwitch) {
  auto notifier = make();
  EXPECT_FALSE(notifier->enabled());
  EXPECT_FALSE(notifier->policy().enabled);

  QSignalSpy changed(notifier.get(), &Notifier::enabledChanged);
  notifier->setEnabled(true);
  notifier->setEnabled(true);
  EXPECT_EQ(changed.count(), 1) << "no notice when the value is the same";
  EXPECT_EQ(savedSwitch(), true);
  // A second notifier stands in for the next start: it can know the switch only through the
  // settings.
  EXPECT_TRUE(make()->enabled()) << "the switch is read back at start";

  notifier->setEnabled(false);
  EXPECT_FALSE(notifier->policy().enabled) << "turned off at once";
  EXPECT_EQ(savedSwitch(), false);
}

TEST_F(NotifierTest, PermissionIsGrantedWhileANotificationServerAnswers) {
  auto notifier = make();
  runOnMain(notifier->requestPermission());
  EXPECT_FALSE(notifier->enabled());
  EXPECT_TRUE(notifier->blockedBySystem());
  // A refused request stores false rather than leaving the switch unsaved.
  EXPECT_EQ(savedSwitch(), false);

  auto server = serve();
  runOnMain(notifier->requestPermission());
  EXPECT_TRUE(notifier->enabled());
  EXPECT_FALSE(notifier->blockedBySystem());
  EXPECT_EQ(savedSwitch(), true);
}

TEST_F(NotifierTest, RefreshMarksBlockedOnlyWhileTheSwitchIsOn) {
  auto notifier = make();
  notifier->setEnabled(true);
  // Being blocked needs both the switch on and no server, so the test goes through on without one,
  // off without one, and on with one.
  runOnMain(notifier->refresh());
  EXPECT_TRUE(notifier->blockedBySystem()) << "on, and no server";
  EXPECT_TRUE(notifier->enabled()) << "a refresh leaves the switch alone";

  notifier->setEnabled(false);
  runOnMain(notifier->refresh());
  EXPECT_FALSE(notifier->blockedBySystem()) << "off: never blocked";

  notifier->setEnabled(true);
  auto server = serve();
  runOnMain(notifier->refresh());
  EXPECT_FALSE(notifier->blockedBySystem());
}

// The reproduction: the settings file made a folder while the program runs. The switch goes back,
// the cause is kept for the line under it and said on standard error; the next saved change clears it.
TEST_F(NotifierTest, ASwitchWhoseSettingCantBeSavedGoesBackWithTheCause) {
  std::vector<std::string> lines;
  ProblemLines::setSinkForTesting([&lines](std::string_view line) { lines.emplace_back(line); });
  auto notifier = make();
  // A folder at the file's own path stops the save for root too, which permission bits wouldn't
  // do.
  std::filesystem::create_directories(settings.path());
  QSignalSpy errorChanged(notifier.get(), &Notifier::saveErrorChanged);
  // With a server answering, permission itself is granted, so saving is the one step left to fail.
  auto server = serve();
  runOnMain(notifier->requestPermission());
  EXPECT_FALSE(notifier->enabled()) << "the switch goes back";
  EXPECT_FALSE(notifier->policy().enabled);
  ASSERT_TRUE(notifier->saveError().has_value());
  EXPECT_EQ(notifier->saveError()->rfind("Couldn't save " + settings.path().string() + ": ", 0), 0u)
      << *notifier->saveError();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find(*notifier->saveError()), std::string::npos);
  EXPECT_EQ(errorChanged.count(), 1);

  // The folder is empty, so remove() is enough to make room for the file again.
  std::filesystem::remove(settings.path());
  notifier->setEnabled(true);
  EXPECT_TRUE(notifier->enabled());
  EXPECT_EQ(notifier->saveError(), std::nullopt);
  EXPECT_EQ(savedSwitch(), true);
  ProblemLines::setSinkForTesting({});
}

TEST_F(NotifierTest, AMissingServerIsUnavailableAndSaidOnceWhileItStaysMissing) {
  std::vector<std::string> lines;
  ProblemLines::setSinkForTesting([&lines](std::string_view line) { lines.emplace_back(line); });
  auto notifier = make();
  runOnMain(notifier->refresh());
  // The second refresh finds the same state and must add no line; the count below covers both.
  runOnMain(notifier->refresh());
  EXPECT_TRUE(notifier->serverMissing());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find("No notification server answers on the session bus"), std::string::npos) << lines.front();

  auto server = serve();
  runOnMain(notifier->refresh());
  EXPECT_FALSE(notifier->serverMissing());
  // Taking the server away after a refresh that found it starts a new absence, which gets its own
  // line.
  server.reset();
  runOnMain(notifier->refresh());
  EXPECT_TRUE(notifier->serverMissing());
  EXPECT_EQ(lines.size(), 2u) << "a server that went away again is said again";
  ProblemLines::setSinkForTesting({});
}

TEST_F(NotifierTest, PostsEachNotificationAsANewOneWithTheBodyEscaped) {
  auto server = serve();
  auto notifier = make();
  runOnMain(notifier->requestPermission());

  // The headline holds an ampersand and angle brackets. The ampersand mustn't be escaped after the
  // brackets, or &lt; would turn into &amp;lt; and show as text.
  notifier->consider(snapshotWith(HopStatus::down, "Router <192.168.1.1> & Wi\u2011Fi aren't responding."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->notifications().size() == 1; }, 5000));
  const auto first = server->notifications().front();
  EXPECT_EQ(first.appName, QStringLiteral("Pulsebay"));
  EXPECT_EQ(first.icon, QStringLiteral("org.pulsebay.Pulsebay"));
  // An id of 0 asks the server for a new notification instead of replacing an earlier one.
  EXPECT_EQ(first.replacesId, 0u);
  EXPECT_EQ(first.summary, QString());
  EXPECT_EQ(first.body, QString::fromUtf8("Router &lt;192.168.1.1&gt; &amp; Wi\u2011Fi aren't responding."));
  EXPECT_TRUE(first.actions.isEmpty());
  EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.pulsebay.Pulsebay"));

  // The clock moves only when the test moves it: the real time that passes while waiting doesn't
  // count for the notifier.
  now += 301s;
  notifier->consider(snapshotWith(HopStatus::healthy, "All good."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->notifications().size() == 2; }, 5000));
  const auto second = server->notifications().back();
  EXPECT_EQ(second.body, QStringLiteral("All good again."));
  EXPECT_EQ(second.replacesId, 0u);
  EXPECT_NE(second.id, first.id);
}

TEST_F(NotifierTest, NothingIsPostedWhileTheSwitchIsOff) {
  auto server = serve();
  auto notifier = make();
  notifier->consider(snapshotWith(HopStatus::down, "No internet."));
  // Switching on and off again covers the off state reached by a change, besides the one at the
  // start. No snapshot is considered in between, so nothing may be posted.
  notifier->setEnabled(true);
  notifier->setEnabled(false);
  notifier->consider(snapshotWith(HopStatus::down, "No internet."));
  // An absent notification gives no signal to wait for, so the loop runs briefly in case one
  // arrives.
  QTest::qWait(100);
  EXPECT_TRUE(server->notifications().isEmpty());
}

// Without body-markup the server would show &amp; as it stands, so the text has to go out
// unescaped.
TEST_F(NotifierTest, BodiesAreLeftAsTheyAreForAServerWithoutMarkup) {
  auto server = serve({QStringLiteral("body")});
  auto notifier = make();
  runOnMain(notifier->requestPermission());
  notifier->consider(snapshotWith(HopStatus::down, "A & B"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->notifications().size() == 1; }, 5000));
  EXPECT_EQ(server->notifications().front().body, QStringLiteral("A & B"));
}

TEST(NotifierSettings, CommandForTheCurrentDesktop) {
  struct Case {
    const char* desktop;
    QStringList command;
  };
  // The desktop variable can list several names separated by colons, so GNOME must be found inside
  // ubuntu:GNOME. An unknown or empty desktop gives an empty command.
  const Case cases[] = {
      {"GNOME", {"gnome-control-center", "notifications"}},
      {"ubuntu:GNOME", {"gnome-control-center", "notifications"}},
      {"KDE", {"systemsettings", "kcm_notifications"}},
      {"XFCE", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Notifier::settingsCommand(QString::fromLatin1(c.desktop)), c.command) << c.desktop;
  }
}

TEST(NotifierSettings, OpensTheDesktopsSettingsProgramFoundOnThePath) {
  test_support::ScratchDir dir;
  const auto record = dir.path() / "started";
  const auto script = dir.write("bin/gnome-control-center", "#!/bin/sh\necho \"$@\" > " + record.string() + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // PATH holds this one folder, so a settings program installed on the machine can't be started by
  // the test.
  EnvironmentVariable path("PATH", (dir.path() / "bin").c_str());

  test_support::ScratchDir settingsDir;
  SettingsStore settings(settingsDir.path() / "settings.json");
  Notifier notifier(settings, QDBusConnection(QStringLiteral("none")));
  {
    EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "KDE");  // systemsettings isn't on the path
    notifier.openSystemSettings();
  }
  EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  notifier.openSystemSettings();
  // Only the argument after the program name is recorded, which shows that the command was split
  // into program and arguments as intended.
  EXPECT_EQ(testing::writtenFile(record), "notifications\n");
}

}  // namespace
}  // namespace pulsebay::app
