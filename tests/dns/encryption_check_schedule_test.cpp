/*
 * Checks a schedule that allows one encryption check at a time for its current key, spaces out
 * retries after failures and stops once the key is confirmed. Callers either pair begin with
 * finish or hold the guard returned by start, which reports a failure if it is dropped without a
 * result. Times are passed in as arguments, so the tests step through hours without sleeping.
 */
#include <gtest/gtest.h>

#include "dns/encryption_check_schedule.hpp"

namespace pulsebay {
namespace {

using std::chrono::seconds;

// A fixed instant, so results don't depend on the clock.
const Date t0 = Date{} + std::chrono::hours(24 * 365 * 56);

TEST(EncryptionCheckSchedule, StandardValues) {
  const auto s = EncryptionCheckSchedule::standard();
  EXPECT_EQ(s.firstRetry(), seconds(60));
  EXPECT_EQ(s.longestRetry(), seconds(1800));
  EXPECT_EQ(s.wait(), seconds(60));
  EXPECT_FALSE(s.key().has_value());
  EXPECT_FALSE(s.inFlight());
  EXPECT_FALSE(s.confirmed());
  EXPECT_FALSE(s.nextCheck().has_value());
}

TEST(EncryptionCheckSchedule, OneCheckAtATimeAndNoneAfterSuccess) {
  auto s = EncryptionCheckSchedule::standard();
  EXPECT_TRUE(s.begin("A", t0));
  EXPECT_FALSE(s.begin("A", t0));
  // A result for a key other than the current one is refused and leaves A's check in flight.
  EXPECT_FALSE(s.finish("B", true, t0));
  EXPECT_TRUE(s.inFlight());
  EXPECT_TRUE(s.finish("A", true, t0));
  // A confirmed key never comes due again, even after 1000 hours, while a new key starts
  // unconfirmed.
  EXPECT_FALSE(s.begin("A", t0 + std::chrono::hours(1000)));
  EXPECT_TRUE(s.begin("B", t0));
  EXPECT_FALSE(s.confirmed());
}

TEST(EncryptionCheckSchedule, FailuresBackOffDoublingToTheLongestWait) {
  auto s = EncryptionCheckSchedule::standard();
  Date now = t0;
  ASSERT_TRUE(s.begin("A", now));
  // Each failure doubles the wait up to the limit: 960 would become 1920 and is cut to 1800.
  const int waits[] = {60, 120, 240, 480, 960, 1800, 1800, 1800};
  for (int wait : waits) {
    ASSERT_TRUE(s.finish("A", false, now));
    // The wait runs from the finish time and its end is inclusive: one nanosecond early is
    // refused, the exact moment is accepted.
    EXPECT_FALSE(s.begin("A", now + seconds(wait) - std::chrono::nanoseconds(1))) << wait;
    now += seconds(wait);
    EXPECT_TRUE(s.begin("A", now)) << wait;
  }
}

TEST(EncryptionCheckSchedule, LongestRaisedToFirstAndKeySwitchStartsOver) {
  // A longest wait below the first is raised to it, so doubling 100 still gives 100.
  EncryptionCheckSchedule s(seconds(100), seconds(10));
  EXPECT_EQ(s.longestRetry(), seconds(100));
  ASSERT_TRUE(s.begin("A", t0));
  ASSERT_TRUE(s.finish("A", false, t0));
  ASSERT_TRUE(s.begin("A", t0 + seconds(100)));
  ASSERT_TRUE(s.finish("A", false, t0 + seconds(100)));
  EXPECT_EQ(s.wait(), seconds(100));

  auto standard = EncryptionCheckSchedule::standard();
  ASSERT_TRUE(standard.begin("A", t0));
  ASSERT_TRUE(standard.finish("A", false, t0));
  ASSERT_TRUE(standard.begin("A", t0 + seconds(60)));
  ASSERT_TRUE(standard.finish("A", false, t0 + seconds(60)));
  // wait() is the delay for the next failure: the two so far used 60 and 120, leaving 240.
  EXPECT_EQ(standard.wait(), seconds(240));
  // A new key ignores the old one's pending retry and even its running check.
  ASSERT_TRUE(standard.begin("B", t0));
  ASSERT_TRUE(standard.begin("A", t0));  // back to A: a new start, first wait again
  EXPECT_EQ(standard.wait(), seconds(60));
  EXPECT_FALSE(standard.nextCheck().has_value());
}

TEST(EncryptionCheckSchedule, ResetKeepsTheSpans) {
  EncryptionCheckSchedule s(seconds(5), seconds(20));
  ASSERT_TRUE(s.begin("A", t0));
  ASSERT_TRUE(s.finish("A", false, t0));
  s.reset();
  EXPECT_FALSE(s.key().has_value());
  EXPECT_EQ(s.wait(), seconds(5));
  EXPECT_EQ(s.longestRetry(), seconds(20));
  // The reset forgot A, so its late result has nothing to finish.
  EXPECT_FALSE(s.finish("A", true, t0));
  EXPECT_TRUE(s.begin("A", t0));
}

TEST(EncryptionCheckGuard, FinishesOnceAndCountsADroppedCheckAsFailed) {
  auto s = EncryptionCheckSchedule::standard();
  {
    auto check = s.start("A", t0);
    ASSERT_TRUE(check.has_value());
    EXPECT_FALSE(s.start("A", t0).has_value());
    // Dropped without a result: the key is not left in flight.
  }
  EXPECT_FALSE(s.inFlight());
  // Dropping the guard supplies no finish time, so the 60 seconds count from the start time.
  EXPECT_EQ(s.nextCheck(), t0 + seconds(60));

  auto check = s.start("A", t0 + seconds(60));
  ASSERT_TRUE(check.has_value());
  auto moved = std::move(*check);
  check.reset();  // the moved-from guard finishes nothing
  EXPECT_TRUE(s.inFlight());
  EXPECT_TRUE(moved.finish(true, t0 + seconds(61)));
  // The guard has already reported success, so a second, contrary result is refused and the key
  // stays confirmed.
  EXPECT_FALSE(moved.finish(false, t0 + seconds(62)));
  EXPECT_TRUE(s.confirmed());
}

TEST(EncryptionCheckGuard, ResultForAnOlderKeyIsRefusedEvenAfterReassignment) {
  auto s = EncryptionCheckSchedule::standard();
  auto check = s.start("A", t0);
  ASSERT_TRUE(check.has_value());
  s = EncryptionCheckSchedule(s.firstRetry(), s.longestRetry());
  ASSERT_TRUE(s.begin("B", t0));
  // The schedule now has B in flight, so the guard's result for A must neither confirm B nor end
  // its check.
  EXPECT_FALSE(check->finish(true, t0));
  EXPECT_TRUE(s.inFlight());
  EXPECT_FALSE(s.confirmed());
}

TEST(EncryptionCheckGuard, ExceptionWhileCheckingStillFinishes) {
  auto s = EncryptionCheckSchedule::standard();
  try {
    auto check = s.start("A", t0);
    // Unwinding destroys the guard, which records a failure; A is therefore free again and due at
    // t0 + 60 seconds.
    throw std::runtime_error("resolver went away");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(s.inFlight());
  EXPECT_TRUE(s.begin("A", t0 + seconds(60)));
}

}  // namespace
}  // namespace pulsebay
