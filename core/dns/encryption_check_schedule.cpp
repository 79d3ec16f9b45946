/*
 * Decides when a check may start for the single key tracked at a time. `begin` marks a check as
 * running, and `finish` either settles the key or sets the date of the next try. `start` joins the
 * two through a guard that points back at the schedule and reports a failure from its destructor
 * if no result came.
 */
#include "dns/encryption_check_schedule.hpp"

#include <algorithm>
#include <utility>

namespace pulsebay {

EncryptionCheckSchedule::EncryptionCheckSchedule(Duration firstRetry, Duration longestRetry)
    : firstRetry_(firstRetry), longestRetry_(std::max(firstRetry, longestRetry)), wait_(firstRetry) {}

EncryptionCheckSchedule EncryptionCheckSchedule::standard() {
  static const EncryptionCheckSchedule schedule(secondsSpan(60), secondsSpan(1800));
  return schedule;
}

bool EncryptionCheckSchedule::begin(const std::string& key, Date now) {
  if (key_ && *key_ == key) {
    if (inFlight_ || confirmed_) return false;
    if (!nextCheck_ || now < *nextCheck_) return false;
    inFlight_ = true;
    return true;
  }
  // A different key drops the old one's result, date and grown wait, even while its check runs; as
  // long as the new key is tracked, `finish` for the old one returns false.
  wait_ = firstRetry_;
  longestRetry_ = std::max(firstRetry_, longestRetry_);
  confirmed_ = false;
  nextCheck_.reset();
  key_ = key;
  inFlight_ = true;
  return true;
}

bool EncryptionCheckSchedule::finish(const std::string& key, bool confirmed, Date now) {
  if (!key_ || *key_ != key) return false;
  inFlight_ = false;
  if (confirmed) {
    confirmed_ = true;
  } else {
    // The date uses the wait as it stands, which grows only afterwards. With the standard spans
    // the waits are 60, 120, 240, 480 and 960 seconds, then 1800, since 960 is past half of 1800.
    nextCheck_ = now + wait_;
    // Doubling without overflow: a wait past half the longest one becomes the longest.
    wait_ = wait_ > longestRetry_ / 2 ? longestRetry_ : std::min(longestRetry_, wait_ * 2);
  }
  return true;
}

std::optional<EncryptionCheckSchedule::Check> EncryptionCheckSchedule::start(const std::string& key, Date now) {
  if (!begin(key, now)) return std::nullopt;
  return Check(*this, key, now);
}

void EncryptionCheckSchedule::reset() {
  key_.reset();
  inFlight_ = false;
  confirmed_ = false;
  nextCheck_.reset();
  wait_ = firstRetry_;
  longestRetry_ = std::max(firstRetry_, longestRetry_);
}

EncryptionCheckSchedule::Check::Check(EncryptionCheckSchedule& schedule, std::string key, Date began)
    : schedule_(&schedule), key_(std::move(key)), began_(began) {}

EncryptionCheckSchedule::Check::Check(Check&& other) noexcept
    : schedule_(std::exchange(other.schedule_, nullptr)), key_(std::move(other.key_)), began_(other.began_) {}

EncryptionCheckSchedule::Check::~Check() {
  if (schedule_) schedule_->finish(key_, false, began_);
}

bool EncryptionCheckSchedule::Check::finish(bool confirmed, Date now) {
  if (!schedule_) return false;
  // Cleared before the call, so neither a second `finish` nor the destructor reports again.
  EncryptionCheckSchedule* schedule = std::exchange(schedule_, nullptr);
  return schedule->finish(key_, confirmed, now);
}

}  // namespace pulsebay
