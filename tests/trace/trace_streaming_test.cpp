#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/json_strict.hpp"
#include "model/lines.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/system_log.hpp"
#include "trace/trace_replayer.hpp"
#include "trace_story.hpp"

namespace pulsebay {
namespace {

using namespace story;

const std::string fixtures = std::string(PULSEBAY_TEST_DIR) + "/trace/fixtures/";

std::string fixture(const char* name) {
  std::ifstream in(fixtures + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScratchTrace : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::vector<std::string>& lines) {
    std::ofstream out(path_, std::ios::binary);
    for (const auto& line : lines) out << line << '\n';
    return path_;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_ = std::filesystem::path(::testing::TempDir()) / "trace-streaming.jsonl";
};

// A trace labelled straight from its file gives what the same events give in memory, also when
// the lines of a round were written out of time order.
TEST_F(ScratchTrace, LabellingAFileLineByLine) {
  const std::string log = fixture("evening.log");
  std::vector<std::string> logLines;
  for (std::string_view line : lines(log)) logLines.emplace_back(line);
  const auto marks = SystemLog::parse(logLines, TimeZone::utc());
  const auto& policy = HealthPolicy::standard();

  const auto episodes = EpisodeLabeler::label(std::filesystem::path(fixtures + "evening.jsonl"), marks, policy, true, 2,
                                              TimeZone::utc());
  EXPECT_EQ(EpisodeLabeler::report(episodes, TimeZone::utc()), fixture("evening.report"));

  // Each run of eight lines reversed: events reach back up to a few rounds behind earlier ones.
  const auto events = TraceReplayer::load(fixtures + "evening.jsonl");
  std::vector<std::string> shuffled;
  for (std::size_t start = 0; start < events.size(); start += 8) {
    for (std::size_t i = std::min(events.size(), start + 8); i > start; --i) shuffled.push_back(events[i - 1].encode());
  }
  std::vector<TraceEvent> reordered;
  for (const auto& line : shuffled) reordered.push_back(TraceEvent::decode(line));
  const auto inMemory = EpisodeLabeler::label(reordered, marks, policy, true, 2, TimeZone::utc());
  EXPECT_EQ(EpisodeLabeler::label(write(shuffled), marks, policy, true, 2, TimeZone::utc()), inMemory);
  EXPECT_EQ(inMemory, episodes);
  // Written backwards, the whole trace has to be held, and still comes out in time order.
  const std::vector<std::string> backwards(shuffled.rbegin(), shuffled.rend());
  const std::vector<TraceEvent> backwardsEvents(reordered.rbegin(), reordered.rend());
  EXPECT_EQ(EpisodeLabeler::label(write(backwards), marks, policy, true, 2, TimeZone::utc()),
            EpisodeLabeler::label(backwardsEvents, marks, policy, true, 2, TimeZone::utc()));

  // A bad line anywhere fails the whole file before anything is labelled.
  shuffled.push_back(R"({"gap":{"time":"2025-03-01T12:00:05Z"}})");
  try {
    EpisodeLabeler::label(write(shuffled), marks, policy, true, 2, TimeZone::utc());
    ADD_FAILURE() << "labelled";
  } catch (const DecodingError& error) {
    EXPECT_EQ(std::string(error.what()), "line " + std::to_string(shuffled.size()) + ": 2025-03-01T12:00:05Z");
  }
}

// The ticks' slow thresholds are those of the engine's own snapshots at the same moments, across a
// slow spell (whose start the judgement carries) and silences long and short, which the ticks pass
// over without replaying each round.
TEST(TickStreaming, SlowThresholdsAreTheSnapshots) {
  std::vector<TraceEvent> events;
  double t = 0;
  const auto rounds = [&](int count, double router, double dns, double internet) {
    for (int i = 0; i < count; ++i, t += 2) round(events, t, router + (i % 3), dns + (i % 5), internet + (i % 4));
  };
  rounds(60, 3, 12, 18);
  rounds(8, 40, 90, 120);  // slow past the router
  t += 7200;               // two hours without data, the spell unfinished
  rounds(20, 40, 90, 120);
  t += 30;                 // a short silence
  rounds(20, 3, 12, 18);
  events.push_back(TraceEvent::gap(at(t)));
  t += 900;
  rounds(15, 3, 12, 18);

  const auto& policy = HealthPolicy::standard();
  const auto snapshots = TraceReplayer::replay(events, policy, 2);
  const auto ticks = EpisodeLabeler::ticks(events, policy, 2);
  ASSERT_EQ(ticks.size(), 123u);
  std::size_t at = 0;
  for (const auto& tick : ticks) {
    while (at < snapshots.size() && snapshots[at].first < tick.time) ++at;
    ASSERT_LT(at, snapshots.size());
    ASSERT_EQ(snapshots[at].first, tick.time);
    std::map<HopID, double> lines;
    for (HopID hop : {HopID::router, HopID::dns, HopID::internet}) {
      const auto health = snapshots[at].second.hops.find(hop);
      if (health != snapshots[at].second.hops.end() && health->second.slowAboveMs) lines[hop] = *health->second.slowAboveMs;
    }
    EXPECT_EQ(tick.spikeLine, lines) << DateCodec::format(tick.time);
  }
}

}  // namespace
}  // namespace pulsebay
