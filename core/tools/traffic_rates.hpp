#pragma once
// Rates in bytes per second from two successive byte-count readings, top lists, and the rate text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/nettop_parser.hpp"

namespace pulsebay {

struct Rate {
  double inPerSecond = 0;
  double outPerSecond = 0;

  static const Rate zero;
  double total() const { return inPerSecond + outPerSecond; }
  bool operator==(const Rate&) const = default;
};

inline constexpr Rate Rate::zero{0, 0};

namespace TrafficRates {

// Bytes in and out of one reading.
struct Counts {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
};

// For an interface's 32-bit counters: a counter that went down wrapped once at 2^32.
Rate interfaceRate(Counts previous, Counts current, double seconds);
// For counters that never wrap: a counter that went down gives 0 in that direction.
Rate rate(Counts previous, Counts current, double seconds);

// The busiest processes seen in both readings (matched by pid), at most `top`, busiest first.
std::vector<std::pair<ProcessBytes, Rate>> processRates(const std::vector<ProcessBytes>& previous,
                                                        const std::vector<ProcessBytes>& current,
                                                        std::size_t top, double seconds);
// The busiest connections seen in both readings (matched by protocol and remote endpoint).
std::vector<std::pair<ConnectionBytes, Rate>> connectionRates(const std::vector<ConnectionBytes>& previous,
                                                              const std::vector<ConnectionBytes>& current,
                                                              std::size_t top, double seconds);

// "1.5 KB/s", "10 KB/s", "2.5 MB/s": decimal units of bytes, never below KB.
std::string rateText(double bytesPerSecond);

}  // namespace TrafficRates

}  // namespace pulsebay
