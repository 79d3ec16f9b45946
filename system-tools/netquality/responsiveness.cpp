/*
 * Turns probe latencies into one round trip time and then into a per-minute count. rpm calls
 * roundTripMs, which runs trimmedMean on each probe list, and a missing result travels up that
 * chain as nullopt. No state is kept between calls.
 */
#include "responsiveness.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pulsebay::netquality::Responsiveness {

std::optional<double> trimmedMean(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // Integer division rounds down: 19 values drop none, 40 drop the top 2, so kept stays above
  // zero.
  const std::size_t dropped = values.size() / 20;
  const std::size_t kept = values.size() - dropped;
  return std::accumulate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kept), 0.0) /
         static_cast<double>(kept);
}

std::optional<double> roundTripMs(const ProbeTimes& times) {
  std::optional<double> fresh;
  int parts = 0;
  double sum = 0;
  for (const auto* values : {&times.tcpConnect, &times.tlsHandshake, &times.freshRequest}) {
    if (const auto mean = trimmedMean(*values)) {
      sum += *mean;
      ++parts;
    }
  }
  if (parts > 0) fresh = sum / parts;
  const auto loaded = trimmedMean(times.loadedRequest);
  // Fresh means of 20, 30 and 40 give 30; with 50 loaded, the result is 40.
  if (fresh && loaded) return (*fresh + *loaded) / 2;
  return fresh ? fresh : loaded;
}

std::optional<std::int64_t> rpm(const ProbeTimes& times) {
  const auto roundTrip = roundTripMs(times);
  if (!roundTrip || !std::isfinite(*roundTrip) || *roundTrip <= 0) return std::nullopt;
  const double perMinute = std::round(60'000.0 / *roundTrip);
  // The cap keeps the cast within int64_t range when the round trip is tiny.
  if (!std::isfinite(perMinute) || perMinute > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(perMinute);
}

std::string_view rating(std::int64_t rpm) {
  if (rpm < 300) return "Low";
  if (rpm < 1000) return "Medium";
  return "High";
}

}  // namespace pulsebay::netquality::Responsiveness
