/*
 * Checks the path from a recorded trace to a verdict of trouble. ticks replays the events in steps
 * of 2 s and gathers, per window, the latest answer of each hop, the link readings and the spike
 * lines, leaving cause, lossy and spiky unset. classify then fills those three from the answers,
 * the spike lines and the system marks, and isTrouble looks for runs of the two flags. The ticks
 * for the later stages are built by hand, so each stage is tested without the one before it.
 */
#include <gtest/gtest.h>

#include "trace/episode_labeler.hpp"
#include "trace_story.hpp"

namespace pulsebay {
namespace {

using namespace story;
using namespace EpisodeLabeler;
using C = TroubleCause;

const HealthPolicy& policy() { return HealthPolicy::standard(); }

// Windows are open at the start and closed at the end. With step 2 the tick at 4 covers times
// after 2 up to and including 4, so it sees the router samples at 3 and 4 but not the link sample
// at 2.
TEST(EpisodeTicks, EachTickTakesTheLatestSampleOfItsWindow) {
  std::vector<TraceEvent> events;
  round(events, 0, 3, 10, 20);
  events.push_back(sample(HopID::link, 2, 0));  // a window with only a link sample gives no tick
  events.push_back(sample(HopID::router, 3, 4));
  events.push_back(sample(HopID::router, 4, 5));
  events.push_back(sample(HopID::router, 4, 6));  // same time: the later in the trace wins
  events.push_back(sample(HopID::dns, 6, lost));
  const auto result = ticks(events, policy(), 2);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].time, at(0));
  EXPECT_EQ(result[0].answers.size(), 4u);
  EXPECT_EQ(result[1].time, at(4));
  EXPECT_EQ(result[1].answers.at(HopID::router).latencyMs, 6);
  EXPECT_EQ(result[1].answers.size(), 1u);
  // A sample exactly at date − step belongs to the earlier tick.
  EXPECT_EQ(result[2].time, at(6));
  // The router sample at 4 lies exactly one step before 6, so this tick has no router entry at
  // all.
  EXPECT_EQ(result[2].answers.count(HopID::router), 0u);
  // A lost answer is an entry without a latency, which differs from a hop that was not sampled.
  EXPECT_FALSE(result[2].answers.at(HopID::dns).latencyMs);
  // Even the tick with the lost DNS answer carries no flag here, because judging the answers is
  // left to classify.
  for (const Tick& tick : result) {
    EXPECT_FALSE(tick.cause);
    EXPECT_FALSE(tick.lossy || tick.spiky);
  }
}

// The rate is the growth of the byte counter divided by the seconds between two readings. For the
// wrap, 4,294,967,296 − 4,294,967,000 = 296 bytes before it and 296 after make 592, over 2 s 296
// per second. The last row falls by almost 10,000,000,000, which adding 2^32 once can't turn
// positive.
TEST(EpisodeTicks, ReceiveRatesAndLinkReadings) {
  struct Row {
    double time;
    std::optional<std::uint64_t> bytesIn;
    std::optional<double> rx;  // expected
  } rows[] = {
      {0, 4'294'967'000, std::nullopt},  // no earlier row
      {2, 296, 296},                     // the 32-bit counter wrapped
      {4, std::nullopt, std::nullopt},
      {6, 1000, std::nullopt},           // the earlier row has no count
      {8, 5000, 2000},
      {10, 10'000'000'000, 5'000'000'000 - 2500},
      {12, 5, std::nullopt},             // fell further than a wrap explains
  };
  std::vector<TraceEvent> events;
  for (const auto& row : rows) {
    LinkReading reading;
    reading.bytesIn = row.bytesIn;
    // One row alone carries the radio values, so the next row can show that they are not carried
    // forward.
    if (row.time == 4) {
      reading.rssi = -61;
      reading.channel = 36;
      reading.bssid = "aa:aa:aa:aa:aa:01";
      reading.txRateMbps = 433.3;
    }
    events.push_back(TraceEvent::link(reading, at(row.time)));
    // The router sample guarantees a tick for this window, which keeps results and rows at the
    // same index.
    events.push_back(sample(HopID::router, row.time, 3));
  }
  const auto result = ticks(events, policy(), 2);
  ASSERT_EQ(result.size(), std::size(rows));
  for (std::size_t i = 0; i < result.size(); ++i) {
    EXPECT_EQ(result[i].rx, rows[i].rx) << "row at " << rows[i].time;
  }
  EXPECT_EQ(result[2].rssi, -61);
  EXPECT_EQ(result[2].channel, 36);
  EXPECT_EQ(result[2].bssid, "aa:aa:aa:aa:aa:01");
  EXPECT_EQ(result[2].txRate, 433.3);
  // A later reading of the window replaces the values, absent ones included.
  EXPECT_FALSE(result[3].rssi);
  EXPECT_FALSE(result[3].channel);
}

// The counter grew by 2000 in no time at all, so a rate would mean dividing by zero. It has to
// stay absent.
TEST(EpisodeTicks, TwoReadingsAtOneMomentGiveNoRate) {
  LinkReading first, second;
  first.bytesIn = 1000;
  second.bytesIn = 3000;
  const auto result = ticks({TraceEvent::link(first, at(2)), TraceEvent::link(second, at(2)), sample(HopID::dns, 2, 9)},
                            policy(), 2);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_FALSE(result[0].rx);
}

TEST(EpisodeTicks, SpikeLinesComeFromTheReplayedThresholds) {
  std::vector<TraceEvent> events;
  // One round per tick, at 0, 2 and so on up to 26 s, with steady latencies so that the median
  // equals each answer.
  for (int i = 0; i < 14; ++i) round(events, 2 * i, 3, 10, 20);
  const auto result = ticks(events, policy(), 2);
  ASSERT_EQ(result.size(), 14u);
  EXPECT_TRUE(result[0].spikeLine.empty());
  // Ten answers older than the sustain span make a baseline: median + 5 ms margin.
  const std::map<HopID, double> expected{{HopID::router, 8}, {HopID::dns, 15}, {HopID::internet, 25}};
  // The link is sampled in each round too but gets no spike line, as the comparison is of the
  // whole map.
  EXPECT_EQ(result.back().spikeLine, expected);
}

// Shows which cause wins when several hops are in trouble. A lost link comes first, then a lost
// router, then losses further out, then slowness. The exception is a lost internet answer behind a
// slow router, which is put down to the router's side.
TEST(EpisodeTicks, CauseTable) {
  const std::map<HopID, double> lines{{HopID::router, 10}, {HopID::dns, 20}, {HopID::internet, 30}};
  // 5 ms is under each of the lines and 100 ms over each, while 20 ms equals the DNS line, to show
  // that the comparison is strict.
  const std::optional<double> fast = 5.0, slowly = 100.0, atLine = 20.0;
  struct Case {
    const char* what;
    // In the order link, router, DNS, internet. Each is a latency, lost, or nullopt for a hop
    // without a sample.
    TickAnswers answers;
    // Separates the two rows where all three hops past the link are lost: the same answers give
    // routerDown with true and routerSilent with false.
    bool routerTCP;
    std::optional<C> cause;
    // Independent of each other: a lost internet answer and a slow router in one tick set both.
    bool lossy, spiky;
  } cases[] = {
      {"link lost", {lost, fast, fast, fast}, false, C::wifiDropped, true, false},
      {"router lost, DNS answered", {fast, lost, fast, lost}, true, C::routerSilent, true, false},
      {"router lost, internet answered", {fast, lost, lost, fast}, true, C::routerSilent, true, false},
      {"all lost, router tried over TCP", {fast, lost, lost, lost}, true, C::routerDown, true, false},
      {"all lost, no TCP check", {fast, lost, lost, lost}, false, C::routerSilent, true, false},
      {"DNS and internet lost", {fast, fast, lost, lost}, false, C::internetDownPastRouter, true, false},
      {"DNS lost", {fast, fast, lost, fast}, false, C::dnsOnly, true, false},
      {"internet lost, router slow", {fast, slowly, fast, lost}, false, C::slowFromRouterOn, true, true},
      {"internet lost", {fast, fast, fast, lost}, false, C::internetOnly, true, false},
      {"router and internet slow", {fast, slowly, fast, slowly}, false, C::slowFromRouterOn, false, true},
      {"router slow", {fast, slowly, fast, fast}, false, C::routerSlow, false, true},
      {"DNS and internet slow", {fast, fast, slowly, slowly}, false, C::slowPastRouter, false, true},
      {"DNS slow", {fast, fast, slowly, fast}, false, C::dnsSlow, false, true},
      {"internet slow", {fast, fast, fast, slowly}, false, C::internetSlow, false, true},
      {"all fast", {fast, fast, fast, fast}, false, std::nullopt, false, false},
      {"exactly the line is not slow", {fast, fast, atLine, fast}, false, std::nullopt, false, false},
      {"no router sample", {std::nullopt, std::nullopt, fast, fast}, true, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const auto result = classify({tick(10, c.answers, lines)}, {}, c.routerTCP);
    EXPECT_EQ(result[0].cause, c.cause) << c.what;
    EXPECT_EQ(result[0].lossy, c.lossy) << c.what;
    EXPECT_EQ(result[0].spiky, c.spiky) << c.what;
  }
  // A hop without a spike line (no baseline yet) is never slow.
  EXPECT_EQ(classify({tick(10, {fast, fast, slowly, fast})}, {}, false)[0].cause, std::nullopt);
}

TEST(EpisodeTicks, WiFiMarksCountInTheSpanSinceThePreviousTick) {
  const std::optional<double> fast = 5.0;
  // Fast answers and no spike lines give these ticks no cause of their own, so whatever cause
  // appears comes from the mark.
  const std::vector<Tick> plain{tick(10, {fast, fast, fast, fast}), tick(12, {fast, fast, fast, fast})};
  const auto causes = [&](SystemMark::Kind kind, double when) {
    const auto result = classify(plain, {SystemMark{at(when), kind, "x"}}, false);
    return std::make_pair(result[0].cause, result[1].cause);
  };
  using K = SystemMark::Kind;
  // Typed as optionals so that the expected pairs have the same type as those the lambda returns.
  const std::optional<C> none, wifi = C::wifiDropped;
  EXPECT_EQ(causes(K::wifiRoamed, 10), std::make_pair(wifi, none));   // at this tick's time: this tick
  EXPECT_EQ(causes(K::wifiLinkDown, 11), std::make_pair(none, wifi));
  EXPECT_EQ(causes(K::wifiRoamed, 7.5), std::make_pair(wifi, none));  // the first tick looks back 3 s
  // Exactly 3 s before the first tick is already outside, as the start of the span is open.
  EXPECT_EQ(causes(K::wifiRoamed, 7), std::make_pair(none, none));
  // A mark after the last tick belongs to no tick and is dropped.
  EXPECT_EQ(causes(K::wifiRoamed, 12.5), std::make_pair(none, none));
  EXPECT_EQ(causes(K::addressRemoved, 11), std::make_pair(none, none));
  EXPECT_EQ(causes(K::dnsFailureSymptom, 11), std::make_pair(none, none));
}

// Losses and spikes are counted as separate runs of consecutive ticks, anywhere in the list. LLSS
// has two of each and they don't add up to four, and a clean tick or one of the other kind starts
// the count again.
TEST(EpisodeTicks, TroubleTrigger) {
  const auto flags = [](std::string pattern) {
    std::vector<Tick> result;
    for (char c : pattern) {
      Tick t;
      t.lossy = c == 'L';
      t.spiky = c == 'S';
      result.push_back(t);
    }
    return result;
  };
  struct Case {
    std::string pattern;
    bool trouble;
  } cases[] = {{"", false}, {"LL.LL", false}, {"LLL", true}, {".LLL.", true}, {"SSS", true},
               {"LLSS", false}, {"LSLSLS", false}, {"SS.SLL", false}};
  for (const auto& c : cases) EXPECT_EQ(isTrouble(flags(c.pattern), 3, 3), c.trouble) << c.pattern;

  // A copy, because policy() hands out a const reference and the fields are changed below.
  HealthPolicy p = policy();
  EXPECT_EQ(lossRunLength(p), 3);
  EXPECT_EQ(spikeRunLength(p), 3);
  p.probeInterval = std::chrono::milliseconds(2500);  // only whole seconds count
  EXPECT_EQ(spikeRunLength(p), 3);
  p.probeInterval = std::chrono::milliseconds(500);
  // Half a second holds no whole second, yet the length must stay finite, so the interval can't be
  // taken as zero.
  EXPECT_EQ(spikeRunLength(p), 6);
  p.sustain = 0;
  // Never below 1, since a run of length 0 would be found even in ticks without trouble.
  EXPECT_EQ(spikeRunLength(p), 1);
}

// One probes event that lists routerTCP among its names is enough. Other events and an empty list
// don't count.
TEST(EpisodeTicks, RouterTCPFlag) {
  EXPECT_FALSE(hasRouterTCP({TraceEvent::probes({}, at(0)), TraceEvent::gap(at(1))}));
  EXPECT_TRUE(hasRouterTCP({TraceEvent::probes({"fullLookup", "routerTCP"}, at(0))}));
}

}  // namespace
}  // namespace pulsebay
