#include "viewmodels/status_label_model.hpp"

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

using S = HopStatus;
using R = HealthReason;

HopHealth withReason(HopStatus status, std::optional<HealthReason> reason) {
  HopHealth health;
  health.status = status;
  health.reason = reason;
  return health;
}

struct SentenceCase {
  const char* name;
  std::vector<HopStatus> dots;
  HopHealths hops;
  const char* sentence;
};

class SpokenSentence : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(SpokenSentence, NamesEachHopWithItsState) {
  EXPECT_EQ(StatusLabelModel::spokenSentence(GetParam().dots, GetParam().hops), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpokenSentence,
    ::testing::Values(
        SentenceCase{"mixed", {S::healthy, S::degraded, S::down},
                     {{HopID::dns, withReason(S::degraded, R::losingPackets)}},
                     "Pulsebay: Router healthy, DNS losing packets, Internet not responding"},
        SentenceCase{"degradedWithoutEntryIsSlow", {S::degraded, S::healthy, S::healthy}, {},
                     "Pulsebay: Router slow, DNS healthy, Internet healthy"},
        // The status comes from the dot, only the reason from the hop's health.
        SentenceCase{"reasonOfAnotherStatusIgnored", {S::healthy, S::down, S::degraded},
                     {{HopID::router, withReason(S::degraded, R::losingPackets)},
                      {HopID::internet, withReason(S::degraded, R::slow)}},
                     "Pulsebay: Router healthy, DNS not responding, Internet slow"},
        SentenceCase{"neverAnswered", {S::unknown, S::unknown, S::unknown},
                     {{HopID::router, withReason(S::unknown, R::neverAnswered)}},
                     "Pulsebay: Router hasn't answered, DNS not checked yet, Internet not checked yet"},
        SentenceCase{"noDots", {}, {}, "Pulsebay: "},
        SentenceCase{"fewerDotsThanHops", {S::healthy}, {}, "Pulsebay: Router healthy"},
        SentenceCase{"extraDotsGetNoPhrase", {S::healthy, S::healthy, S::healthy, S::down}, {},
                     "Pulsebay: Router healthy, DNS healthy, Internet healthy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusLabelModel, BeforeTheFirstSnapshotShowsThreeGreyDotsAndNoText) {
  const auto model = StatusLabelModel::make(std::nullopt, {});
  EXPECT_EQ(model.dots, (std::vector<HopStatus>{S::unknown, S::unknown, S::unknown}));
  EXPECT_EQ(model.text, std::nullopt);
  EXPECT_EQ(model.sentence, "Pulsebay: Router not checked yet, DNS not checked yet, Internet not checked yet");
}

TEST(StatusLabelModel, TakesTheSummarysDotsAndTextVerbatim) {
  MenuBarSummary summary;
  summary.dots = {S::healthy, S::down, S::unknown};
  summary.text = "DNS <b>&amp;";
  const auto model = StatusLabelModel::make(summary, {});
  EXPECT_EQ(model.dots, (std::vector<HopStatus>{S::healthy, S::down, S::unknown}));
  EXPECT_EQ(model.text, "DNS <b>&amp;");
  summary.text.reset();
  EXPECT_EQ(StatusLabelModel::make(summary, {}).text, std::nullopt);
}

TEST(DotsGeometry, SevenPixelDotsThreeApart) {
  struct Case {
    std::size_t count;
    int width;
    std::vector<int> xs;
  };
  for (const auto& c : {Case{0, 0, {}}, Case{1, 7, {0}}, Case{3, 27, {0, 10, 20}}, Case{4, 37, {0, 10, 20, 30}}}) {
    const auto geometry = dotsGeometry(c.count);
    EXPECT_EQ(geometry.width, c.width) << c.count;
    EXPECT_EQ(geometry.height, 7) << c.count;
    ASSERT_EQ(geometry.dots.size(), c.xs.size());
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_EQ(geometry.dots[i], (DotRect{c.xs[i], 0, 7, 7})) << c.count << " dot " << i;
    }
  }
}

}  // namespace
}  // namespace pulsebay::app
