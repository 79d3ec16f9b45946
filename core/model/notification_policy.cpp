/*
 * Turns a run of verdicts into few messages. Each call first updates the degraded timer, then
 * applies the gates, and only then compares the severity with the problem already announced. A
 * gated call leaves `announced` alone, so a change that comes too early is sent by a later call if
 * it still holds.
 */
#include "model/notification_policy.hpp"

#include <string_view>

#include "model/health_policy.hpp"

namespace pulsebay {

namespace {

// "All good." becomes "All good again."; any other headline is put after "All good again. ".
std::string recoveryText(const std::string& headline) {
  constexpr std::string_view allGood = "All good";
  if (headline.starts_with(allGood)) return "All good again" + headline.substr(allGood.size());
  return "All good again. " + headline;
}

}  // namespace

NotificationPolicy::NotificationPolicy(const HealthPolicy& policy)
    : orangeAfter(policy.notifyOrangeAfter), minGap(policy.notifyMinGap) {}

std::optional<std::string> NotificationPolicy::notification(const Verdict& verdict, const HopHealths&,
                                                            bool speedTestRunning, Date now) {
  // Runs before the gates, so time spent degraded counts even while notifications are off or the
  // gap lasts.
  if (verdict.severity == HopStatus::degraded && !speedTestRunning) {
    if (!orangeSince) orangeSince = now;
  } else {
    orangeSince.reset();
  }
  if (!enabled || speedTestRunning) return std::nullopt;
  if (lastSent && now - *lastSent < secondsSpan(minGap)) return std::nullopt;

  std::optional<std::string> text;
  switch (verdict.severity) {
    case HopStatus::degraded:
      // `orangeSince` holds a value here, since a degraded verdict during a speed test has already
      // returned. An announced outage that eases to degraded adds no message.
      if (!announced && now - *orangeSince >= secondsSpan(orangeAfter)) {
        text = verdict.headline;
        announced = HopStatus::degraded;
      }
      break;
    case HopStatus::down:
      // Also passes after a degraded notice, so a worsening problem gets its own message.
      if (announced != HopStatus::down) {
        text = verdict.headline;
        announced = HopStatus::down;
      }
      break;
    case HopStatus::unknown:
      break;
    case HopStatus::healthy:
      if (announced) {
        text = recoveryText(verdict.headline);
        announced.reset();
      }
      break;
  }
  if (text) lastSent = now;
  return text;
}

}  // namespace pulsebay
