// Which changes rename a focus stop. A screen reader reads a focused control again whenever its
// name changes: a new figure (a latency, a count of lost probes or spikes, a signal reading) changes
// only the description, where it stays readable; a new state or a problem of a new kind renames it.
#include <functional>

#include <gtest/gtest.h>

#include "support/hop_snapshots.hpp"
#include "viewmodels/hop_chart_model.hpp"
#include "viewmodels/hop_row_model.hpp"
#include "viewmodels/link_detail_model.hpp"

namespace pulsebay::app {
namespace {

using Stop = std::function<SpokenText(const EngineSnapshot&)>;

// Captures the hop by value and builds the model afresh from whatever snapshot it is handed, so
// one stop can be read before and after a change. The time passed in is the fixture's fixed end,
// which leaves the snapshot as the one thing that differs between two readings.
Stop row(HopID hop) {
  return [hop](const EngineSnapshot& snapshot) {
    const HopRowModel model = HopRowModel::make(hop, snapshot, std::nullopt, hop_fixtures::end());
    return SpokenText{model.accessibleName, model.accessibleDescription};
  };
}

// Works like row(), but through spokenChart(). The date callback returns 0 for any date, so it
// adds no difference between two readings either.
Stop chart(HopID hop) {
  return [hop](const EngineSnapshot& snapshot) {
    return spokenChart(HopChartModel::make(hop, snapshot, hop_fixtures::end(), [](Date) { return 0L; }));
  };
}

// Already has the signature of a Stop, so the table takes it without a factory. It reads
// snapshot.network alone: a change to a hop's health can't reach this card.
SpokenText linkCard(const EngineSnapshot& snapshot) {
  const LinkDetailModel model = LinkDetailModel::make(snapshot.network);
  return spokenCard(model.title, model.rows);
}

// Copies the Wi-Fi details out, lets the caller edit the copy and wraps it in a new link state.
// The snapshot's link must already be Wi-Fi, because wifiInfo() is dereferenced unchecked.
void setWiFi(EngineSnapshot& snapshot, const std::function<void(WiFiInfo&)>& change) {
  WiFiInfo info = *snapshot.network.link.wifiInfo();
  change(info);
  snapshot.network.link = LinkState::wifi(info);
}

// One edit to a healthy snapshot and what it must do to one stop. With renames false the name must
// stay and the description must differ; with renames true just the name is checked.
struct Change {
  const char* what;
  Stop stop;
  std::function<void(EngineSnapshot&)> change;
  bool renames;
};

TEST(SpokenText, AFigureChangesTheDescriptionAndAStateTheName) {
  // The first eight cases change figures while the state stays healthy; the last four change a
  // state or the network itself.
  const Change changes[] = {
      {"a row's latency", row(HopID::dns), [](EngineSnapshot& s) { s.hops[HopID::dns].currentMs = 14.2; }, false},
      {"a row's spike count", row(HopID::internet), [](EngineSnapshot& s) { s.hops[HopID::internet].spikeCount = 3; },
       false},
      {"a row's first loss while healthy", row(HopID::router),
       [](EngineSnapshot& s) { s.hops[HopID::router].lossRatio = 0.05; }, false},
      {"the link's signal and rate", row(HopID::link),
       [](EngineSnapshot& s) { setWiFi(s, [](WiFiInfo& info) { info.rssi = -67, info.txRateMbps = 585; }); }, false},
      {"a chart's latency", chart(HopID::dns), [](EngineSnapshot& s) { s.hops[HopID::dns].currentMs = 14.2; }, false},
      {"a chart's lost probes", chart(HopID::internet),
       [](EngineSnapshot& s) { s.graph[HopID::internet] = hop_fixtures::history(HopID::internet, 18, 40); }, false},
      {"a chart's usual latency", chart(HopID::router),
       [](EngineSnapshot& s) { s.hops[HopID::router].baselineMs = 3.6; }, false},
      {"the link card's signal, noise and rate", linkCard,
       [](EngineSnapshot& s) {
         setWiFi(s, [](WiFiInfo& info) { info.rssi = -70, info.noise = -91, info.txRateMbps = 144.4; });
       },
       false},

      {"a row turning slow", row(HopID::dns),
       [](EngineSnapshot& s) { s.hops[HopID::dns] = {HopStatus::degraded, 86, 12, 17, 0, 0, HealthReason::slow}; },
       true},
      {"a row that stops answering", row(HopID::internet),
       [](EngineSnapshot& s) {
         // Replaces the hop's whole health, so that status, figures and reason stay consistent
         // with one another; setting the status alone would leave the healthy reason behind.
         s.hops[HopID::internet] = {HopStatus::down, std::nullopt, 18, 24, 1, 0, HealthReason::notResponding};
       },
       true},
      {"a chart turning slow", chart(HopID::dns),
       [](EngineSnapshot& s) { s.hops[HopID::dns] = {HopStatus::degraded, 86, 12, 17, 0, 0, HealthReason::slow}; },
       true},
      {"the link card on another network", linkCard,
       [](EngineSnapshot& s) { setWiFi(s, [](WiFiInfo& info) { info.ssid = "Cafe"; }); }, true},
  };
  for (const Change& c : changes) {
    // Built anew for each case, so one case's edit doesn't carry over into the next.
    const EngineSnapshot before = hop_fixtures::allGood();
    EngineSnapshot after = before;
    c.change(after);
    const SpokenText was = c.stop(before);
    const SpokenText is = c.stop(after);
    // Two empty names would compare equal and let a figure case pass without proving anything.
    EXPECT_FALSE(was.name.empty()) << c.what;
    if (c.renames) {
      EXPECT_NE(is.name, was.name) << c.what;
    } else {
      EXPECT_EQ(is.name, was.name) << c.what;
      // Without this, a change that reached neither text would still pass the check on the name.
      EXPECT_NE(is.description, was.description) << c.what << ": the new figure is readable";
    }
  }
}

// A cable's line names the adapter and interface, no figure: it stays in the row's name.
TEST(SpokenText, ACableRowKeepsItsLineInItsName) {
  const EngineSnapshot cable = hop_fixtures::allGood(hop_fixtures::cableNetwork());
  const HopRowModel row = HopRowModel::make(HopID::link, cable, std::nullopt, hop_fixtures::end());
  // Compared with the row's own parts instead of fixed words, so the fixture's adapter can change
  // without breaking the test.
  EXPECT_EQ(row.accessibleName, row.name + ", healthy, " + row.detail);
  EXPECT_EQ(row.accessibleDescription, row.accessibleHint);
}

// The words stay those of the one spoken sentence, split between the name and the description.
TEST(SpokenText, AChartIsNamedByItsHopAndStateAndDescribedByItsFigures) {
  const SpokenText spoken = spokenChart(
      HopChartModel::make(HopID::dns, hop_fixtures::dnsSlow(), hop_fixtures::end(), [](Date) { return 0L; }));
  EXPECT_EQ(spoken.name, "DNS, slow");
  // Only the opening is compared: the text after "Last 10 minutes: " is left open, and the whole
  // description is printed on failure.
  EXPECT_TRUE(spoken.description.starts_with(
      "Now 86 ms, Usually 12 ms, Lost 0 of 300, Full look-up 41 ms, usual 12 ms, slow above 17 ms. Last 10 minutes: "))
      << spoken.description;
}

}  // namespace
}  // namespace pulsebay::app
