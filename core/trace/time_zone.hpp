#pragma once
// A time zone for reading and writing wall-clock times of the offline toolkit: the system's own
// zone (with its daylight-saving rules) or a fixed offset from UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "model/date.hpp"

namespace pulsebay {

class TimeZone {
 public:
  // The zone this computer is set to (TZ, else /etc/localtime).
  static TimeZone current();
  static TimeZone utc();
  // A zone that is always `offset` east of UTC (negative: west).
  static TimeZone fixed(std::chrono::minutes offset);

  // The wall-clock reading of `date` in this zone, as a date counted from 1970-01-01 00:00 local.
  Date toWall(Date date) const;
  // The date whose wall-clock reading in this zone is `wall`; a reading that a daylight-saving
  // change skips or repeats is resolved as the system's calendar does.
  Date fromWall(Date wall) const;

  bool operator==(const TimeZone&) const = default;

 private:
  TimeZone(bool system, std::chrono::minutes offset) : system_(system), offset_(offset) {}
  bool system_ = false;
  std::chrono::minutes offset_{0};
};

// "HH:mm:ss" on a 24-hour clock, the seconds cut (not rounded).
std::string clockText(Date date, const TimeZone& zone);
// "yyyy-MM-dd HH:mm:ss.SSS", the milliseconds cut.
std::string logTimestampText(Date date, const TimeZone& zone);
// Reads exactly "yyyy-MM-dd HH:mm:ss.SSS" naming a real calendar time; absent otherwise.
std::optional<Date> parseLogTimestamp(std::string_view text, const TimeZone& zone);

}  // namespace pulsebay
