/*
 * Checks how the text output of a speed test is read into a SpeedTestSummary and turned back into
 * short display text. fromOutput picks out the known lines and gives nothing if no usable value is
 * left; line and formatRate do the wording. The last test repeats this under a locale with a
 * decimal comma, which it has to put back before it asserts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

#include "model/speed_test_summary.hpp"
#include "model/verdict_builder.hpp"

namespace pulsebay {
namespace {

// Mixes a CRLF ending, leading tabs and spaces, and lines that carry no value, all of which the
// parser has to cope with.
constexpr const char* fullOutput =
    "==== SUMMARY ====\n"
    "Uplink capacity: 38.400 Mbps\r\n"
    "Downlink capacity: 245.123 Mbps\n"
    "\tResponsiveness: Medium (1234 RPM)\n"
    "   Idle Latency: 29.750 milliseconds\n"
    "Interface: wlan0\n";

TEST(SpeedTestSummary, ReadsTheSummary) {
  const auto summary = SpeedTestSummary::fromOutput(fullOutput);
  ASSERT_TRUE(summary);
  // The fields run down rate, up rate, rating word, RPM count, idle latency, so the order differs
  // from that of the output, where the uplink comes first.
  EXPECT_EQ(*summary, (SpeedTestSummary{245.123, 38.4, "Medium", 1234, 29.75}));
  EXPECT_EQ(summary->line(), "\u2193 245 Mbps \u00B7 \u2191 38 Mbps \u00B7 Responsiveness: Medium");
}

// Rates are stored in Mbps, so 512 kbps becomes 0.512 and 1.5 Gbps becomes 1500. A rating word and
// a latency without a rate or an RPM count don't make a summary.
TEST(SpeedTestSummary, Fields) {
  struct Case {
    const char* what;
    const char* output;
    std::optional<SpeedTestSummary> expected;
  } cases[] = {
      {"count only", "Responsiveness: 870 RPM\n", SpeedTestSummary{{}, {}, {}, 870, {}}},
      {"rating word without a count, with latency", "Responsiveness: High\nIdle Latency: 20 milliseconds\n",
       std::nullopt},
      {"rating word and count in parentheses", "Responsiveness: Low (87.250 milliseconds | 687 RPM)",
       SpeedTestSummary{{}, {}, "Low", 687, {}}},
      {"rating that is not letters only", "Responsiveness: Low2 (12 RPM)", SpeedTestSummary{{}, {}, {}, 12, {}}},
      {"kbps and Gbps", "Downlink capacity: 512 kbps\nUplink capacity: 1.5 Gbps",
       SpeedTestSummary{0.512, 1500, {}, {}, {}}},
      {"upper-case key", "DOWNLINK CAPACITY: 12 MBPS", SpeedTestSummary{12, {}, {}, {}, {}}},
      {"space before the colon", "Downlink capacity : 12 Mbps", std::nullopt},
      {"unknown unit", "Downlink capacity: 12 Mb/s", std::nullopt},
      {"no unit", "Downlink capacity: 12", std::nullopt},
      {"not a number", "Downlink capacity: fast Mbps", std::nullopt},
      {"a later line overwrites, absent too", "Downlink capacity: 12 Mbps\nDownlink capacity: n/a\n",
       std::nullopt},
      {"a later count-less responsiveness keeps the word, loses the count",
       "Uplink capacity: 5 Mbps\nResponsiveness: High (900 RPM)\nResponsiveness: 5 (no count)\n",
       SpeedTestSummary{{}, 5, "High", {}, {}}},
      {"RPM is case-sensitive", "Responsiveness: 900 rpm", std::nullopt},
      {"RPM count that overflows is absent", "Responsiveness: 99999999999999999999 RPM", std::nullopt},
      {"idle latency without a number", "Uplink capacity: 5 Mbps\nIdle Latency: n/a milliseconds",
       SpeedTestSummary{{}, 5, {}, {}, {}}},
      {"no lines", "", std::nullopt},
      {"no colon anywhere", "Downlink capacity 12 Mbps\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpeedTestSummary::fromOutput(c.output), c.expected) << c.what;
  }
}

// The format is chosen before rounding: 9.96 is below 10, keeps one decimal and reads 10.0, and
// 999.6 is below 1000, so it reads 1000 Mbps and not 1.0 Gbps.
TEST(SpeedTestSummary, RateText) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5 Mbps"},        {9.96, "10.0 Mbps"},   {10, "10 Mbps"},       {10.4, "10 Mbps"},
      {10.5, "11 Mbps"},        {999.6, "1000 Mbps"},  {1000, "1.0 Gbps"},    {1234.5, "1.2 Gbps"},
      {NAN, "\u2014"},          {inf, "\u2014"},       {-inf, "\u2014"},
  };
  for (const auto& [mbps, text] : cases) {
    EXPECT_EQ(SpeedTestSummary::formatRate(mbps), text) << mbps;
  }
}

TEST(SpeedTestSummary, NonFiniteRatesDoNotStopTheLine) {
  const auto summary = SpeedTestSummary::fromOutput("Downlink capacity: nan Mbps\nUplink capacity: inf Gbps\n");
  ASSERT_TRUE(summary);
  // NaN is unequal even to itself, so the value can't be checked with an equality test.
  EXPECT_TRUE(std::isnan(*summary->downMbps));
  EXPECT_EQ(summary->line(), "\u2193 \u2014 \u00B7 \u2191 \u2014");
}

// The count is shown when there is no rating word, and idle latency doesn't appear in the line.
TEST(SpeedTestSummary, Line) {
  EXPECT_EQ((SpeedTestSummary{{}, {}, {}, 870, {}}.line()), "Responsiveness: 870 RPM");
  EXPECT_EQ((SpeedTestSummary{5.25, {}, {}, {}, 20}.line()), "\u2193 5.2 Mbps");
  EXPECT_EQ((SpeedTestSummary{}.line()), "");
}

// Texts never take a decimal comma, whatever the process locale.
TEST(SpeedTestSummary, TextsIgnoreTheProcessLocale) {
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* comma = nullptr;
  // Locale names differ between systems, so several spellings are tried. A failed setlocale leaves
  // the locale as it was, so the skip below has nothing to restore.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_ALL, name)) {
      comma = name;
      break;
    }
  }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::locale savedGlobal = std::locale::global(std::locale(comma));
  // Read while the comma locale is active and asserted later, to prove that the texts really were
  // made under it.
  const std::string decimalPoint = std::localeconv()->decimal_point;

  const auto summary = SpeedTestSummary::fromOutput("Downlink capacity: 5.25 Mbps\nIdle Latency: 29.750 milliseconds");
  const std::string rate = SpeedTestSummary::formatRate(1234.5);
  const std::string latency = VerdictBuilder::latencyText(22.5);
  // The summary may be absent here, and asserting that now would leave the test before the locale
  // is restored.
  const std::string line = summary ? summary->line() : "";

  // Restoring comes before the assertions because a failed ASSERT returns at once and would leave
  // the comma locale to later tests. The C locale is set last, as std::locale::global can change
  // it too.
  std::locale::global(savedGlobal);
  std::setlocale(LC_ALL, saved.c_str());

  ASSERT_EQ(decimalPoint, ",");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->downMbps, 5.25);
  EXPECT_EQ(summary->idleLatencyMs, 29.75);
  EXPECT_EQ(line, "\u2193 5.2 Mbps");
  EXPECT_EQ(rate, "1.2 Gbps");
  EXPECT_EQ(latency, "23 ms");
}

}  // namespace
}  // namespace pulsebay
