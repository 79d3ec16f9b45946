/*
 * Checks how pairs of byte counter readings become rates and how rates become text: differences
 * are divided by the seconds between readings, then matched, ranked and cut to a limit for
 * processes and connections. Interface counters get an allowance for 32-bit wrap that plain rates
 * lack. The cases are tables of fixed readings with no shared fixture, and the locale case is the
 * one that changes process-wide state and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "tools/traffic_rates.hpp"

namespace pulsebay {
namespace {

using TrafficRates::Counts;

// A counter that fell is taken to have wrapped once, so 2^32 is added: 200 + 4,294,967,296 -
// 4,294,967,000 is 496 bytes, or 248 per second over 2 s. If the difference is still negative
// after that, the rate is zero.
TEST(TrafficRates, InterfaceCountersWrapAt32Bits) {
  struct Case {
    const char* what;
    Counts previous;
    Counts current;
    double seconds;
    Rate rate;
  } cases[] = {
      {"plain", {1000, 500}, {3000, 700}, 2, {1000, 100}},
      {"wrap", {4'294'967'000, 10}, {200, 10}, 2, {248, 0}},
      {"wrap from the top", {4'294'967'295, 0}, {0, 0}, 1, {1, 0}},
      {"fell by more than a wrap", {5'000'000'000, 0}, {1, 0}, 1, {0, 0}},
      {"zero seconds", {0, 0}, {100, 100}, 0, Rate::zero},
      {"negative seconds", {0, 0}, {100, 100}, -1, Rate::zero},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrafficRates::interfaceRate(c.previous, c.current, c.seconds), c.rate) << c.what;
  }
}

TEST(TrafficRates, CountersThatGoDownGiveZero) {
  EXPECT_EQ(TrafficRates::rate({100, 100}, {300, 50}, 2), (Rate{100, 0}));
  // The fall that counts as a wrap for an interface gives zero here.
  EXPECT_EQ(TrafficRates::rate({4'294'967'000, 0}, {200, 0}, 2), (Rate{0, 0}));
  EXPECT_EQ(TrafficRates::rate({0, 0}, {100, 100}, 0), Rate::zero);
  EXPECT_EQ((Rate{1.5, 2}).total(), 3.5);
}

TEST(TrafficRates, ProcessesOrderedByTotalThenPid) {
  const std::vector<ProcessBytes> previous{
      {"a", 5, 100, 100}, {"b", 3, 100, 100}, {"c", 9, 100, 100}, {"d", 4, 500, 500},
      {"e", 7, 0, 0},     {"e-again", 7, 50, 50},  // the first entry of a pid counts
  };
  const std::vector<ProcessBytes> current{
      {"a", 5, 300, 100},      // 100/s in
      {"b", 3, 200, 200},      // 50 + 50: same total as a, pid 3 first
      {"c", 9, 100, 100},      // idle: left out
      {"d", 4, 400, 700},      // in went down: 0 in, 100/s out
      {"e", 7, 20, 20},        // against the first entry: 10 + 10
      {"new", 11, 9000, 9000}, // not in the previous reading
  };
  // The third argument limits the list, the fourth is the seconds. Pids 3, 4 and 5 all total 100,
  // so pid decides their order; pid 7 totals 20 and comes last.
  const auto rates = TrafficRates::processRates(previous, current, 10, 2);
  std::vector<std::pair<std::int32_t, Rate>> got;
  for (const auto& [process, rate] : rates) got.emplace_back(process.pid, rate);
  const std::vector<std::pair<std::int32_t, Rate>> expected{
      {3, {50, 50}}, {4, {0, 100}}, {5, {100, 0}}, {7, {10, 10}}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(TrafficRates::processRates(previous, current, 2, 2).size(), 2u);
  EXPECT_TRUE(TrafficRates::processRates(previous, current, 0, 2).empty());
  EXPECT_TRUE(TrafficRates::processRates(previous, current, 3, 0).empty());
}

TEST(TrafficRates, ConnectionsKeepInputOrderOnEqualTotals) {
  const std::vector<ConnectionBytes> previous{
      {"tcp4", "198.51.100.1", 443, 0, 0},
      {"tcp4", "198.51.100.2", 443, 0, 0},
      {"tcp4", "198.51.100.3", 443, 0, 0},
      {"tcp6", "198.51.100.3", 443, 0, 0},
  };
  const std::vector<ConnectionBytes> current{
      {"tcp4", "198.51.100.2", 443, 10, 0},
      {"tcp4", "198.51.100.1", 443, 0, 10},
      {"tcp4", "198.51.100.3", 443, 40, 0},
      {"tcp4", "198.51.100.3", 8443, 90, 0},  // another port is another connection
      {"tcp6", "198.51.100.3", 443, 0, 0},
  };
  // Port 8443 would lead with 90, but it has no earlier reading and is left out, as is the idle
  // tcp6 entry. The two totals of 10 keep the order of the current reading, which is the reverse
  // of the previous one.
  const auto rates = TrafficRates::connectionRates(previous, current, 5, 1);
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[0].first.remoteHost, "198.51.100.3");
  EXPECT_EQ(rates[1].first.remoteHost, "198.51.100.2");
  EXPECT_EQ(rates[2].first.remoteHost, "198.51.100.1");
  EXPECT_EQ(TrafficRates::connectionRates(previous, current, 1, 1).size(), 1u);
}

// Below 10 one decimal is kept and a zero decimal dropped, so 9.96 becomes 10. Whole numbers round
// halves to even: 12.5 gives 12, 13.5 gives 14. The unit is chosen before rounding, hence 1000
// KB/s, and GB is the largest.
TEST(TrafficRates, RateTexts) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0 KB/s"},          {-5, "0 KB/s"},          {512, "0.5 KB/s"},     {1'500, "1.5 KB/s"},
      {9'960, "10 KB/s"},     {12'345, "12 KB/s"},     {12'500, "12 KB/s"},   {13'500, "14 KB/s"},
      {999'600, "1000 KB/s"}, {2'500'000, "2.5 MB/s"}, {1e9, "1 GB/s"},       {50, "0.1 KB/s"},
      {25, "0 KB/s"},         {9'999'999'999'999, "10000 GB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrafficRates::rateText(c.value), c.text) << c.value;
}

// A locale with a decimal comma (when one is installed) changes nothing.
TEST(TrafficRates, RateTextIgnoresTheLocale) {
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* found = nullptr;
  for (const char* name : candidates) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const auto previous = std::locale::global(std::locale(found));
  const auto text = TrafficRates::rateText(1'500);
  // Both the C++ and the C locale are restored before the check, or later tests in this process
  // would run with the decimal comma.
  std::locale::global(previous);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, "1.5 KB/s");
}

}  // namespace
}  // namespace pulsebay
