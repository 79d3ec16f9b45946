/*
 * Converts between instants and wall-clock time and writes or reads log timestamps. A wall time is
 * held as a Date shifted by the zone's offset, so plain UTC calendar arithmetic yields local
 * fields. Formatting shifts first and then splits into day and clock; parsing builds the wall time
 * from its fields and shifts back last.
 */
#include "trace/time_zone.hpp"

#include <charconv>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace pulsebay {

namespace {

using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::seconds;

// A date as whole seconds since the epoch and the part of a second after them.
struct Split {
  std::time_t whole;
  Duration fraction;
};

// Floors, so the fraction is never negative: 0.25 s before the epoch becomes whole -1 and fraction
// 0.75 s.
Split split(Date date) {
  const auto s = floor<seconds>(date);
  return {static_cast<std::time_t>(s.time_since_epoch().count()), date - s};
}

// Whole decimal digits of `text` as a number; absent unless every character is a digit.
std::optional<int> digits(std::string_view text) {
  int value = 0;
  // from_chars alone would accept a leading minus, so "-5" has to be refused here; empty text
  // passes the loop and fails in from_chars.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

TimeZone TimeZone::current() { return TimeZone(true, std::chrono::minutes(0)); }
TimeZone TimeZone::utc() { return TimeZone(false, std::chrono::minutes(0)); }
TimeZone TimeZone::fixed(std::chrono::minutes offset) { return TimeZone(false, offset); }

// With a fixed offset of 120 minutes, 12:00 UTC becomes a Date that reads 14:00. The result is for
// taking fields from, not for comparing with real instants.
Date TimeZone::toWall(Date date) const {
  if (!system_) return date + duration_cast<Duration>(offset_);
  const Split parts = split(date);
  std::tm local{};
  // If the system can't convert the time, it stays unshifted and so reads as UTC.
  if (localtime_r(&parts.whole, &local) == nullptr) return date;
  return date + duration_cast<Duration>(seconds(local.tm_gmtoff));
}

Date TimeZone::fromWall(Date wall) const {
  if (!system_) return wall - duration_cast<Duration>(offset_);
  const Split parts = split(wall);
  std::tm fields{};
  // Used only to break the wall time into fields; no zone is applied until mktime reads those
  // fields as local time.
  if (gmtime_r(&parts.whole, &fields) == nullptr) return wall;
  // gmtime_r leaves this at 0, which would tell mktime that standard time applies; a negative
  // value makes it work out daylight saving from the zone's rules.
  fields.tm_isdst = -1;
  const std::time_t whole = std::mktime(&fields);
  // The tm fields hold whole seconds only, so the fraction is put back here.
  return Date(duration_cast<Duration>(seconds(whole))) + parts.fraction;
}

std::string clockText(Date date, const TimeZone& zone) {
  const Date wall = zone.toWall(date);
  // Flooring to the day keeps the time of day from 0 up to 24 hours for dates before 1970 as well.
  const auto day = floor<std::chrono::days>(wall);
  const std::chrono::hh_mm_ss<seconds> clock(floor<seconds>(wall - day));
  return fmt::format("{:02}:{:02}:{:02}", clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count());
}

std::string logTimestampText(Date date, const TimeZone& zone) {
  const Date wall = zone.toWall(date);
  const auto day = floor<std::chrono::days>(wall);
  const std::chrono::year_month_day calendar(day);
  const int year = int(calendar.year());
  // Cut, not rounded: 59.9996 s prints as 59.999 and can't carry into the next minute.
  const auto sinceMidnight = floor<std::chrono::milliseconds>(wall - day);
  const std::chrono::hh_mm_ss<std::chrono::milliseconds> clock(sinceMidnight);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", year, unsigned(calendar.month()),
                     unsigned(calendar.day()), clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count(), clock.subseconds().count());
}

std::optional<Date> parseLogTimestamp(std::string_view text, const TimeZone& zone) {
  // The length is tested first, so the fixed positions read here and below all exist.
  if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.') {
    return std::nullopt;
  }
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  const auto hour = digits(text.substr(11, 2));
  const auto minute = digits(text.substr(14, 2));
  const auto second = digits(text.substr(17, 2));
  const auto millis = digits(text.substr(20, 3));
  if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
  const std::chrono::year_month_day calendar{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                             std::chrono::day(unsigned(*day))};
  // The calendar check refuses days such as 2023-02-29; a leap second written as 60 is refused
  // too.
  if (!calendar.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::chrono::sys_seconds whole = std::chrono::sys_days(calendar) + std::chrono::hours(*hour) +
                                         std::chrono::minutes(*minute) + seconds(*second);
  // Dates are counted in nanoseconds, which reach only from 1677 to 2262; keep a day clear of both ends.
  const auto least = std::chrono::ceil<seconds>(Date::min()) + std::chrono::days(1);
  const auto most = floor<seconds>(Date::max()) - std::chrono::days(1);
  // Compared in whole seconds, before the cast to nanoseconds below, which a year such as 9999
  // would overflow.
  if (whole.time_since_epoch() < least.time_since_epoch() || whole.time_since_epoch() > most.time_since_epoch()) {
    return std::nullopt;
  }
  return zone.fromWall(Date(duration_cast<Duration>(whole.time_since_epoch())) + std::chrono::milliseconds(*millis));
}

}  // namespace pulsebay
