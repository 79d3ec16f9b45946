#pragma once
// When the encrypted-DNS check may run for a key (network and DNS server): once per key when it
// succeeds, otherwise again after a wait that doubles from the first retry up to the longest. The
// caller owns the schedule, keeps it on one thread and gives the current date to every call.

#include <optional>
#include <string>

#include "model/date.hpp"

namespace pulsebay {

class EncryptionCheckSchedule {
 public:
  class Check;

  // `longestRetry` is raised to `firstRetry` when it is shorter.
  EncryptionCheckSchedule(Duration firstRetry, Duration longestRetry);
  // First retry after one minute, doubling up to half an hour.
  static EncryptionCheckSchedule standard();

  // Whether a check for `key` may start now; when true, the check counts as started.
  bool begin(const std::string& key, Date now);
  // Records the result of a check for `key`; false (and nothing changes) when the schedule tracks
  // another key now.
  bool finish(const std::string& key, bool confirmed, Date now);

  // `begin` wrapped in a guard that finishes the check exactly once: absent when no check may start.
  // The schedule must stay where it is (it may be reassigned) while the guard lives.
  [[nodiscard]] std::optional<Check> start(const std::string& key, Date now);

  // Back to a new schedule with the same retry spans.
  void reset();

  Duration firstRetry() const { return firstRetry_; }
  Duration longestRetry() const { return longestRetry_; }
  const std::optional<std::string>& key() const { return key_; }
  bool inFlight() const { return inFlight_; }
  bool confirmed() const { return confirmed_; }
  const std::optional<Date>& nextCheck() const { return nextCheck_; }
  Duration wait() const { return wait_; }

 private:
  Duration firstRetry_;
  Duration longestRetry_;
  std::optional<std::string> key_;
  bool inFlight_ = false;
  bool confirmed_ = false;
  std::optional<Date> nextCheck_;
  Duration wait_;
};

// A started check. `finish` records its result once; a check dropped unfinished (cancelled, or left
// by an exception) counts as failed at the time it began, so its key is never left in flight.
class EncryptionCheckSchedule::Check {
 public:
  Check(Check&& other) noexcept;
  Check& operator=(Check&&) = delete;
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;
  ~Check();

  const std::string& key() const { return key_; }
  // The schedule's `finish` for this check's key; false when already finished or the key changed.
  bool finish(bool confirmed, Date now);

 private:
  friend class EncryptionCheckSchedule;
  Check(EncryptionCheckSchedule& schedule, std::string key, Date began);
  EncryptionCheckSchedule* schedule_;
  std::string key_;
  Date began_;
};

}  // namespace pulsebay
