/*
 * Tests AppModel in two setups: over a fake engine and sleep watch alone, and over real
 * controllers whose access to the system is faked. A test publishes a snapshot with show(), which
 * waits until the model holds it, and then reads the model or what the fakes recorded. Address
 * lookups are answered by the test, by their index in the order they were asked, so it decides
 * when a result arrives and for which network.
 */
#include "controllers/app_model.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "fake_app_parts.hpp"
#include "fake_engine.hpp"
#include "run_on_main.hpp"

namespace pulsebay::app {
namespace {

using test::FakeEngine;

// The gateway is the same for each network made here, so tests that tell two networks apart rest
// on the interface and the router's MAC.
EngineSnapshot snapshotOn(const std::string& interface, const std::string& routerMAC, bool linkUp = true) {
  EngineSnapshot snapshot;
  snapshot.network.primaryInterface = interface;
  snapshot.network.routerMAC = routerMAC;
  snapshot.network.gateway = "198.51.100.1";
  snapshot.network.link = linkUp ? LinkState::ethernet() : LinkState::down();
  return snapshot;
}

// Records whether the delay is held and how often it was taken. The tests emit the sleep and wake
// signals on it themselves.
class FakeSleepWatch final : public SleepWatch {
 public:
  void takeDelay() override {
    held = true;
    ++takes;
  }
  void releaseDelay() override { held = false; }
  bool holdsDelay() const override { return held; }
  bool held = false;
  int takes = 0;
};

// Spins the loop until `done` holds or two seconds pass.
template <class Condition>
bool waitUntil(Condition done) {
  return QTest::qWaitFor(done, 2000);
}

// Handling one event may queue another, hence several passes. This doesn't wait for time to pass,
// so it suits work that is already queued.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class AppModelTest : public ::testing::Test {
 protected:
  // The model takes ownership of the engine and the sleep watch; the plain pointers kept here are
  // valid only as long as it holds them. makeEngine is called by start(), so `engine` is null
  // before that.
  AppModelTest() {
    AppModel::Parts parts;
    parts.makeEngine = [this] {
      ++enginesMade;
      auto made = std::make_unique<FakeEngine>();
      engine = made.get();
      return made;
    };
    auto watch = std::make_unique<FakeSleepWatch>();
    sleep = watch.get();
    parts.sleep = std::move(watch);
    model = std::make_unique<AppModel>(std::move(parts));
    model->start();
  }

  // Publishes and waits until the model holds it.
  void show(const EngineSnapshot& snapshot) {
    // If the model already holds an equal snapshot, the wait below ends at once; settle() then
    // still lets the queued work run.
    engine->publish(snapshot);
    ASSERT_TRUE(waitUntil([&] { return model->snapshot() == snapshot; }));
    settle();
  }
  void answerLast(std::optional<PublicIP::Answer> answer) {
    ASSERT_GT(engine->lookupCount(), 0u);
    // Answers the newest lookup. A test that needs an older one answered calls the engine with its
    // index.
    engine->answer(engine->lookupCount() - 1, std::move(answer));
    settle();
  }

  int enginesMade = 0;
  FakeEngine* engine = nullptr;
  FakeSleepWatch* sleep = nullptr;
  std::unique_ptr<AppModel> model;
  const EngineSnapshot networkA = snapshotOn("eth0", "02:00:00:00:00:0a");
  const EngineSnapshot networkB = snapshotOn("wlan0", "02:00:00:00:00:0b");
  // One answer with a location and one without, for the two forms of the text shown.
  static inline const PublicIP::Answer addressA{"203.0.113.7", "FRA"};
  static inline const PublicIP::Answer addressB{"198.51.100.9", std::nullopt};
};

TEST_F(AppModelTest, StartsOneEngineOnlyAndHoldsTheSleepDelay) {
  // The fixture has already started the model, so these are the second and third calls.
  model->start();
  model->start();
  EXPECT_EQ(enginesMade, 1);
  EXPECT_EQ(engine->starts, 1);
  EXPECT_EQ(sleep->takes, 1);
  EXPECT_TRUE(sleep->held);
}

TEST_F(AppModelTest, NotifiesOnlyWhenTheSnapshotChanges) {
  QSignalSpy changed(model.get(), &AppModel::snapshotChanged);
  EXPECT_FALSE(model->snapshot());
  show(networkA);
  // show() would not tell whether this equal snapshot was handled, so it is published directly;
  // the count has to stay at 1.
  engine->publish(networkA);
  settle();
  EXPECT_EQ(changed.count(), 1);
  // A change in the verdict's headline alone makes it another snapshot.
  auto slower = networkA;
  slower.verdict.headline = "Internet is slow";
  show(slower);
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(AppModelTest, LooksAnAddressUpOncePerNetworkWithItsLocation) {
  QSignalSpy changed(model.get(), &AppModel::publicIPChanged);
  show(networkA);
  ASSERT_EQ(engine->lookupCount(), 1u);
  EXPECT_EQ(engine->lookupTimeout(0), std::chrono::seconds(10));
  answerLast(addressA);
  EXPECT_EQ(model->publicIP(), "203.0.113.7 \u00B7 FRA");
  EXPECT_EQ(changed.count(), 1);

  // Interface and router are the same, so this is still the network whose address is known.
  auto later = networkA;
  later.verdict.headline = "changed";
  show(later);
  model->refreshPublicIP(true);  // the panel opens: the address is known, nothing to look up
  EXPECT_EQ(engine->lookupCount(), 1u);
}

TEST_F(AppModelTest, AnotherNetworkClearsTheAddressAndLooksUpOnceWithoutLocation) {
  show(networkA);
  answerLast(addressA);
  show(networkB);
  // The lookup for B is still unanswered here: A's address has to go when the network changes, not
  // when the new one is found.
  EXPECT_EQ(model->publicIP(), std::nullopt);
  EXPECT_EQ(engine->lookupCount(), 2u);
  auto laterB = networkB;
  laterB.verdict.headline = "changed";
  show(laterB);
  EXPECT_EQ(engine->lookupCount(), 2u);
  answerLast(addressB);
  EXPECT_EQ(model->publicIP(), "198.51.100.9");
}

// The count shows who may ask again: a later snapshot of the same network leaves it at 1, opening
// the panel makes it 2, and once an address is found opening the panel adds none.
TEST_F(AppModelTest, AFailedLookupIsRetriedOnlyWhenThePanelOpens) {
  show(networkB);
  answerLast(std::nullopt);
  auto laterB = networkB;
  laterB.verdict.headline = "changed";
  show(laterB);
  EXPECT_EQ(engine->lookupCount(), 1u);
  EXPECT_EQ(model->publicIP(), std::nullopt);

  model->refreshPublicIP(true);
  EXPECT_EQ(engine->lookupCount(), 2u);
  answerLast(addressB);
  EXPECT_EQ(model->publicIP(), "198.51.100.9");
  model->refreshPublicIP(true);
  EXPECT_EQ(engine->lookupCount(), 2u);
}

// A known address on A, then B whose lookup fails, then A again: A's address must be looked up and
// shown again, although the model last found an address on A.
TEST_F(AppModelTest, ComingBackToANetworkWhoseAddressWasClearedLooksItUpAgain) {
  show(networkA);
  answerLast(addressA);
  show(networkB);
  answerLast(std::nullopt);
  EXPECT_EQ(model->publicIP(), std::nullopt);

  show(networkA);
  // Lookups so far: A, B and A again.
  ASSERT_EQ(engine->lookupCount(), 3u);
  answerLast(addressA);
  EXPECT_EQ(model->publicIP(), "203.0.113.7 \u00B7 FRA");
  model->refreshPublicIP(true);
  EXPECT_EQ(engine->lookupCount(), 3u);
}

TEST_F(AppModelTest, AResultForANetworkNoLongerCurrentIsDropped) {
  show(networkA);  // lookup 0, for A, still under way
  show(networkB);  // lookup 1, for B
  // Lookup 0 belongs to A while B is current, so its address must not be shown as B's.
  engine->answer(0, addressA);
  settle();
  EXPECT_EQ(model->publicIP(), std::nullopt);
  // A was never found: on its return it is looked up once more.
  show(networkA);
  EXPECT_EQ(engine->lookupCount(), 3u);
}

TEST_F(AppModelTest, WithTheLinkDownNothingIsLookedUpAndTheLastAddressStays) {
  show(networkA);
  answerLast(addressA);
  // The identity is that of network B, but with the link down it neither clears A's address nor
  // starts a lookup.
  show(snapshotOn("wlan0", "02:00:00:00:00:0b", false));
  model->refreshPublicIP(true);
  EXPECT_EQ(engine->lookupCount(), 1u);
  EXPECT_EQ(model->publicIP(), "203.0.113.7 \u00B7 FRA");
}

TEST_F(AppModelTest, NothingIsLookedUpWithoutASnapshotOrANetworkIdentity) {
  model->refreshPublicIP(true);
  EXPECT_EQ(engine->lookupCount(), 0u);
  // The router's MAC is still there; a missing interface is enough for the network to have no
  // identity.
  auto noInterface = networkA;
  noInterface.network.primaryInterface.reset();
  show(noInterface);
  model->refreshPublicIP(true);
  EXPECT_EQ(engine->lookupCount(), 0u);
}

TEST_F(AppModelTest, SleepPausesTheEngineBeforeLettingTheSystemGoAndWakeTakesTheDelayAgain) {
  ASSERT_TRUE(sleep->held);
  Q_EMIT sleep->aboutToSleep();
  // The delay is what holds the system awake, so by the time it is released the pause must already
  // be recorded.
  ASSERT_TRUE(waitUntil([&] { return !sleep->held; }));
  EXPECT_EQ(engine->calls(), std::vector<std::string>{"pause"});

  Q_EMIT sleep->wokeUp();
  ASSERT_TRUE(waitUntil([&] { return sleep->held; }));
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"pause", "resume"}));
  // One take from start() and one from the wake.
  EXPECT_EQ(sleep->takes, 2);

  // A wake that follows at once: the requests keep their order, and the delay ends held.
  Q_EMIT sleep->aboutToSleep();
  Q_EMIT sleep->wokeUp();
  settle();
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"pause", "resume", "pause", "resume"}));
  EXPECT_TRUE(sleep->held);
}

// Made without the fixture, whose constructor starts the model.
TEST(AppModel, BuildsNothingBeforeStart) {
  int made = 0;
  AppModel::Parts parts;
  parts.makeEngine = [&] {
    ++made;
    return std::make_unique<FakeEngine>();
  };
  AppModel model(std::move(parts));
  model.refreshPublicIP(true);
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(model.started());
}

}  // namespace
}  // namespace pulsebay::app

namespace pulsebay::app {
namespace {

// The model over real controllers whose ways into the system are fakes.
class AppModelWithControllersTest : public ::testing::Test {
 protected:
  AppModelWithControllersTest() : model(fakes.parts()) { model.start(); }

  // Returns when the model holds the snapshot. What the controllers do with it may come later, so
  // tests wait for those effects themselves.
  void show(EngineSnapshot snapshot) {
    fakes.engine->publish(snapshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot() == snapshot; }, 2000));
  }

  // Declared before the model because the model is built from its parts, and so destroyed after
  // it.
  test::FakeAppParts fakes;
  AppModel model;
};

TEST_F(AppModelWithControllersTest, ReadsTheHelpersRegistrationWithEachSnapshotWhileApprovalIsPending) {
  fakes.helper->current = HelperRegistration::requiresApproval;
  // Makes the controller see the pending approval before the first snapshot arrives.
  model.dns()->refresh();
  show(snapshotOn("eth0", "02:00:00:00:00:0a"));
  EXPECT_TRUE(model.dns()->helperState().isRequiringApproval());

  // The administrator approves elsewhere: the next snapshot finds it.
  fakes.helper->current = HelperRegistration::enabled;
  auto next = snapshotOn("eth0", "02:00:00:00:00:0a");
  next.verdict.headline = "next round";
  show(next);
  EXPECT_TRUE(model.dns()->helperState().isReady());
}

TEST_F(AppModelWithControllersTest, TheDiagnosticsAreAbsentBeforeASnapshotAndCarryTheVersion) {
  EXPECT_EQ(model.diagnosticsText(), std::nullopt);
  show(snapshotOn("eth0", "02:00:00:00:00:0a"));
  const auto text = model.diagnosticsText();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Pulsebay " PULSEBAY_VERSION), std::string::npos);
}

// Each snapshot drives the controllers: the open panel's traffic sample, the notifier's policy and
// the DNS server's encryption check. A switch of DNS servers probes again at once.
TEST_F(AppModelWithControllersTest, ASnapshotTicksTheTrafficMonitorWhileThePanelIsOpen) {
  // The panel has to be open before the snapshot comes, as it is the snapshot that sets off the
  // sample.
  model.traffic()->setOpen(true);
  show(snapshotOn("eth0", "02:00:00:00:00:0a"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fakes.tools.calls.empty(); }, 2000));
  EXPECT_EQ(fakes.tools.calls[0].executable, "/nonexistent/pulsebay-nettop");
}

TEST_F(AppModelWithControllersTest, ASnapshotReachesTheNotifiersPolicy) {
  auto slow = snapshotOn("eth0", "02:00:00:00:00:0a");
  // A degraded verdict sets orangeSince, and the healthy one below clears it again.
  slow.verdict = Verdict{"DNS is slow: 180 ms, usually 12 ms.", std::nullopt, HopID::dns, HopStatus::degraded};
  show(slow);
  EXPECT_TRUE(model.notifier()->policy().orangeSince.has_value());
  auto good = snapshotOn("eth0", "02:00:00:00:00:0a");
  good.verdict = Verdict{"All good.", std::nullopt, std::nullopt, HopStatus::healthy};
  show(good);
  EXPECT_FALSE(model.notifier()->policy().orangeSince.has_value());
}

TEST_F(AppModelWithControllersTest, ASnapshotStartsTheEncryptionCheckOfItsFirstDNSServer) {
  auto snapshot = snapshotOn("eth0", "02:00:00:00:00:0a");
  // Two servers are listed, but the check is expected for the first alone.
  snapshot.network.dnsServers = {"198.51.100.53", "198.51.100.54"};
  show(snapshot);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fakes.encryptionChecks.empty(); }, 2000));
  EXPECT_EQ(fakes.encryptionChecks, std::vector<std::string>{"198.51.100.53"});
}

TEST_F(AppModelWithControllersTest, ADNSSwitchProbesAgainAtOnce) {
  show(snapshotOn("eth0", "02:00:00:00:00:0a"));
  // Read after the snapshot was shown, so that earlier probes don't count as the switch's.
  const int before = fakes.engine->probes;
  EXPECT_EQ(testing::runOnMain(model.dns()->select(DNSSelection::provider(DNSProviderID::quad9))), std::nullopt);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fakes.engine->probes > before; }, 2000));
}

TEST_F(AppModelWithControllersTest, ASpeedTestTellsTheEngineWhileItRuns) {
  // The tool yields no output, and the engine must still be told that the test is over.
  fakes.tools.output = std::nullopt;
  model.speedTest()->run();
  EXPECT_TRUE(QTest::qWaitFor([&] { return fakes.engine->calls().size() >= 2; }, 2000));
  EXPECT_EQ(fakes.engine->calls(), (std::vector<std::string>{"speedTest on", "speedTest off"}));
}

}  // namespace
}  // namespace pulsebay::app
