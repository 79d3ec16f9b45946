/*
 * Checks the texts, shading and sparkline range of a hop's row, then when its detail popover opens
 * and where it is placed. HopRowModel::make turns a snapshot, an optional DNS text and the current
 * time into a row, and the tables give one input and its expected texts per case. HoverPin is fed
 * events directly, the end of the resting wait included, so no timer runs. The placement tests are
 * plain arithmetic on rectangles.
 */
#include "viewmodels/hop_row_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"
#include "viewmodels/hover_pin.hpp"
#include "viewmodels/popover_placement.hpp"

namespace pulsebay::app {
namespace {

using hop_fixtures::at;

// Gives each hop the same two reference numbers, 10 and 15, so that a case states only what
// matters to its texts. Loss is a fraction: 0.125 means 12.5%.
HopHealth health(HopStatus status, std::optional<double> current = {}, double loss = 0, int spikes = 0,
                 std::optional<HealthReason> reason = {}) {
  return {status, current, 10, 15, loss, spikes, reason};
}

// One hop's health and the texts its row must show. The name becomes part of the test's name, so
// it may hold only letters, digits and underscores and must be unique in the table.
struct RowCase {
  const char* name;
  HopID hop;
  std::optional<HopHealth> health;  // absent: no entry in the snapshot
  const char* latency;
  std::optional<std::string> anomaly;
  const char* spokenName;   // changes only with the state or a problem that carries no count
  const char* description;  // the figures, then the hint
};

class HopRowTextTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(HopRowTextTest, LatencyAnomalyAndSpokenTexts) {
  const auto& c = GetParam();
  EngineSnapshot snapshot;
  snapshot.network = hop_fixtures::wifiNetwork();
  // Without health the hop gets no entry at all, which must read as an unknown status rather than
  // fail.
  if (c.health) snapshot.hops[c.hop] = *c.health;
  // No DNS text is passed, which is why the DNS cases expect "No DNS server".
  const HopRowModel row = HopRowModel::make(c.hop, snapshot, std::nullopt, at(0));
  EXPECT_EQ(row.latency, c.latency);
  EXPECT_EQ(row.anomaly, c.anomaly);
  EXPECT_EQ(row.accessibleName, c.spokenName);
  EXPECT_EQ(row.accessibleDescription, c.description);
  EXPECT_EQ(row.status, c.health ? c.health->status : HopStatus::unknown);
}

// A current latency of 40 is hidden once the hop is down, and full loss then reads "no reply"
// instead of a percentage. Loss comes before spikes: 0.125 with 3 spikes gives only "13% loss",
// and even 0.001 is mentioned, as "0% loss". A latency of 0.4 shows as "<1 ms" but is spoken as 0
// milliseconds. Counts stay in the description, so the spoken name doesn't change with each new
// figure. The link row speaks its radio figures in place of the latency.
INSTANTIATE_TEST_SUITE_P(
    Cases, HopRowTextTest,
    ::testing::Values(
        RowCase{"routerNeverAnswered", HopID::router,
                health(HopStatus::unknown, {}, 0, 0, HealthReason::neverAnswered), "\u2014", "ignores ping",
                "Router, hasn't answered, 192.168.1.1, ignores ping", "Shows the last 10 minutes"},
        RowCase{"dnsNeverAnswered", HopID::dns, health(HopStatus::unknown, {}, 0, 0, HealthReason::neverAnswered),
                "\u2014", "no reply yet", "DNS, hasn't answered, No DNS server, no reply yet",
                "Shows the last 10 minutes"},
        RowCase{"downKeepsNoLatency", HopID::internet,
                health(HopStatus::down, 40, 1, 0, HealthReason::notResponding), "\u2014", "no reply",
                "Internet, not responding, via your provider, no reply", "Shows the last 10 minutes"},
        RowCase{"belowOneMillisecond", HopID::router, health(HopStatus::healthy, 0.4), "<1 ms", std::nullopt,
                "Router, healthy, 192.168.1.1", "0 milliseconds. Shows the last 10 minutes"},
        RowCase{"halfRoundsUp", HopID::internet, health(HopStatus::healthy, 12.5), "13 ms", std::nullopt,
                "Internet, healthy, via your provider", "13 milliseconds. Shows the last 10 minutes"},
        RowCase{"lossRounded", HopID::internet, health(HopStatus::degraded, 20, 0.125, 3, HealthReason::losingPackets),
                "20 ms", "13% loss", "Internet, losing packets, via your provider",
                "20 milliseconds, 13% loss. Shows the last 10 minutes"},
        RowCase{"tinyLoss", HopID::router, health(HopStatus::healthy, 3, 0.001), "3 ms", "0% loss",
                "Router, healthy, 192.168.1.1", "3 milliseconds, 0% loss. Shows the last 10 minutes"},
        RowCase{"spikes", HopID::dns, health(HopStatus::degraded, 30, 0, 3, HealthReason::slow), "30 ms", "3 spikes",
                "DNS, slow, No DNS server", "30 milliseconds, 3 spikes. Shows the last 10 minutes"},
        RowCase{"oneSpike", HopID::dns, health(HopStatus::healthy, 9, 0, 1), "9 ms", "1 spike",
                "DNS, healthy, No DNS server", "9 milliseconds, 1 spike. Shows the last 10 minutes"},
        RowCase{"noEntry", HopID::internet, std::nullopt, "\u2014", std::nullopt,
                "Internet, not checked yet, via your provider", "Shows the last 10 minutes"},
        RowCase{"linkHasNoLatencyColumn", HopID::link, health(HopStatus::healthy, 2), "2 ms", std::nullopt,
                "Wi\u2011Fi, healthy", "\u221261 dBm \u00B7 867 Mbps \u00B7 5 GHz, ch 36. Shows Wi\u2011Fi details"}),
    [](const auto& info) { return std::string(info.param.name); });

// The snapshot has a VPN tunnel, so all five hops can be asked for in one loop. Link and VPN rows
// lead to details instead of a chart, and their hints say so.
TEST(HopRowModel, ChartOnlyForRouterDNSAndInternetWithTheirHints) {
  const EngineSnapshot snapshot = hop_fixtures::vpnSplitTunnel();
  const std::vector<std::tuple<HopID, bool, const char*>> cases{
      {HopID::link, false, "Shows Wi\u2011Fi details"},
      {HopID::router, true, "Shows the last 10 minutes"},
      {HopID::vpn, false, "Shows VPN details"},
      {HopID::dns, true, "Shows the last 10 minutes"},
      {HopID::internet, true, "Shows the last 10 minutes"},
  };
  for (const auto& [hop, chart, hint] : cases) {
    const HopRowModel row = HopRowModel::make(hop, snapshot, std::nullopt, at(0));
    EXPECT_EQ(row.showsChart, chart);
    EXPECT_EQ(row.accessibleHint, hint);
  }
}

TEST(HopRowModel, DetailLines) {
  NetworkSnapshot wifi = hop_fixtures::wifiNetwork();
  NetworkSnapshot wifiWithoutBand = wifi;
  {
    // A copy, so the wifi snapshot used by other cases keeps its band.
    WiFiInfo info = *wifi.link.wifiInfo();
    // Without the band the channel goes too: the line ends after the rate, with no "ch 36" left
    // over. The rate of 144.4 is shown as 144.
    info.band.reset();
    info.rssi = -70;
    info.txRateMbps = 144.4;
    wifiWithoutBand.link = LinkState::wifi(info);
  }
  // Default-built, so it has no gateway and the router line has to say so.
  NetworkSnapshot noRouter;
  NetworkSnapshot vpnFull = hop_fixtures::splitTunnelNetwork();
  // With the tunnel as primary interface the line says just "connected"; the split tunnel keeps
  // another primary interface and gets "some traffic".
  vpnFull.primaryInterface = "wg0";
  NetworkSnapshot vpnGone = hop_fixtures::splitTunnelNetwork();
  vpnGone.vpnTunnelUp = false;
  NetworkSnapshot vpnNameless = hop_fixtures::splitTunnelNetwork();
  // A tunnel without an interface name falls back to the word "Tunnel".
  vpnNameless.vpnInterface.reset();
  // The last string is the finished line, which the detail line must repeat unchanged.
  const DNSRowText dns{"Quad9", "9.9.9.9", true, "Quad9 \u00B7 9.9.9.9 \u00B7 Encrypted"};

  const std::vector<std::tuple<HopID, NetworkSnapshot, std::optional<DNSRowText>, std::string>> cases{
      {HopID::link, wifi, std::nullopt, "\u221261 dBm \u00B7 867 Mbps \u00B7 5 GHz, ch 36"},
      {HopID::link, wifiWithoutBand, std::nullopt, "\u221270 dBm \u00B7 144 Mbps"},
      {HopID::link, hop_fixtures::cableNetwork(), std::nullopt, "Intel I219-V \u00B7 enp3s0"},
      {HopID::router, hop_fixtures::splitTunnelNetwork(), std::nullopt, "192.168.1.1"},
      {HopID::router, noRouter, std::nullopt, "No IPv4 router"},
      {HopID::vpn, vpnFull, std::nullopt, "wg0 \u00B7 connected"},
      {HopID::vpn, hop_fixtures::splitTunnelNetwork(), std::nullopt, "wg0 \u00B7 connected, some traffic"},
      {HopID::vpn, vpnGone, std::nullopt, "wg0 \u00B7 tunnel gone"},
      {HopID::vpn, vpnNameless, std::nullopt, "Tunnel \u00B7 connected, some traffic"},
      {HopID::dns, wifi, dns, "Quad9 \u00B7 9.9.9.9 \u00B7 Encrypted"},
      {HopID::dns, wifi, std::nullopt, "No DNS server"},
      {HopID::internet, wifi, std::nullopt, "via your provider"},
  };
  for (const auto& [hop, network, dnsText, line] : cases) {
    // Names the hop on failure, since the loop would otherwise not tell which entry was wrong.
    EXPECT_EQ(hopDetailLine(hop, network, dnsText), line) << title(hop);
  }
}

// The same DNS text is passed for both hops, and the router's row must drop it although its
// address is the same.
TEST(HopRowModel, DNSTextsStayOnTheDNSRowOnly) {
  const DNSRowText dns{"Router's DNS", "192.168.1.1", false, "Router's DNS \u00B7 192.168.1.1"};
  const EngineSnapshot snapshot = hop_fixtures::allGood();
  EXPECT_EQ(HopRowModel::make(HopID::dns, snapshot, dns, at(0)).dns, dns);
  EXPECT_EQ(HopRowModel::make(HopID::router, snapshot, dns, at(0)).dns, std::nullopt);
}

// The stretch is measured back from the last sample, not from the current time: 60 s for lost
// packets, and 6 s for slowness or when no reason is given. A healthy hop has no highlight, and
// neither has a degraded one without samples, as there is no last time to count from.
TEST(HopRowModel, HighlightCoversTheRecentStretchOfADegradedHop) {
  const auto samples = hop_fixtures::history(HopID::internet, 18);
  const Date last = samples.back().time;
  using std::chrono::seconds;
  EXPECT_EQ(sparklineHighlightFrom(health(HopStatus::degraded, 20, 0.2, 0, HealthReason::losingPackets), samples),
            last - seconds(60));
  EXPECT_EQ(sparklineHighlightFrom(health(HopStatus::degraded, 20, 0, 0, HealthReason::slow), samples),
            last - seconds(6));
  EXPECT_EQ(sparklineHighlightFrom(health(HopStatus::degraded, 20), samples), last - seconds(6));
  EXPECT_EQ(sparklineHighlightFrom(health(HopStatus::healthy, 20), samples), std::nullopt);
  EXPECT_EQ(sparklineHighlightFrom(health(HopStatus::degraded, 20), {}), std::nullopt);
}

// Both calls pass 9999 as the current time, so the first result shows that a sample's time takes
// precedence.
TEST(HopRowModel, SparklineEndsAtTheLastSampleElseNow) {
  const EngineSnapshot snapshot = hop_fixtures::allGood();
  EXPECT_EQ(HopRowModel::make(HopID::dns, snapshot, std::nullopt, at(9999)).sparklineEnd, hop_fixtures::end());
  EngineSnapshot empty = snapshot;
  empty.graph.clear();
  EXPECT_EQ(HopRowModel::make(HopID::dns, empty, std::nullopt, at(9999)).sparklineEnd, at(9999));
}

// Status beats hover: a hop that is down keeps its shade with both flags set. Either flag alone
// gives a hop without trouble the hover shade.
TEST(HopRowModel, RowBackground) {
  EXPECT_EQ(rowBackground(HopStatus::degraded, false, false), RowShade::degraded);
  EXPECT_EQ(rowBackground(HopStatus::down, true, true), RowShade::down);
  EXPECT_EQ(rowBackground(HopStatus::healthy, true, false), RowShade::hover);
  EXPECT_EQ(rowBackground(HopStatus::unknown, false, true), RowShade::hover);
  EXPECT_EQ(rowBackground(HopStatus::healthy, false, false), RowShade::clear);
}

// Hover and pin: each step is an event and the state it leaves.
enum class Step { enter, leave, elapse, click, dismiss };

// Events for a new HoverPin and the state expected after the last of them; the states in between
// aren't checked.
struct HoverCase {
  const char* name;
  std::vector<Step> steps;
  bool showDetail;
  bool pinned;
};

class HoverPinTest : public ::testing::TestWithParam<HoverCase> {};

// The elapse step stands for the end of the resting wait, so a case can also deliver it late,
// after the pointer has left.
TEST_P(HoverPinTest, EndsIn) {
  HoverPin pin;
  for (const Step step : GetParam().steps) {
    switch (step) {
      case Step::enter: pin.hoverChanged(true); break;
      case Step::leave: pin.hoverChanged(false); break;
      case Step::elapse: pin.waitElapsed(); break;
      case Step::click: pin.togglePinned(); break;
      case Step::dismiss: pin.dismiss(); break;
    }
  }
  EXPECT_EQ(pin.showDetail(), GetParam().showDetail);
  EXPECT_EQ(pin.pinned(), GetParam().pinned);
}

// A wait that ends after the pointer has left opens nothing, and entering again doesn't open by
// itself, because a new wait has to elapse. A click pins the detail so that leaving no longer
// closes it; a second click with the pointer away unpins it and, as nothing else holds it open,
// closes it. Dismissing clears the pin but doesn't block a later hover.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoverPinTest,
    ::testing::Values(HoverCase{"restOpens", {Step::enter, Step::elapse}, true, false},
                      HoverCase{"leavingBeforeTheRestNeverOpens", {Step::enter, Step::leave, Step::elapse}, false,
                                false},
                      HoverCase{"leavingCloses", {Step::enter, Step::elapse, Step::leave}, false, false},
                      HoverCase{"hoverClickLeaveStays", {Step::enter, Step::elapse, Step::click, Step::leave}, true,
                                true},
                      HoverCase{"secondClickCloses", {Step::enter, Step::click, Step::leave, Step::click}, false,
                                false},
                      HoverCase{"dismissUnpins", {Step::click, Step::dismiss}, false, false},
                      HoverCase{"dismissedThenHoverAgain", {Step::click, Step::dismiss, Step::enter, Step::elapse},
                                true, false},
                      HoverCase{"reenterWaitsAfresh", {Step::enter, Step::leave, Step::enter}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments are the row, the panel, the popover's width and height, and the screen; y grows
// downwards. The popover stands 6 from the panel's side and is centred on the row, then moved to
// stay within the screen's height.
TEST(PopoverOrigin, BesideThePanelLevelWithTheRowAndOnScreen) {
  const PlacementRect screen{0, 0, 1920, 1080};
  // Left of this panel x is 1500 − 6 − 320 = 1174, and for the row at 200 y is 200 + 20 − 150 =
  // 70. The row at 40 would give −90, raised to 0; the one at 1050 would give 920, cut to 1080 −
  // 300 = 780. A panel at x = 10 leaves no room on its left (−316), so x becomes 10 + 340 + 6 =
  // 356.
  const PlacementRect panel{1500, 30, 340, 600};
  // Left of the panel, centred on the row.
  EXPECT_EQ(popoverOrigin({1506, 200, 328, 40}, panel, 320, 300, screen), (PlacementPoint{1174, 70}));
  // Kept below the top of the screen.
  EXPECT_EQ(popoverOrigin({1506, 40, 328, 40}, panel, 320, 300, screen), (PlacementPoint{1174, 0}));
  // No room on the left: on the right.
  EXPECT_EQ(popoverOrigin({16, 200, 328, 40}, {10, 30, 340, 600}, 320, 300, screen), (PlacementPoint{356, 70}));
  // Kept above the bottom of the screen.
  EXPECT_EQ(popoverOrigin({1506, 1050, 328, 40}, panel, 320, 300, screen), (PlacementPoint{1174, 780}));
}

}  // namespace
}  // namespace pulsebay::app
