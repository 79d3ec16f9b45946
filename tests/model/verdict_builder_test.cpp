/*
 * Checks how the health of the hops, the captive portal result and the link state become a
 * headline verdict and a menu bar summary. Small helpers build the hop healths, tables feed them
 * to VerdictBuilder::verdict and VerdictBuilder::menuBar, and whole results are compared. The two
 * differ in what they pick: the verdict follows the path and names the first hop in trouble, while
 * the menu bar text goes by the worst one. Separate tests cover the states that override the hops
 * and the text helpers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "model/verdict_builder.hpp"

namespace pulsebay {
namespace {

using VerdictBuilder::latencyText;

// Sets just the fields that the verdict tests need; the rest keep the defaults of HopHealth.
HopHealth health(HopStatus status, std::optional<double> currentMs = std::nullopt,
                 std::optional<HealthReason> reason = std::nullopt) {
  HopHealth h;
  h.status = status;
  h.currentMs = currentMs;
  h.reason = reason;
  return h;
}

HopHealth healthy(std::optional<double> ms = std::nullopt) { return health(HopStatus::healthy, ms); }
HopHealth down() { return health(HopStatus::down, std::nullopt, HealthReason::notResponding); }
// The reason separates a hop that hasn't been judged yet from one that has never answered, which
// can change the headline.
HopHealth unknown(std::optional<HealthReason> reason = std::nullopt) {
  return health(HopStatus::unknown, std::nullopt, reason);
}
// Both numbers are optional, so a test can cover a headline that has no latency or no usual value
// to show.
HopHealth slow(std::optional<double> current, std::optional<double> baseline) {
  auto h = health(HopStatus::degraded, current, HealthReason::slow);
  h.baselineMs = baseline;
  return h;
}
// The ratio is a fraction, not a percentage: 0.1 is shown as 10% lost. The latency defaults to a
// value so that tests can show that loss is reported in its place.
HopHealth losing(double ratio, double current = 20) {
  auto h = health(HopStatus::degraded, current, HealthReason::losingPackets);
  h.lossRatio = ratio;
  return h;
}

const LinkState ethernet = LinkState::ethernet();
constexpr auto open = CaptiveResult::open;
constexpr auto captive = CaptiveResult::captive;

// The order along the path decides, not the severity: a slow router is named before a DNS that is
// down. A captive portal outranks a slow router but not one that is down. A loss ratio of 0.125 is
// 12.5%, which rounds up to 13%.
TEST(VerdictBuilder, Verdicts) {
  using enum HopID;
  using S = HopStatus;
  // A hop can be left out of the map, and that isn't the same as being down. With the router down,
  // the remark about DNS and internet appears when both are down, but not when one of them is
  // missing or both are unknown.
  struct Case {
    const char* what;
    HopHealths hops;
    CaptiveResult captive;
    Verdict expected;
  } cases[] = {
      {"slow router before a down DNS",
       {{router, slow(180, 12)}, {dns, down()}, {internet, healthy(20)}},
       open,
       {"Router is slow: 180 ms, usually 12 ms.", "Internet looks fine.", router, S::degraded}},
      {"slow without current latency or baseline",
       {{router, healthy()}, {dns, slow(std::nullopt, std::nullopt)}, {internet, healthy()}},
       open,
       {"DNS is slow: slow.", "Router and internet look fine.", dns, S::degraded}},
      {"losing packets, half rounds up",
       {{router, losing(0.125)}, {dns, unknown()}, {internet, unknown()}},
       open,
       {"Router is losing packets: 13% lost.", std::nullopt, router, S::degraded}},
      {"losing packets",
       {{router, healthy(2)}, {dns, healthy(9)}, {internet, losing(0.1)}},
       open,
       {"Internet is losing packets: 10% lost.", "Router and DNS look fine.", internet, S::degraded}},
      {"all down behind the router",
       {{router, down()}, {dns, down()}, {internet, down()}},
       open,
       {"Router is not responding.", "DNS and internet can't be reached without it.", router, S::down}},
      {"all down behind the router, VPN down too",
       {{router, down()}, {vpn, down()}, {dns, down()}, {internet, down()}},
       open,
       {"Router is not responding.", "DNS and internet can't be reached without it.", router, S::down}},
      {"router down, followers unknown",
       {{router, down()}, {dns, unknown()}, {internet, unknown()}},
       open,
       {"Router is not responding.", std::nullopt, router, S::down}},
      {"router down, one follower missing",
       {{router, down()}, {dns, down()}},
       open,
       {"Router is not responding.", std::nullopt, router, S::down}},
      {"DNS and internet down",
       {{router, healthy(1)}, {dns, down()}, {internet, down()}},
       open,
       {"DNS and internet are not responding.", "Router looks fine.", dns, S::down}},
      {"VPN carries nothing",
       {{router, healthy(1)}, {vpn, down()}, {dns, down()}, {internet, down()}},
       open,
       {"VPN connected but nothing answers through it.", "DNS and internet can't be reached without it.", vpn,
        S::down}},
      {"VPN down alone",
       {{router, healthy(1)}, {vpn, down()}, {dns, healthy(4)}, {internet, healthy(9)}},
       open,
       {"VPN is not responding.", "Router, DNS and internet look fine.", vpn, S::down}},
      {"internet alone down",
       {{router, healthy(1)}, {dns, healthy(4)}, {internet, down()}},
       open,
       {"Internet is not responding.", "Router and DNS look fine.", internet, S::down}},
      {"captive portal with the internet down",
       {{router, healthy(1)}, {dns, healthy(4)}, {internet, down()}},
       captive,
       {"Sign-in page needed (captive portal)", "Open a browser to sign in to this network.", internet,
        S::degraded}},
      {"captive portal wins over a slow router",
       {{router, slow(50, 2)}, {dns, healthy(4)}, {internet, healthy(9)}},
       captive,
       {"Sign-in page needed (captive portal)", "Open a browser to sign in to this network.", internet,
        S::degraded}},
      {"down router wins over the portal",
       {{router, down()}, {dns, unknown()}, {internet, unknown()}},
       captive,
       {"Router is not responding.", std::nullopt, router, S::down}},
      {"all good",
       {{router, healthy(1)}, {dns, healthy(4)}, {internet, healthy(22.5)}},
       open,
       {"All good: 23 ms to the internet.", std::nullopt, std::nullopt, S::healthy}},
      {"all good without latency",
       {{router, healthy(1)}, {dns, healthy(4)}, {internet, healthy()}},
       open,
       {"All good.", std::nullopt, std::nullopt, S::healthy}},
      {"nothing known, internet never answered",
       {{router, unknown()}, {dns, unknown()}, {internet, unknown(HealthReason::neverAnswered)}},
       open,
       {"Checking your connection\u2026", std::nullopt, std::nullopt, S::unknown}},
      {"internet never answered, router fine",
       {{router, healthy(1)}, {dns, unknown()}, {internet, unknown(HealthReason::neverAnswered)}},
       open,
       {"Internet hasn't answered on this network.", "Router looks fine.", internet, S::unknown}},
      {"router fine, rest not checked yet",
       {{router, healthy(1)}, {dns, unknown()}, {internet, unknown()}},
       open,
       {"Checking your connection\u2026", std::nullopt, std::nullopt, S::unknown}},
      {"no healths at all", {}, open, {"Checking your connection\u2026", std::nullopt, std::nullopt, S::unknown}},
      {"link health does not count",
       {{link, down()}, {router, healthy(1)}, {dns, healthy(2)}, {internet, healthy(3)}},
       open,
       {"All good: 3 ms to the internet.", std::nullopt, std::nullopt, S::healthy}},
  };
  // A VPN is said to carry nothing when DNS and internet are down behind it; if they answer, it is
  // merely not responding. An internet hop that never answered is named once the router is
  // healthy, while with an unknown router the verdict is still checking.
  for (const auto& c : cases) {
    EXPECT_EQ(VerdictBuilder::verdict(ethernet, c.hops, c.captive), c.expected) << c.what;
  }
}

// The hops, the portal and the speed test all point to other verdicts here, and a missing link
// still has to win over them.
TEST(VerdictBuilder, NoLinkComesFirst) {
  const HopHealths hops{{HopID::router, down()}, {HopID::internet, healthy(3)}};
  const Verdict expected{"No network", "Not connected to Wi\u2011Fi or Ethernet.", HopID::link, HopStatus::down};
  EXPECT_EQ(VerdictBuilder::verdict(LinkState::down(), hops, captive), expected);
  EXPECT_EQ(VerdictBuilder::verdict(LinkState::down(), hops, captive, true), expected);
}

// A running speed test loads the connection, so a slow router is put down to it: the headline
// changes and no hop is named. The severity stays degraded, and good hops stay healthy.
TEST(VerdictBuilder, SpeedTestReplacesAllButDown) {
  const HopHealths slowRouter{{HopID::router, slow(180, 12)}, {HopID::internet, healthy(20)}};
  EXPECT_EQ(VerdictBuilder::verdict(ethernet, slowRouter, open, true),
            (Verdict{"Speed test running: latency under load is expected", std::nullopt, std::nullopt,
                     HopStatus::degraded}));
  // Leaving out the last argument has to mean the same as passing false.
  EXPECT_EQ(VerdictBuilder::verdict(ethernet, slowRouter, open, false),
            VerdictBuilder::verdict(ethernet, slowRouter, open));
  const HopHealths good{{HopID::internet, healthy(20)}};
  EXPECT_EQ(VerdictBuilder::verdict(ethernet, good, open, true).severity, HopStatus::healthy);
  const HopHealths downRouter{{HopID::router, down()}};
  // A router that is down is reported in the same words with or without a speed test.
  EXPECT_EQ(VerdictBuilder::verdict(ethernet, downRouter, open, true),
            VerdictBuilder::verdict(ethernet, downRouter, open));
}

// The three statuses stand for router, DNS and internet, in that order. The VPN has no status of
// its own and shows up through the text alone, and a router that is down takes the text from it.
TEST(VerdictBuilder, MenuBar) {
  using enum HopID;
  using S = HopStatus;
  // With a slow router and DNS down, the text is "down", since the worst hop decides. A hop losing
  // packets shows 40% lost for a ratio of 0.4 even though it has a latency, and 140.5 ms rounds up
  // to 141 ms.
  struct Case {
    const char* what;
    HopHealths hops;
    CaptiveResult captive;
    MenuBarSummary expected;
  } cases[] = {
      {"slow router, DNS down: the down hop is worst",
       {{router, slow(180, 12)}, {dns, down()}, {internet, healthy(20)}},
       open,
       {{S::degraded, S::down, S::healthy}, "down"}},
      {"degraded internet shows its latency",
       {{router, healthy(1)}, {dns, healthy(2)}, {internet, slow(140.5, 20)}},
       open,
       {{S::healthy, S::healthy, S::degraded}, "141 ms"}},
      {"a hop losing packets shows its loss, not its latency",
       {{router, healthy(1)}, {dns, healthy(2)}, {internet, losing(0.4, 0.5)}},
       open,
       {{S::healthy, S::healthy, S::degraded}, "40% lost"}},
      {"degraded without latency has no text",
       {{router, healthy(1)}, {dns, slow(std::nullopt, 2)}, {internet, healthy(5)}},
       open,
       {{S::healthy, S::degraded, S::healthy}, std::nullopt}},
      {"all healthy", {{router, healthy(1)}, {dns, healthy(2)}, {internet, healthy(5)}}, open,
       {{S::healthy, S::healthy, S::healthy}, std::nullopt}},
      {"missing hops are unknown", {{dns, healthy(2)}}, open, {{S::unknown, S::healthy, S::unknown}, std::nullopt}},
      {"captive with the internet down",
       {{router, healthy(1)}, {dns, healthy(2)}, {internet, down()}},
       captive,
       {{S::healthy, S::healthy, S::degraded}, "Sign in"}},
      {"captive with the router down", {{router, down()}, {dns, unknown()}, {internet, unknown()}}, captive,
       {{S::down, S::unknown, S::unknown}, "down"}},
      {"captive with the VPN down", {{router, healthy(1)}, {vpn, down()}, {internet, healthy(2)}}, captive,
       {{S::healthy, S::unknown, S::healthy}, "VPN"}},
      {"VPN down, router healthy",
       {{router, healthy(1)}, {vpn, down()}, {dns, down()}, {internet, down()}},
       open,
       {{S::healthy, S::down, S::down}, "VPN"}},
      {"VPN and router down", {{router, down()}, {vpn, down()}, {dns, down()}}, open,
       {{S::down, S::down, S::unknown}, "down"}},
  };
  // A captive portal turns an internet hop that is down into a degraded one with the text "Sign
  // in", but a router or VPN that is down keeps the text for itself.
  for (const auto& c : cases) {
    EXPECT_EQ(VerdictBuilder::menuBar(ethernet, c.hops, c.captive), c.expected) << c.what;
  }
  // Without a link the hop healths are disregarded, so even the healthy router is shown as
  // unknown.
  EXPECT_EQ(VerdictBuilder::menuBar(LinkState::down(), {{router, healthy(1)}}, captive),
            (MenuBarSummary{{S::unknown, S::unknown, S::unknown}, "No network"}));
}

// Values below 1, negative ones included, read <1 ms, so 0.99 isn't rounded up to 1 ms. Negative
// infinity is below 1 too but has to give the dash, so the check for finite values must come
// first. Halves round up: 2.5 gives 3 ms, where rounding to even would give 2.
TEST(VerdictBuilder, LatencyText) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {0, "<1 ms"},        {0.99, "<1 ms"},   {-3, "<1 ms"},     {1, "1 ms"},
      {1.5, "2 ms"},       {2.5, "3 ms"},     {99.49, "99 ms"},  {1234567.5, "1234568 ms"},
      {NAN, "\u2014"},     {inf, "\u2014"},  {-inf, "\u2014"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(latencyText(ms), text) << ms;
  }
  // A huge finite latency is written out in full, never through an integer conversion.
  EXPECT_EQ(latencyText(1e300).size(), 301u + 3u);
}

// The lists keep the order they are given, with "and" before the last name. looksFine capitalises
// the first name and switches from "looks" to "look" for more than one hop.
TEST(VerdictBuilder, HopListsAndLooksFine) {
  using enum HopID;
  const std::vector<HopID> none, one{vpn}, two{dns, internet}, three{router, dns, internet};
  EXPECT_EQ(VerdictBuilder::hopList(none), "");
  EXPECT_EQ(VerdictBuilder::hopList(one), "VPN");
  EXPECT_EQ(VerdictBuilder::hopList(two), "DNS and internet");
  EXPECT_EQ(VerdictBuilder::hopList(three), "router, DNS and internet");
  // An empty list gives no sentence at all, which leaves the verdict's detail absent and not an
  // empty text.
  EXPECT_EQ(VerdictBuilder::looksFine(none), std::nullopt);
  EXPECT_EQ(VerdictBuilder::looksFine(std::vector<HopID>{router}), "Router looks fine.");
  EXPECT_EQ(VerdictBuilder::looksFine(three), "Router, DNS and internet look fine.");
  // The VPN joins the order, between router and DNS, because it has an entry in the map; a default
  // health is enough. The other three are listed even without an entry.
  EXPECT_EQ(VerdictBuilder::hopOrder({{vpn, HopHealth{}}}), (std::vector<HopID>{router, vpn, dns, internet}));
  // An entry for the link adds nothing, as the link isn't one of the hops in this order.
  EXPECT_EQ(VerdictBuilder::hopOrder({{link, HopHealth{}}}), (std::vector<HopID>{router, dns, internet}));
}

}  // namespace
}  // namespace pulsebay
