#pragma once

#include <optional>
#include <string>

#include "model/date.hpp"
#include "model/hop_healths.hpp"
#include "model/hop_status.hpp"
#include "model/verdict.hpp"

namespace pulsebay {

struct HealthPolicy;

// Decides, once per engine snapshot, whether the verdict becomes a desktop notification: a lasting
// degraded verdict, a connection that goes down, and the recovery after either; never during a
// speed test and never sooner than `minGap` after the previous one. Its owner keeps it between calls
// and calls it from one thread, in snapshot order.
struct NotificationPolicy {
  bool enabled = false;                 // the user wants notifications
  double orangeAfter = 90;              // seconds a degraded verdict must last before it is notified
  double minGap = 300;                  // least seconds between two notifications
  std::optional<Date> orangeSince;      // since when the verdict has been degraded (outside speed tests)
  std::optional<HopStatus> announced;   // the problem last notified; absent once the recovery went out
  std::optional<Date> lastSent;         // time of the last notification

  explicit NotificationPolicy(const HealthPolicy& policy);

  // The text to post for this snapshot, or absent. `hops` is not consulted.
  std::optional<std::string> notification(const Verdict& verdict, const HopHealths& hops,
                                          bool speedTestRunning, Date now);

  bool operator==(const NotificationPolicy&) const = default;
};

}  // namespace pulsebay
