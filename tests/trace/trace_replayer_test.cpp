/*
 * Checks how a recorded trace becomes snapshots on a regular time grid, and how trace files are
 * read. The replay tests build events in memory, replay them at a fixed step and look at the
 * returned pairs of tick time and snapshot. The file tests write small traces to the temporary
 * directory and compare the loaded events or the kind of error. Times count from noon UTC on 1
 * March 2025 in both halves, so at(2) and a line stamped 12:00:02 name the same moment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "model/json_strict.hpp"
#include "trace/trace_replayer.hpp"
#include "trace_story.hpp"

namespace pulsebay {
namespace {

using namespace story;
using TraceReplayer::replay;

const HealthPolicy& policy() { return HealthPolicy::standard(); }

std::vector<Date> times(const std::vector<std::pair<Date, EngineSnapshot>>& pairs) {
  std::vector<Date> result;
  for (const auto& pair : pairs) result.push_back(pair.first);
  return result;
}

// Ticks start at the earliest event and go on by whole steps until the next one would pass the
// latest event. Events at 0, 7 and 25 with a step of 10 give 0, 10 and 20, since 30 is past 25;
// with events at 0 and 20 the tick on the last event is kept.
TEST(TraceReplayer, ReplayGrid) {
  struct Case {
    const char* what;
    std::vector<double> eventTimes;
    double step;
    std::vector<double> tickTimes;
  } cases[] = {
      {"25 s span, step 10", {0, 7, 25}, 10, {0, 10, 20}},
      {"exact multiple", {0, 20}, 10, {0, 10, 20}},
      {"equal times", {5, 5, 5}, 10, {5}},
      {"none", {}, 10, {}},
      {"given out of order", {25, 0}, 10, {0, 10, 20}},
      {"fractional step", {0, 1}, 0.25, {0, 0.25, 0.5, 0.75, 1}},
      {"infinite step", {0, 100}, std::numeric_limits<double>::infinity(), {0}},
  };
  for (const auto& c : cases) {
    std::vector<TraceEvent> events;
    // Gaps are enough here, because only the events' times shape the grid.
    for (double t : c.eventTimes) events.push_back(TraceEvent::gap(at(t)));
    std::vector<Date> expected;
    for (double t : c.tickTimes) expected.push_back(at(t));
    EXPECT_EQ(times(replay(events, policy(), c.step)), expected) << c.what;
  }
}

TEST(TraceReplayer, StepsThatNeverAdvanceAreRefused) {
  const std::vector<TraceEvent> events{TraceEvent::gap(at(0)), TraceEvent::gap(at(10))};
  // NaN compares false with every number, so a check for step <= 0 alone would let it through, and
  // 1e-10 is above zero yet counts as no advance.
  for (double step : {0.0, -2.0, std::nan(""), 1e-10, -std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(replay(events, policy(), step), std::invalid_argument) << step;
    EXPECT_THROW(EpisodeLabeler::ticks(events, policy(), step), std::invalid_argument) << step;
  }
  // Refused even without events: the fault is the caller's either way.
  EXPECT_THROW(replay({}, policy(), 0), std::invalid_argument);
}

// The grid for events from 0 to 25 ends at 20, so no tick can show the 99 ms sample at 25. The
// last snapshot still charts the single 3 ms sample from the round at 0.
TEST(TraceReplayer, EventsAfterTheLastStepAreNeverApplied) {
  std::vector<TraceEvent> events;
  round(events, 0, 3, 10, 20);
  events.push_back(sample(HopID::router, 25, 99));
  const auto pairs = replay(events, policy(), 10);
  ASSERT_EQ(pairs.size(), 3u);
  const auto& graph = pairs.back().second.graph.at(HopID::router);
  ASSERT_EQ(graph.size(), 1u);
  EXPECT_EQ(graph[0].latencyMs, 3);
}

// Events run from 0 to 12 with a step of 2, so pairs[i] is the state at second 2 * i, with the
// events of that very second already applied. That is why the lost link probe at 4 shows in
// pairs[2] and the answer at 8 in pairs[4].
TEST(TraceReplayer, NetworkAndLinkState) {
  std::vector<TraceEvent> events;
  events.push_back(TraceEvent::gap(at(0)));
  round(events, 2, 3, 10, 20);
  events.push_back(sample(HopID::link, 4, lost));
  events.push_back(sample(HopID::router, 6, 3));  // another hop does not bring the link back
  events.push_back(sample(HopID::link, 8, 0));
  events.push_back(TraceEvent::network(std::nullopt, at(10)));
  events.push_back(sample(HopID::router, 12, 3));
  const auto pairs = replay(events, policy(), 2);
  ASSERT_EQ(pairs.size(), 7u);

  // Before any sample: the empty network, every probed hop unknown, nothing charted.
  EXPECT_EQ(pairs[0].second.network, NetworkSnapshot::empty());
  for (HopID hop : probedHops) EXPECT_EQ(pairs[0].second.hops.at(hop), HopHealth::unknown());
  EXPECT_TRUE(pairs[0].second.graph.empty());

  // The sample's key supplies the interface and the router address. The link state follows the
  // answered link probe, and is ethernet here although the interface is called wlan0.
  const NetworkSnapshot& on = pairs[1].second.network;
  EXPECT_EQ(on.primaryInterface, "wlan0");
  EXPECT_EQ(on.routerMAC, home().routerMAC);
  EXPECT_EQ(on.link, LinkState::ethernet());
  EXPECT_EQ(on.key(), home());

  EXPECT_EQ(pairs[2].second.network.link, LinkState::down());
  EXPECT_EQ(pairs[3].second.network.link, LinkState::down());
  EXPECT_EQ(pairs[4].second.network.link, LinkState::ethernet());
  // A network event without a key switches to the empty network until the next sample.
  EXPECT_EQ(pairs[5].second.network, NetworkSnapshot::empty());
  EXPECT_EQ(pairs[6].second.network.key(), home());
}

// The VPN hop comes from the key, not from a probe: the only sample is for the router. A single
// event spans no time, which leaves exactly one tick.
TEST(TraceReplayer, VPNKeyAddsTheVPNHop) {
  NetworkKey withVPN = home();
  withVPN.vpn = "tun0";
  const auto pairs = replay({sample(HopID::router, 0, 3, withVPN)}, policy(), 2);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].second.network.vpnInterface, "tun0");
  EXPECT_TRUE(pairs[0].second.hops.count(HopID::vpn));
}

TEST(TraceReplayer, GapsAtEqualTimesKeepTraceOrder) {
  // The gap and the sample share one time; which came first in the trace decides the stretch.
  const auto chart = [](bool gapFirst) {
    // The lambda returns how many router points are charted at second 4. The two branches push the
    // same events in a different order, so a sort that did not keep equal times in place could
    // change the count.
    std::vector<TraceEvent> events{sample(HopID::router, 0, 3), sample(HopID::router, 2, 4)};
    if (gapFirst) {
      events.push_back(TraceEvent::gap(at(4)));
      events.push_back(sample(HopID::router, 4, 5));
    } else {
      events.push_back(sample(HopID::router, 4, 5));
      events.push_back(TraceEvent::gap(at(4)));
    }
    return replay(events, policy(), 2).back().second.graph.at(HopID::router).size();
  };
  EXPECT_EQ(chart(true), 1u);   // the sample after the gap starts a new stretch
  EXPECT_EQ(chart(false), 3u);  // the stretch still reaches back; the next sample starts a new one
}

// The gap at 2 names no network, so the office sample of 7 ms is cut off too and only the 9 ms one
// is charted. Office is the network shown because its sample comes last among those at 4.
TEST(TraceReplayer, GapStartsANewStretchOnEveryNetwork) {
  NetworkKey office{"eth0", "aa:bb:cc:dd:ee:02", std::nullopt};
  std::vector<TraceEvent> events{sample(HopID::router, 0, 3), sample(HopID::router, 0, 7, office),
                                 TraceEvent::gap(at(2)), sample(HopID::router, 4, 5), sample(HopID::router, 4, 9, office)};
  const auto pairs = replay(events, policy(), 2);
  EXPECT_EQ(pairs.back().second.graph.at(HopID::router).size(), 1u);
  EXPECT_EQ(pairs.back().second.network.key(), office);
  // A network event marks a gap only on the network it names.
  std::vector<TraceEvent> change{sample(HopID::router, 0, 3), sample(HopID::router, 0, 7, office),
                                 TraceEvent::network(office, at(2)), sample(HopID::router, 4, 9, office),
                                 sample(HopID::router, 4, 5)};
  // Home's sample comes last this time, so its chart is the one shown, with the 3 ms and 5 ms
  // points in one stretch.
  const auto after = replay(change, policy(), 2).back().second;
  EXPECT_EQ(after.graph.at(HopID::router).size(), 2u);  // home kept its stretch
}

// The two extra events are appended last but dated 3 and 5, so the replay has to order them by
// time. Both lie within the rounds' span of 0 to 18; outside it they would lengthen the grid and
// change the result that way.
TEST(TraceReplayer, LinkAndProbesEventsChangeNoSnapshot) {
  std::vector<TraceEvent> plain;
  for (int i = 0; i < 10; ++i) round(plain, 2 * i, 3 + i, 10, 20);
  std::vector<TraceEvent> busy = plain;
  busy.push_back(TraceEvent::link(LinkReading{-60, -90, 300, 1000, 2000, 36, "aa:aa:aa:aa:aa:aa"}, at(3)));
  busy.push_back(TraceEvent::probes({"routerTCP"}, at(5)));
  EXPECT_EQ(replay(busy, policy(), 2), replay(plain, policy(), 2));
  const auto verdicts = TraceReplayer::verdicts(plain, policy(), 2);
  const auto snapshots = TraceReplayer::snapshots(plain, policy(), 2);
  ASSERT_EQ(verdicts.size(), snapshots.size());
  // The two calls must agree tick for tick, in time as well as in verdict.
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    EXPECT_EQ(verdicts[i].first, snapshots[i].first);
    EXPECT_EQ(verdicts[i].second, snapshots[i].second.verdict);
  }
}

class TraceFiles : public ::testing::Test {
 protected:
  // The stream is a temporary, closed at the end of its statement, so the text is on file before a
  // caller loads the path. Binary mode keeps line feeds and CR LF pairs as given.
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::path(::testing::TempDir()) / ("trace-toolkit-" + name);
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }
  // A name written several times is listed several times; remove just returns false for a file
  // already gone.
  void TearDown() override {
    for (const auto& path : written_) std::filesystem::remove(path);
  }
  std::vector<std::filesystem::path> written_;
};

const std::string gap0 = R"({"gap":{"time":"2025-03-01T12:00:00.000Z"}})";
const std::string sample2 =
    R"({"sample":{"_0":{"hop":"router","latencyMs":3.5,"tag":"normal","time":"2025-03-01T12:00:02.000Z"},"key":{"interface":"wlan0"}}})";

// Each layout is compared with the plain one, whose last line has no line feed: a final line feed
// adds no event, and empty lines are passed over at the start, in the middle and at the end.
TEST_F(TraceFiles, LineEndsAndBlankLines) {
  const auto expected = TraceReplayer::load(write("plain", gap0 + "\n" + sample2));
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected[1].time(), at(2));
  EXPECT_EQ(TraceReplayer::load(write("ended", gap0 + "\n" + sample2 + "\n")), expected);
  EXPECT_EQ(TraceReplayer::load(write("blank", "\n\n" + gap0 + "\n\n\n" + sample2 + "\n\n")), expected);
  EXPECT_TRUE(TraceReplayer::load(write("empty", "")).empty());
  // CR LF pairs do not end lines: the two objects run together and the load fails.
  EXPECT_THROW(TraceReplayer::load(write("crlf", gap0 + "\r\n" + sample2 + "\r\n")), DecodingError);
}

TEST_F(TraceFiles, AGrowingLastLineIsLeftOut) {
  // The nine characters dropped are wlan0"}}} and so the line stops inside an open string.
  const std::string cut = sample2.substr(0, sample2.size() - 9);
  EXPECT_EQ(TraceReplayer::load(write("growing", gap0 + "\n" + cut)).size(), 1u);
  // Cut inside a character: still only the unfinished line is left out.
  EXPECT_EQ(TraceReplayer::load(write("growing-utf8", gap0 + "\n{\"probes\":{\"_0\":[\"\xC3")).size(), 1u);
  // A whole last line without its line feed is used.
  EXPECT_EQ(TraceReplayer::load(write("whole", gap0 + "\n" + sample2)).size(), 2u);
  // The same damage on a finished line is an error.
  EXPECT_THROW(TraceReplayer::load(write("cut-inside", gap0 + "\n" + cut + "\n" + sample2 + "\n")), DecodingError);
}

TEST_F(TraceFiles, StrictDecoding) {
  struct Case {
    const char* what;
    std::string line;
    std::string inMessage;
  } cases[] = {
      {"no fraction", R"({"gap":{"time":"2025-03-01T12:00:00Z"}})", "2025-03-01T12:00:00Z"},
      {"no zone", R"({"gap":{"time":"2025-03-01T12:00:00.000"}})", "2025-03-01T12:00:00.000"},
      {"two cases", R"({"gap":{"time":"2025-03-01T12:00:00.000Z"},"link":{"_0":{},"time":"2025-03-01T12:00:00.000Z"}})",
       "Invalid number of keys found, expected one."},
      {"no case", R"({})", "Invalid number of keys found, expected one."},
      {"latency as text",
       R"({"sample":{"_0":{"hop":"router","latencyMs":"3","tag":"normal","time":"2025-03-01T12:00:02.000Z"},"key":{"interface":"wlan0"}}})",
       ""},
      {"fractional channel", R"({"link":{"_0":{"channel":36.5},"time":"2025-03-01T12:00:00.000Z"}})", ""},
      {"negative counter", R"({"link":{"_0":{"bytesIn":-1},"time":"2025-03-01T12:00:00.000Z"}})", ""},
      {"unknown hop",
       R"({"sample":{"_0":{"hop":"modem","tag":"normal","time":"2025-03-01T12:00:02.000Z"},"key":{"interface":"wlan0"}}})",
       ""},
      {"missing key", R"({"sample":{"_0":{"hop":"router","tag":"normal","time":"2025-03-01T12:00:02.000Z"}}})", ""},
      {"not JSON", "gap at noon", ""},
  };
  for (const auto& c : cases) {
    // The line under test stands between two good ones and ends in a line feed, so it cannot pass
    // as a last line still being written. Each pass overwrites the same file.
    const auto path = write("strict", gap0 + "\n" + c.line + "\n" + gap0 + "\n");
    try {
      TraceReplayer::load(path);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const DecodingError& error) {
      EXPECT_NE(std::string(error.what()).find(c.inMessage), std::string::npos) << c.what << ": " << error.what();
    }
  }
  // Null is absent, and unknown keys are passed over.
  const auto events = TraceReplayer::load(write(
      "lenient",
      R"({"sample":{"_0":{"hop":"router","latencyMs":null,"tag":"normal","time":"2025-03-01T12:00:02.000Z"},"key":{"interface":"wlan0"},"note":1}})"
      "\n"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].as<TraceEvent::SampleEvent>()->sample.latencyMs);
}

TEST_F(TraceFiles, TextThatIsNotUTF8OrAMissingFile) {
  // The byte E9 would open a three-byte UTF-8 sequence, but a quote follows, so the text is
  // malformed. It has an ordinary literal of its own because raw literals take escapes as plain
  // characters.
  const std::string bad = R"({"probes":{"_0":["caf)" "\xE9" R"("],"time":"2025-03-01T12:00:00.000Z"}})";
  EXPECT_THROW(TraceReplayer::load(write("latin1", bad + "\n")), DecodingError);
  EXPECT_THROW(TraceReplayer::load(std::filesystem::path(::testing::TempDir()) / "trace-toolkit-absent.jsonl"),
               std::system_error);
}

}  // namespace
}  // namespace pulsebay
