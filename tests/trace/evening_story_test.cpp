#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/lines.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/system_log.hpp"
#include "trace/trace_replayer.hpp"

namespace pulsebay {
namespace {

// An evening in one trace (fixtures/evening.jsonl), with the system log of the same span
// (fixtures/evening.log): a slow spell past the home router, the computer asleep for forty minutes,
// a Wi-Fi drop that comes back on another access point and channel, and a cafe whose router
// ignores pings and answers only over TCP while its DNS server stops answering. The report is
// checked byte for byte against fixtures/evening.report, in UTC.

std::string fixture(const char* name) {
  std::ifstream in(std::string(PULSEBAY_TEST_DIR) + "/trace/fixtures/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EveningStory, ReportMatchesTheGoldenText) {
  const auto events = TraceReplayer::load(std::string(PULSEBAY_TEST_DIR) + "/trace/fixtures/evening.jsonl");
  // The text must outlive the views the lines are.
  const std::string log = fixture("evening.log");
  std::vector<std::string> logLines;
  for (std::string_view line : lines(log)) logLines.emplace_back(line);
  const auto marks = SystemLog::parse(logLines, TimeZone::utc());
  ASSERT_EQ(marks.size(), 5u);

  const auto episodes = EpisodeLabeler::label(events, marks, HealthPolicy::standard(), true, 2, TimeZone::utc());
  EXPECT_EQ(EpisodeLabeler::report(episodes, TimeZone::utc()), fixture("evening.report"));
}

TEST(EveningStory, WithoutTheLogWiFiIsLeftUnchecked) {
  const auto events = TraceReplayer::load(std::string(PULSEBAY_TEST_DIR) + "/trace/fixtures/evening.jsonl");
  const auto episodes = EpisodeLabeler::label(events, {}, HealthPolicy::standard(), false, 2, TimeZone::utc());
  ASSERT_EQ(episodes.size(), 3u);
  for (const Episode& episode : episodes) {
    EXPECT_EQ(episode.notChecked.front(), "Wi\u2011Fi dropping or roaming: the system log wasn't read");
  }
  // Without the marks only the round with the lost link sample blames Wi-Fi.
  std::vector<TroubleCause> causes;
  for (const LabelledPhase& phase : episodes[1].phases) causes.push_back(phase.cause);
  EXPECT_EQ(causes, (std::vector<TroubleCause>{TroubleCause::routerDown, TroubleCause::wifiDropped, TroubleCause::dnsOnly}));
}

}  // namespace
}  // namespace pulsebay
