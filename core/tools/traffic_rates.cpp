/*
 * Turns two byte-count readings, taken some seconds apart, into rates, and cuts process and
 * connection lists down to the busiest. Both lists go through one template that pairs entries by
 * key, computes each rate by the rule where a falling counter gives 0, and drops entries without
 * traffic; then they are sorted and cut. Interface counters take another rule, which allows for a
 * wrap at 2^32. Nothing is kept between calls, so the caller holds the previous reading.
 */
#include "tools/traffic_rates.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

namespace pulsebay::TrafficRates {

namespace {

constexpr std::uint64_t wrap = std::uint64_t{1} << 32;

// Bytes between two readings of a 32-bit counter. A counter that fell by more than one wrap was
// restarted, not wrapped: nothing can be said about that interval.
std::uint64_t wrappedDelta(std::uint64_t previous, std::uint64_t current) {
  if (current >= previous) return current - previous;
  if (previous - current > wrap) return 0;
  // The wrap is added before subtracting, so the unsigned result can't pass below zero: from
  // 4294967000 to 200 gives 200 + 4294967296 - 4294967000 = 496 bytes.
  return current + wrap - previous;
}

std::uint64_t plainDelta(std::uint64_t previous, std::uint64_t current) {
  return current >= previous ? current - previous : 0;
}

std::string connectionKey(const ConnectionBytes& connection) {
  return fmt::format("{} {} {}", connection.proto, connection.remoteHost, connection.remotePort);
}

// Items of `current` also found in `previous` (first entry of a key counts) with a rate over 0,
// in the order of `current`.
template <class Item, class KeyOf>
std::vector<std::pair<Item, Rate>> ratesOfBoth(const std::vector<Item>& previous,
                                               const std::vector<Item>& current, double seconds,
                                               KeyOf keyOf) {
  // The call inside decltype is never run, so an empty `previous` is fine. The map points into
  // `previous`, which must stay unchanged while the map is in use.
  std::unordered_map<decltype(keyOf(previous.front())), const Item*> earlier;
  for (const auto& item : previous) earlier.try_emplace(keyOf(item), &item);
  std::vector<std::pair<Item, Rate>> result;
  for (const auto& item : current) {
    const auto found = earlier.find(keyOf(item));
    // Without an earlier reading there is nothing to subtract, and the item's whole count must not
    // pass for this interval's traffic.
    if (found == earlier.end()) continue;
    const auto itemRate = rate({found->second->bytesIn, found->second->bytesOut},
                               {item.bytesIn, item.bytesOut}, seconds);
    if (itemRate.total() > 0) result.emplace_back(item, itemRate);
  }
  return result;
}

template <class Pair>
void keepTop(std::vector<Pair>& pairs, std::size_t top) {
  if (pairs.size() > top) pairs.resize(top);
}

}  // namespace

Rate interfaceRate(Counts previous, Counts current, double seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative spans, before
  // the division.
  if (!(seconds > 0)) return Rate::zero;
  return {static_cast<double>(wrappedDelta(previous.in, current.in)) / seconds,
          static_cast<double>(wrappedDelta(previous.out, current.out)) / seconds};
}

Rate rate(Counts previous, Counts current, double seconds) {
  if (!(seconds > 0)) return Rate::zero;
  return {static_cast<double>(plainDelta(previous.in, current.in)) / seconds,
          static_cast<double>(plainDelta(previous.out, current.out)) / seconds};
}

std::vector<std::pair<ProcessBytes, Rate>> processRates(const std::vector<ProcessBytes>& previous,
                                                        const std::vector<ProcessBytes>& current,
                                                        std::size_t top, double seconds) {
  auto pairs = ratesOfBoth(previous, current, seconds, [](const ProcessBytes& p) { return p.pid; });
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    // Equal totals fall back to the lower pid, so ties and the cut at `top` come out in a fixed
    // order.
    if (a.second.total() != b.second.total()) return a.second.total() > b.second.total();
    return a.first.pid < b.first.pid;
  });
  keepTop(pairs, top);
  return pairs;
}

std::vector<std::pair<ConnectionBytes, Rate>> connectionRates(const std::vector<ConnectionBytes>& previous,
                                                              const std::vector<ConnectionBytes>& current,
                                                              std::size_t top, double seconds) {
  auto pairs = ratesOfBoth(previous, current, seconds, connectionKey);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second.total() > b.second.total(); });
  keepTop(pairs, top);
  return pairs;
}

std::string rateText(double bytesPerSecond) {
  struct Unit {
    double threshold;
    double divisor;
    std::string_view name;
  };
  static constexpr std::array<Unit, 3> units{{{1e9, 1e9, "GB"}, {1e6, 1e6, "MB"}, {1e3, 1e3, "KB"}}};
  // Preset to KB for values below every threshold: 500 gives 0.5 KB/s. The units run from large to
  // small, so the first match is the largest that fits.
  const Unit* unit = &units.back();
  for (const auto& candidate : units) {
    if (bytesPerSecond >= candidate.threshold) {
      unit = &candidate;
      break;
    }
  }
  const double value = bytesPerSecond <= 0 ? 0.0 : bytesPerSecond / unit->divisor;

  // Like printf's "%.1f" / "%.0f": correctly rounded, exact halves to even, never a decimal comma.
  std::array<char, 400> buffer;  // room for the largest double written in full
  // One decimal below 10, none from there on: 1500 gives 1.5, 12300 gives 12. The unrounded value
  // is tested, so 9.96 is written as 10.0 and then loses its .0 below.
  const int precision = value < 10 ? 1 : 0;
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
  std::string number = error == std::errc{} ? std::string(buffer.data(), end) : std::string("0");
  if (number.size() >= 2 && number.ends_with(".0")) number.resize(number.size() - 2);
  return fmt::format("{} {}/s", number, unit->name);
}

}  // namespace pulsebay::TrafficRates
