/*
 * Plays timed sequences of verdicts through NotificationPolicy and checks which ones produce a
 * text. Times are offsets from a fixed start, so nothing depends on the real clock. The policy
 * carries its state from one call to the next: when the degraded spell began, what was announced
 * and when the last text went out. The steps of a sequence therefore have to run in time order on
 * the same policy object.
 */
#include <gtest/gtest.h>

#include "model/health_policy.hpp"
#include "model/notification_policy.hpp"

namespace pulsebay {
namespace {

using S = HopStatus;
// Fifty years of 365 days after the clock's epoch, a fixed instant that keeps runs repeatable.
const Date start = Date{} + std::chrono::hours(24 * 365 * 50);

// The cast drops anything below a millisecond, so a time such as 299.9 s stays short of the 300 s
// gap and is not rounded up to it.
Date at(double seconds) { return start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000)); }

// One snapshot handed to the policy and the text it should give (nullptr: none).
struct Step {
  double seconds;
  HopStatus severity;
  const char* headline;
  const char* expected;
  bool speedTest = false;
};

// Takes the policy by reference, so its state survives the call and a test can inspect it or play
// more steps afterwards.
void play(NotificationPolicy& policy, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    const Verdict verdict{step.headline, std::nullopt, std::nullopt, step.severity};
    const auto text = policy.notification(verdict, {}, step.speedTest, at(step.seconds));
    // The pointer is tested first because a std::string can't be built from nullptr; for such a
    // step the policy must return no text at all.
    if (step.expected) {
      EXPECT_EQ(text, std::optional<std::string>(step.expected)) << "at " << step.seconds << " s";
    } else {
      EXPECT_EQ(text, std::nullopt) << "at " << step.seconds << " s";
    }
  }
}

// A new policy starts disabled, so without this switch the stories would get no texts.
NotificationPolicy enabledPolicy() {
  NotificationPolicy policy(HealthPolicy::standard());
  policy.enabled = true;
  return policy;
}

TEST(NotificationPolicy, StartsFromThePolicy) {
  // 12 and 34 differ from the standard 90 and 300, which shows that the values are taken from the
  // given health policy.
  HealthPolicy health;
  health.notifyOrangeAfter = 12;
  health.notifyMinGap = 34;
  const NotificationPolicy policy(health);
  EXPECT_FALSE(policy.enabled);
  EXPECT_EQ(policy.orangeAfter, 12);
  EXPECT_EQ(policy.minGap, 34);
  EXPECT_FALSE(policy.orangeSince || policy.announced || policy.lastSent);
  EXPECT_EQ(NotificationPolicy(HealthPolicy::standard()).orangeAfter, 90);
  EXPECT_EQ(NotificationPolicy(HealthPolicy::standard()).minGap, 300);
}

// The stories sit on the edges of the two limits. With a degraded notice at 90 s, a down verdict
// at 100 s is held back and goes out at 390 s, when 390 - 90 = 300. In the speed test story the
// clock restarts at 80 s, so 169 s (89 s in) is quiet and 170 s (90 s in) notifies.
TEST(NotificationPolicy, Stories) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } stories[] = {
      {"degraded for 89 seconds, then healthy: nothing",
       {{0, S::degraded, "Router is slow: 80 ms.", nullptr},
        {89, S::degraded, "Router is slow: 80 ms.", nullptr},
        {91, S::healthy, "All good.", nullptr}}},
      {"degraded for exactly 90 seconds is notified once",
       {{0, S::degraded, "DNS is slow: 90 ms.", nullptr},
        {90, S::degraded, "DNS is slow: 90 ms.", "DNS is slow: 90 ms."},
        {500, S::degraded, "DNS is slow: 95 ms.", nullptr}}},
      {"down at once; the recovery waits for the gap and uses the current headline",
       {{0, S::down, "Router is not responding.", "Router is not responding."},
        {60, S::healthy, "All good.", nullptr},
        {299.9, S::healthy, "All good.", nullptr},
        {300, S::healthy, "All good: 12 ms to the internet.", "All good again: 12 ms to the internet."},
        {302, S::healthy, "All good.", nullptr}}},
      {"degraded notified, then down, then one recovery",
       {{0, S::degraded, "Internet is losing packets: 20% lost.", nullptr},
        {90, S::degraded, "Internet is losing packets: 20% lost.", "Internet is losing packets: 20% lost."},
        {690, S::down, "Internet is not responding.", "Internet is not responding."},
        {700, S::down, "Internet is not responding.", nullptr},
        {1000, S::healthy, "All good.", "All good again."},
        {1400, S::healthy, "All good.", nullptr}}},
      {"down within the gap after a degraded notice is sent once the gap has passed",
       {{0, S::degraded, "Router is slow: 80 ms.", nullptr},
        {90, S::degraded, "Router is slow: 80 ms.", "Router is slow: 80 ms."},
        {100, S::down, "Router is not responding.", nullptr},
        {390, S::down, "Router is not responding.", "Router is not responding."}}},
      {"a recovery from something other than all good keeps the headline",
       {{0, S::down, "DNS is not responding.", "DNS is not responding."},
        {400, S::healthy, "Speed test running: latency under load is expected", nullptr, true},
        {402, S::healthy, "Odd headline", "All good again. Odd headline"}}},
      {"unknown neither notifies nor forgets the problem",
       {{0, S::down, "Router is not responding.", "Router is not responding."},
        {400, S::unknown, "Checking your connection\u2026", nullptr},
        {402, S::down, "Router is not responding.", nullptr},
        {404, S::healthy, "All good.", "All good again."}}},
      {"a speed test restarts the degraded clock",
       {{0, S::degraded, "Router is slow: 80 ms.", nullptr},
        {60, S::degraded, "Speed test running: latency under load is expected", nullptr, true},
        {80, S::degraded, "Router is slow: 80 ms.", nullptr},
        {169, S::degraded, "Router is slow: 80 ms.", nullptr},
        {170, S::degraded, "Router is slow: 80 ms.", "Router is slow: 80 ms."}}},
      {"nothing during a speed test, even a down verdict",
       {{0, S::down, "Router is not responding.", nullptr, true},
        {2, S::down, "Router is not responding.", "Router is not responding."}}},
      {"healthy without an earlier problem says nothing",
       {{0, S::healthy, "All good.", nullptr}, {1000, S::healthy, "All good.", nullptr}}},
  };
  for (const auto& story : stories) {
    SCOPED_TRACE(story.what);
    // A fresh policy for each story, since an announcement left over from the previous one would
    // suppress or add texts.
    auto policy = enabledPolicy();
    play(policy, story.steps);
  }
}

// While disabled, the policy sends nothing and records no announcement, but it still tracks
// degraded time. The down verdict at 210 s ends the first spell, so the clock starts again at 220
// s.
TEST(NotificationPolicy, DisabledKeepsTheDegradedClockOnly) {
  NotificationPolicy policy(HealthPolicy::standard());
  play(policy, {{0, S::degraded, "Router is slow: 80 ms.", nullptr},
                {200, S::degraded, "Router is slow: 80 ms.", nullptr},
                {210, S::down, "Router is not responding.", nullptr},
                {220, S::degraded, "Router is slow: 80 ms.", nullptr},
                {400, S::degraded, "Router is slow: 80 ms.", nullptr}});
  EXPECT_EQ(policy.orangeSince, at(220));
  EXPECT_FALSE(policy.announced);
  EXPECT_FALSE(policy.lastSent);

  policy.enabled = true;
  // Already 402 - 220 = 182 s degraded, more than the 90 s needed, and no earlier text imposes a
  // gap, so the first step after enabling notifies.
  play(policy, {{402, S::degraded, "Router is slow: 80 ms.", "Router is slow: 80 ms."}});
  EXPECT_EQ(policy.announced, S::degraded);
  EXPECT_EQ(policy.lastSent, at(402));
  EXPECT_EQ(policy.orangeSince, at(220));
}

}  // namespace
}  // namespace pulsebay
