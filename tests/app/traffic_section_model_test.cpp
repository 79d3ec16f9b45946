/*
 * Checks the wording of the traffic section: which state it is in, the sentence for that state,
 * and the texts of rows, rates and connections. The functions under test take plain values and are
 * called without a monitor, so the cases are simple tables of inputs and expected words. content()
 * picks the state from the flags, and sentence() turns that state into text.
 */
#include "viewmodels/traffic_section_model.hpp"

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

using TrafficSection::Content;

TEST(TrafficSectionModel, ContentFollowsTheFirstStateThatApplies) {
  constexpr std::string_view missing =
      "Per-app traffic needs pulsebay-nettop, which isn't installed beside Pulsebay or on your PATH.";
  // toolMissing comes last with a default, so the cases where the tool is present can leave it
  // out.
  struct Case {
    bool unavailable, measured, hasRows;
    Content content;
    std::string_view sentence;
    bool toolMissing = false;
  };
  // The order of precedence is toolMissing, unavailable, measuring, then rows or idle. The cases
  // with several flags set prove it: {true, true, true} is unavailable despite its rows, and
  // toolMissing once the tool is gone.
  const Case cases[] = {
      {true, true, true, Content::unavailable, "Per-app traffic isn't available right now."},
      {true, false, false, Content::unavailable, "Per-app traffic isn't available right now."},
      {false, true, false, Content::idle, "Nothing is using the network."},
      {false, true, true, Content::rows, ""},
      {false, false, false, Content::measuring, "Measuring\u2026"},
      // Rows left from before the first rate count for nothing.
      {false, false, true, Content::measuring, "Measuring\u2026"},
      // Without the sampling tool nothing else can be true for long: it says what is missing.
      {false, false, false, Content::toolMissing, missing, true},
      {true, true, true, Content::toolMissing, missing, true},
  };
  for (const auto& c : cases) {
    const auto content = TrafficSection::content(c.unavailable, c.measured, c.hasRows, c.toolMissing);
    EXPECT_EQ(content, c.content) << c.unavailable << c.measured << c.hasRows << c.toolMissing;
    // Rows need no sentence, so theirs is empty.
    EXPECT_EQ(TrafficSection::sentence(content), c.sentence);
  }
}

TEST(TrafficSectionModel, RateTextShowsDownloadFirstWithTwoSpacesBeforeTheUpArrow) {
  // Units are decimal: 1500 bytes read as 1.5 KB and 200000 as 200 KB. Zero is still written in
  // KB.
  EXPECT_EQ(TrafficSection::rateText({1500, 200000}), "\u2193 1.5 KB/s  \u2191 200 KB/s");
  EXPECT_EQ(TrafficSection::rateText(Rate::zero), "\u2193 0 KB/s  \u2191 0 KB/s");
  EXPECT_EQ(TrafficSection::rateText({2.5e6, 0}), "\u2193 2.5 MB/s  \u2191 0 KB/s");
}

// Named by the application alone: the rates change every second and are read from the description.
TEST(TrafficSectionModel, RowIsSpokenWithoutArrowsAndHintsAtWhatAClickDoes) {
  EXPECT_EQ(TrafficSection::rowSpoken("Web Browser", {1500, 2000}, false),
            (SpokenText{"Web Browser", "down 1.5 KB/s, up 2 KB/s. Show connections"}));
  // The name stays the same whether or not the row is expanded; the hint carries that difference.
  EXPECT_EQ(TrafficSection::rowSpoken("Web Browser", {0, 0}, true).name, "Web Browser");
  EXPECT_EQ(TrafficSection::rowHint(true), "Hide connections");
  EXPECT_EQ(TrafficSection::rowHint(false), "Show connections");
}

TEST(TrafficSectionModel, OurSpeedTestHasAProperNameWhateverTheKernelKeptOfIt) {
  // The name cut to 15 bytes and the full name both match. One byte less doesn't, and neither does
  // the sibling tool that shares the "pulsebay-net" prefix.
  const struct {
    std::string_view process;
    std::optional<std::string_view> shown;
  } cases[] = {
      {"pulsebay-netqua", "Pulsebay speed test"},  // the kernel's 15 bytes
      {"pulsebay-netquality", "Pulsebay speed test"},
      {"pulsebay-netqu", std::nullopt},  // shorter than the kernel cuts: someone else's name
      {"pulsebay-nettop", std::nullopt},
      {"pulsebay", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TrafficSection::ownToolName(c.process), c.shown) << c.process;
}

TEST(TrafficSectionModel, OnlyTheRowNamedByTheDisplayIsExpanded) {
  EXPECT_TRUE(TrafficSection::isExpanded(412, 412));
  EXPECT_FALSE(TrafficSection::isExpanded(412, 413));
  // With nothing expanded no row matches, not even pid 0: an absent value must not be read as
  // zero.
  EXPECT_FALSE(TrafficSection::isExpanded(std::nullopt, 0));
}

TEST(TrafficSectionModel, ConnectionShowsHostAndPortButNotTheProtocol) {
  // The byte counts are left out as well. An IPv6 host stands without brackets, since the dot
  // already separates it from the port.
  EXPECT_EQ(TrafficSection::connectionText({"tcp4", "192.0.2.10", 443, 1, 2}), "192.0.2.10 \u00B7 443");
  EXPECT_EQ(TrafficSection::connectionText({"udp6", "2001:db8::1", 53, 0, 0}), "2001:db8::1 \u00B7 53");
}

}  // namespace
}  // namespace pulsebay::app
