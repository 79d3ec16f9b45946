/*
 * Checks that the updater offers no update checks of its own, whichever start flag it gets, and
 * that its off-reason signal fires only on a real change.
 */
#include "controllers/updater.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

TEST(Updater, SaysUpdatesComeFromTheSystemAndNeverAnnouncesOne) {
  for (const bool start : {true, false}) {
    Updater updater(start);
    EXPECT_FALSE(updater.canCheck());
    EXPECT_FALSE(updater.automaticallyChecks());
    EXPECT_EQ(updater.available(), std::nullopt);
    EXPECT_FALSE(updater.hasController());
    EXPECT_EQ(updater.offReason(), "Updates come with your system's software updates.");
  }
}

TEST(Updater, OffReasonNotifiesOnlyWhenItChanges) {
  Updater updater(true);
  QSignalSpy changed(&updater, &Updater::offReasonChanged);
  // The updater already holds this text, so setting it again must emit nothing.
  updater.setOffReason(std::string(Updater::systemUpdatesReason));
  EXPECT_EQ(changed.count(), 0);
  updater.setOffReason(std::nullopt);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(updater.offReason(), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::app
