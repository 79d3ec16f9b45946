#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "responsiveness.hpp"
#include "saturation.hpp"

namespace pulsebay::netquality {
namespace {

TEST(Responsiveness, TrimmedMeanDropsTheLargestFivePercent) {
  std::vector<double> twenty(19, 10.0);
  twenty.push_back(1000.0);  // one outlier in twenty values is dropped
  std::vector<double> nineteen(18, 10.0);
  nineteen.push_back(200.0);  // below twenty values nothing is dropped
  EXPECT_DOUBLE_EQ(*Responsiveness::trimmedMean(twenty), 10.0);
  EXPECT_DOUBLE_EQ(*Responsiveness::trimmedMean(nineteen), 20.0);
  EXPECT_DOUBLE_EQ(*Responsiveness::trimmedMean({30, 10, 20}), 20.0);
  EXPECT_EQ(Responsiveness::trimmedMean({}), std::nullopt);
}

TEST(Responsiveness, RoundTripWeighsFreshAndLoadedProbesHalfEach) {
  struct Case {
    const char* what;
    ProbeTimes times;
    std::optional<double> roundTrip;
    std::optional<std::int64_t> rpm;
  } cases[] = {
      // Fresh: mean of (10, 20, 30) = 20; loaded 100: (20 + 100) / 2 = 60 ms.
      {"all four kinds", {{10}, {20}, {30}, {100}}, 60.0, 1000},
      // Plain HTTP has no TLS handshake: fresh = mean of (10, 30) = 20.
      {"without TLS", {{10}, {}, {30}, {100}}, 60.0, 1000},
      {"only loaded probes", {{}, {}, {}, {98}}, 98.0, 612},
      {"only fresh probes", {{5}, {}, {15}, {}}, 10.0, 6000},
      {"nothing measured", {}, std::nullopt, std::nullopt},
      {"zero time", {{0}, {}, {0}, {}}, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Responsiveness::roundTripMs(c.times), c.roundTrip) << c.what;
    EXPECT_EQ(Responsiveness::rpm(c.times), c.rpm) << c.what;
  }
}

TEST(Responsiveness, RatingBands) {
  struct Case {
    std::int64_t rpm;
    const char* rating;
  } cases[] = {{0, "Low"}, {299, "Low"}, {300, "Medium"}, {612, "Medium"}, {999, "Medium"},
               {1000, "High"}, {50000, "High"}};
  for (const auto& c : cases) EXPECT_EQ(Responsiveness::rating(c.rpm), c.rating) << c.rpm;
}

TEST(Saturation, StableOnlyOnceFourMovingAveragesAgree) {
  Saturation steady;
  const bool results[] = {steady.add(100), steady.add(100), steady.add(100), steady.add(100),
                          steady.add(100), steady.add(100), steady.add(100)};
  // Four values make the first full moving average; four full ones are needed to judge.
  EXPECT_FALSE(results[3]);
  EXPECT_FALSE(results[5]);
  EXPECT_TRUE(results[6]);
  EXPECT_DOUBLE_EQ(*steady.average(), 100.0);

  Saturation growing;  // goodput still rising as connections are added
  bool stable = false;
  for (double value = 100; value < 2000; value *= 1.3) stable = growing.add(value);
  EXPECT_FALSE(stable);

  Saturation noisy;  // a plateau with a little noise is stable
  for (const double value : {90.0, 400.0, 610.0, 600.0, 590.0, 605.0, 598.0, 602.0, 600.0, 601.0}) noisy.add(value);
  EXPECT_TRUE(noisy.stable());

  Saturation idle;  // nothing moved is never saturated
  for (int i = 0; i < 8; ++i) idle.add(0);
  EXPECT_FALSE(idle.stable());
  EXPECT_EQ(Saturation().average(), std::nullopt);
}

}  // namespace
}  // namespace pulsebay::netquality
