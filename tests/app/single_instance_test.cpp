/*
 * Lets several SingleInstance objects compete for one name on a private session bus, all within
 * the test process. The first claim wins, a later one is told that another runs and makes the
 * winner emit activationRequested.
 */
#include "controllers/single_instance.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/private_session_bus.hpp"

namespace pulsebay::app {
namespace {

TEST(SingleInstance, ASecondStartAsksTheFirstToShowItsPanel) {
  testing::PrivateSessionBus bus;
  if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
  SingleInstance first(bus.connect());
  ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
  // The spy is in place before the second claim, so the request can't be missed.
  QSignalSpy shown(&first, &SingleInstance::activationRequested);

  SingleInstance second(bus.connect());
  EXPECT_EQ(second.claim(), SingleInstance::Claim::another);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 3000));
  // Claiming again while holding the name still counts as first.
  EXPECT_EQ(first.claim(), SingleInstance::Claim::first);
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstEnds) {
  testing::PrivateSessionBus bus;
  if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started here";
  {
    // Leaving the inner scope destroys the holder, which has to give up the name.
    SingleInstance first(bus.connect());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
  }
  SingleInstance next(bus.connect());
  EXPECT_EQ(next.claim(), SingleInstance::Claim::first);
}

TEST(SingleInstance, WithoutASessionBusEveryStartRuns) {
  // No connection was opened under this name, so it stands for a session without a bus.
  SingleInstance instance(QDBusConnection(QStringLiteral("not connected")));
  EXPECT_EQ(instance.claim(), SingleInstance::Claim::noBus);
}

}  // namespace
}  // namespace pulsebay::app
