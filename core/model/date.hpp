#pragma once
// Wall-clock dates are system_clock time points (integer nanoseconds); spans given in seconds by the
// policy are turned into durations once, here.

#include <chrono>
#include <cmath>

namespace pulsebay {

using Date = std::chrono::system_clock::time_point;
using Duration = Date::duration;

// A span in (possibly fractional) seconds as a date duration; NaN and negative spans are zero,
// spans beyond a century are a century (no policy window comes near it).
inline Duration secondsSpan(double seconds) {
  constexpr double century = 100.0 * 365 * 24 * 3600;
  if (!(seconds > 0)) return Duration::zero();
  if (seconds > century) seconds = century;
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

inline double secondsBetween(Date from, Date to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace pulsebay
