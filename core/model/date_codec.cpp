/*
 * Converts between Date and its UTC text. Both writers split a date through civil and differ only
 * in the fraction; parse goes the other way, checking the layout first, then digits, then calendar
 * and clock ranges, and lastly whether Date can hold the time.
 */
#include "model/date_codec.hpp"

#include <charconv>

#include <fmt/format.h>

namespace pulsebay::DateCodec {

namespace {

using namespace std::chrono;

struct Civil {
  year_month_day day;
  hh_mm_ss<milliseconds> time;
};

// Floors rather than truncates, so dates before 1970 split correctly: one nanosecond before the
// epoch becomes 1969-12-31 23:59:59.999, where truncation would give 1970-01-01 00:00.
Civil civil(Date date) {
  const auto ms = floor<milliseconds>(date);
  const auto dayStart = floor<days>(ms);
  return {year_month_day{dayStart}, hh_mm_ss<milliseconds>{ms - dayStart}};
}

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  // Every character is checked first because from_chars accepts a leading minus, so "-5" would
  // otherwise pass as a two-character number.
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, out);
  return error == std::errc() && end == text.data() + at + count;
}

}  // namespace

std::string format(Date date) {
  const auto [day, time] = civil(date);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(day.year()), unsigned(day.month()),
                     unsigned(day.day()), time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

std::string formatSeconds(Date date) {
  const auto [day, time] = civil(date);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(day.year()), unsigned(day.month()),
                     unsigned(day.day()), time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<Date> parse(std::string_view text) {
  // 0123456789012345678901234
  // 2025-03-01T12:00:05.250Z
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!readDigits(text, 0, 4, y) || !readDigits(text, 5, 2, mo) || !readDigits(text, 8, 2, d) ||
      !readDigits(text, 11, 2, h) || !readDigits(text, 14, 2, mi) || !readDigits(text, 17, 2, s) ||
      !readDigits(text, 20, 3, ms)) {
    return std::nullopt;
  }
  const year_month_day day{year{y}, month{unsigned(mo)}, std::chrono::day{unsigned(d)}};
  // Two digits can reach 99, so the clock fields need their own limits; a leap second (60) and
  // hour 24 are refused. The day check refuses dates such as 2025-02-29.
  if (!day.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // The sum stays in milliseconds, which hold any four-digit year; converting to nanoseconds
  // before the range check could overflow.
  const auto stamp = sys_days{day} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
  // A date is counted in nanoseconds: a time it can't hold (before 1677 or after 2262) is not read.
  if (stamp < ceil<milliseconds>(Date::min()) || stamp > floor<milliseconds>(Date::max())) return std::nullopt;
  return time_point_cast<Duration>(stamp);
}

}  // namespace pulsebay::DateCodec
