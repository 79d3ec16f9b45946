/*
 * Checks the words and dots of the status label, from single hop phrases up to a whole engine
 * snapshot. The parameterised cases feed dots and hop healths straight to spokenSentence(); the
 * later tests go through make() with a summary, then through fromSnapshot(), where the label,
 * sentence and headline must agree. Dots are matched to Router, DNS and Internet by position,
 * while healths are looked up by hop. The last test covers trayDots(), which turns a count and a
 * square's side into dot positions.
 */
#include "viewmodels/status_label_model.hpp"

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

using S = HopStatus;
using R = HealthReason;

// Sets the two fields the sentence depends on and leaves the figures at their defaults; a test
// that needs figures fills them in afterwards.
HopHealth withReason(HopStatus status, std::optional<HealthReason> reason) {
  HopHealth health;
  health.status = status;
  health.reason = reason;
  return health;
}

// The name also becomes the test's name in the output, so it must be unique and made of characters
// GoogleTest accepts there.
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

// A hop without an entry falls back to a phrase for its dot: degraded reads "slow", down "not
// responding", unknown "not checked yet". An entry refines that phrase when its status equals the
// dot's, as with "losing packets" in the first case.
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
  // Absent text is nullopt, not an empty string.
  EXPECT_EQ(model.text, std::nullopt);
  EXPECT_EQ(model.sentence, "Pulsebay: Router not checked yet, DNS not checked yet, Internet not checked yet");
}

TEST(StatusLabelModel, TakesTheSummarysDotsAndTextVerbatim) {
  MenuBarSummary summary;
  summary.dots = {S::healthy, S::down, S::unknown};
  // Holds a tag and an entity on purpose: the model must neither escape nor unescape them.
  summary.text = "DNS <b>&amp;";
  const auto model = StatusLabelModel::make(summary, {});
  EXPECT_EQ(model.dots, (std::vector<HopStatus>{S::healthy, S::down, S::unknown}));
  EXPECT_EQ(model.text, "DNS <b>&amp;");
  summary.text.reset();
  EXPECT_EQ(StatusLabelModel::make(summary, {}).text, std::nullopt);
}

// The tray's words all come from one snapshot: the label, the sentence and the tooltip's title (the
// panel's headline) never tell different stories.
TEST(StatusLabelModel, FromOneSnapshotTheWordsAgree) {
  struct Case {
    const char* what;
    LinkState link;
    CaptiveResult captive;
    HopHealths hops;
    std::optional<std::string> text;
    const char* sentence;
  };
  const HopHealth healthy = withReason(S::healthy, std::nullopt);
  HopHealth losing = withReason(S::degraded, R::losingPackets);
  // A ratio of 0.4 has to come out as "40% lost". The latency set next to it gives the label a
  // figure it could show instead, so the case proves that loss wins.
  losing.lossRatio = 0.4;
  losing.currentMs = 0.5;
  const Case cases[] = {
      {"no network", LinkState::down(), CaptiveResult::unreachable, {}, "No network", "Pulsebay: No network"},
      {"behind a sign-in page the internet needs sign-in, not speed", LinkState::ethernet(), CaptiveResult::captive,
       {{HopID::router, healthy}, {HopID::dns, healthy}, {HopID::internet, withReason(S::down, R::notResponding)}},
       "Sign in", "Pulsebay: Router healthy, DNS healthy, Internet needs sign-in"},
      {"a hop losing packets shows its loss", LinkState::ethernet(), CaptiveResult::open,
       {{HopID::router, healthy}, {HopID::dns, healthy}, {HopID::internet, losing}},
       "40% lost", "Pulsebay: Router healthy, DNS healthy, Internet losing packets"},
  };
  for (const auto& c : cases) {
    NetworkSnapshot network;
    network.link = c.link;
    // Derives the verdict and the menu bar's dots and text from the same healths, which is what
    // lets the checks below compare them.
    const auto snapshot = EngineSnapshot::fromHealths(network, c.hops, {}, c.captive,
                                                      InterceptionResult::clear, DNSRewriteResult::untouched);
    const auto model = StatusLabelModel::fromSnapshot(snapshot);
    EXPECT_EQ(model.text, c.text) << c.what;
    EXPECT_EQ(model.sentence, c.sentence) << c.what;
    // Compared with the snapshot's own verdict, so rewording a headline doesn't break this test.
    EXPECT_EQ(model.headline, snapshot.verdict.headline) << c.what;
    EXPECT_EQ(model.dots, std::vector<HopStatus>(snapshot.menuBar.dots.begin(), snapshot.menuBar.dots.end()))
        << c.what;
  }
  const auto before = StatusLabelModel::fromSnapshot(std::nullopt);
  EXPECT_EQ(before.headline, "Checking your connection\u2026");
  EXPECT_EQ(before.sentence, "Pulsebay: Router not checked yet, DNS not checked yet, Internet not checked yet");
}

// Three dots fill the square's width, round and centred, a gap between each two.
TEST(TrayDots, SideBySideCentredAsLargeAsTheSquareAllows) {
  // The expected dot size and gap for a square's side. For side 22, three dots of 6 and two gaps
  // of 1 make a row of 20, which leaves 1 on either side: the dots start at 1, 8 and 15, and their
  // top is (22 - 6) / 2 = 8.
  struct Case {
    int side;
    double size;
    double gap;
  };
  for (const auto& c : {Case{16, 4, 1}, Case{22, 6, 1}, Case{24, 6, 2}, Case{32, 8, 2}, Case{44, 12, 3},
                        Case{48, 14, 3}, Case{64, 18, 4}, Case{128, 36, 8}}) {
    const auto dots = trayDots(3, c.side);
    // Stops here on a wrong count, since the loop below indexes three dots.
    ASSERT_EQ(dots.size(), 3u) << c.side;
    const double row = 3 * c.size + 2 * c.gap;
    for (std::size_t i = 0; i < 3; ++i) {
      // Exact comparison of doubles works because each case gives whole numbers.
      EXPECT_EQ(dots[i], (DotBox{(c.side - row) / 2 + static_cast<double>(i) * (c.size + c.gap),
                                 (c.side - c.size) / 2, c.size}))
          << c.side << " dot " << i;
    }
  }
  // No dots, or no room for them, gives an empty list.
  EXPECT_TRUE(trayDots(0, 22).empty());
  EXPECT_TRUE(trayDots(3, 0).empty());
  // A single dot needs no gap and fills the whole square.
  EXPECT_EQ(trayDots(1, 22).at(0), (DotBox{0, 0, 22}));
}

}  // namespace
}  // namespace pulsebay::app
