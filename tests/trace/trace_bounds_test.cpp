// Traces that would hold a replay for hours or take more memory than a computer has are refused
// before anything is played, with a message that says which limit; every line that doesn't decode
// is named by its number.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "engine/trace_event.hpp"
#include "model/date_codec.hpp"
#include "model/health_policy.hpp"
#include "support/scratch_dir.hpp"
#include "trace/episode_labeler.hpp"
#include "trace/trace_reader.hpp"
#include "trace/trace_replayer.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono_literals;
namespace TR = TraceReplayer;

Date date(const char* text) { return *DateCodec::parse(text); }

TraceEvent gapAt(Date time) { return TraceEvent::gap(time); }

TEST(TraceBounds, TheNumberOfMomentsIsCheckedBeforeTheFirst) {
  const struct {
    const char* name;
    Date first, last;
    Duration step;
    std::int64_t limit;
    std::optional<std::int64_t> ticks;  // absent: refused
  } cases[] = {
      {"one moment", date("2025-03-01T00:00:00.000Z"), date("2025-03-01T00:00:00.000Z"), 2s, 10, 1},
      {"exactly the limit", date("2025-03-01T00:00:00.000Z"), date("2025-03-01T00:00:18.000Z"), 2s, 10, 10},
      {"one over", date("2025-03-01T00:00:00.000Z"), date("2025-03-01T00:00:20.000Z"), 2s, 10, std::nullopt},
      {"a part step left over", date("2025-03-01T00:00:00.000Z"), date("2025-03-01T00:00:19.999Z"), 2s, 10, 10},
      // Wider than a signed count of nanoseconds: no overflow, just too many.
      {"1678 to 2261", date("1678-01-01T00:00:00.000Z"), date("2261-12-31T00:00:00.000Z"), 1ns, TR::maxTicks,
       std::nullopt},
      {"1970 to 2262 in two-second steps", date("1970-01-01T00:00:00.000Z"), date("2262-04-10T00:00:00.000Z"), 2s,
       TR::maxTicks, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ticks) {
      EXPECT_EQ(TR::checkedTicks(c.first, c.last, c.step, c.limit), *c.ticks);
    } else {
      EXPECT_THROW(TR::checkedTicks(c.first, c.last, c.step, c.limit), TR::LimitError);
    }
  }
}

// The reproduction: two events dated 1970 and 2262 replayed for an hour; now refused at once.
TEST(TraceBounds, EveryReplayFormRefusesASpanTooLongBeforeStarting) {
  const std::vector<TraceEvent> events{gapAt(date("1970-01-01T00:00:00.000Z")), gapAt(date("2262-04-10T00:00:00.000Z"))};
  int moments = 0;
  try {
    TR::replay(events, HealthPolicy::standard(), 2, [&](Date, const EngineSnapshot&) { ++moments; });
    ADD_FAILURE() << "replayed";
  } catch (const TR::LimitError& error) {
    EXPECT_NE(std::string(error.what()).find("more than the 400000 a replay plays"), std::string::npos) << error.what();
  }
  EXPECT_EQ(moments, 0);
  EXPECT_THROW(TR::verdicts(events, HealthPolicy::standard(), 2), TR::LimitError);
  EXPECT_THROW(TR::snapshots(events, HealthPolicy::standard(), 2), TR::LimitError);
}

TEST(TraceBounds, FormsThatKeepEverySnapshotHoldADayAtTwoSeconds) {
  const Date start = date("2025-03-01T00:00:00.000Z");
  const std::vector<TraceEvent> events{gapAt(start), gapAt(start + 2s * TR::maxSnapshots)};
  EXPECT_THROW(TR::replay(events, HealthPolicy::standard(), 2), TR::LimitError);
  // The verdicts alone are small: the same span plays.
  EXPECT_EQ(TR::verdicts(events, HealthPolicy::standard(), 2).size(), std::size_t(TR::maxSnapshots) + 1);
}

class TraceFileBounds : public testing::Test {
 protected:
  test_support::ScratchDir dir;
};

TEST_F(TraceFileBounds, ATraceWithTooManyLinesIsRefusedBeforeAnyIsDecoded) {
  const auto file = dir.path() / "long.jsonl";
  {
    // Lines that would not decode: the refusal comes from counting, before decoding.
    std::ofstream out(file, std::ios::binary);
    const std::string lines(2 * 100'000, '\n');
    std::string block;
    for (int i = 0; i < 100'000; ++i) block += "x\n";
    for (std::size_t i = 0; i <= TR::maxEvents / 100'000; ++i) out << block;
    out << lines;  // blank lines are no events
  }
  try {
    TR::load(file);
    ADD_FAILURE() << "loaded";
  } catch (const TR::LimitError& error) {
    EXPECT_EQ(std::string(error.what()),
              file.string() + " holds 1100000 lines, more than the 1000000 events a trace loads at once; label it from "
                              "the file, which reads it in little memory");
  }
}

TEST_F(TraceFileBounds, ADateOutsideWhatADateHoldsNamesItsLine) {
  const std::string good = R"({"gap":{"time":"2025-03-01T00:00:00.000Z"}})";
  const std::string far = R"({"gap":{"time":"2300-01-01T00:00:00.000Z"}})";
  const std::string text = good + "\n\n" + good + "\n" + good + "\n" + far + "\n" + good + "\n";
  const std::string expected =
      "line 5: the date 2300-01-01T00:00:00.000Z is outside the years a date can hold (1677-09-21 to 2262-04-11)";
  const auto file = dir.write("far.jsonl", text);
  try {
    TR::load(file);
    ADD_FAILURE() << "loaded";
  } catch (const DateRangeError& error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
  try {
    TR::decode(text);
    ADD_FAILURE() << "decoded";
  } catch (const DateRangeError& error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
}

// Each bad line, third in its file after a good one and a blank one, is named in every way a trace is
// read: loaded, decoded from memory, and labelled from its file.
TEST_F(TraceFileBounds, EveryLineThatDoesNotDecodeNamesItsLine) {
  const std::string good = R"({"gap":{"time":"2025-03-01T00:00:00.000Z"}})";
  const struct {
    const char* name;
    std::string line;
    std::string message;  // after "line 3: "
  } cases[] = {
      {"no such day and time", R"({"gap":{"time":"2025-02-30T25:61:61.000Z"}})", "2025-02-30T25:61:61.000Z"},
      {"year before one", R"({"gap":{"time":"-0001-01-01T00:00:00.000Z"}})", "-0001-01-01T00:00:00.000Z"},
      {"a number past what a double holds",
       R"({"sample":{"_0":{"hop":"router","latencyMs":1e999,"tag":"normal","time":"2025-03-01T00:00:02.000Z"},"key":{"interface":"wlan0"}}})",
       "\"latencyMs\": expected a finite number"},
      {"the same under a name nothing reads", R"({"link":{"_0":{"channel":36,"extra":1E400},"time":"2025-03-01T00:00:00.000Z"}})",
       "not a JSON line: a number too large at byte 41"},
      {"the same given twice, the last value good", R"({"link":{"_0":{"channel":36,"txRateMbps":1E400,"txRateMbps":433.3},"time":"2025-03-01T00:00:00.000Z"}})",
       "not a JSON line: a number too large at byte 46"},
      {"two cases", R"({"gap":{"time":"2025-03-01T00:00:00.000Z"},"link":{"_0":{},"time":"2025-03-01T00:00:00.000Z"}})",
       "Invalid number of keys found, expected one."},
      {"not JSON", "gap at noon", "not a JSON line: expected a value at byte 0"},
      {"a date out of range", R"({"gap":{"time":"2300-01-01T00:00:00.000Z"}})",
       "the date 2300-01-01T00:00:00.000Z is outside the years a date can hold (1677-09-21 to 2262-04-11)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = good + "\n\n" + c.line + "\n" + good + "\n";
    const auto file = dir.write("bad.jsonl", text);
    const std::string expected = "line 3: " + c.message;
    const auto expectNamed = [&](const char* how, const auto& read) {
      try {
        read();
        ADD_FAILURE() << how << ": read";
      } catch (const DecodingError& error) {
        EXPECT_EQ(std::string(error.what()), expected) << how;
      }
    };
    expectNamed("load", [&] { TR::load(file); });
    expectNamed("decode", [&] { TR::decode(text); });
    expectNamed("label", [&] { EpisodeLabeler::label(file, {}, HealthPolicy::standard(), false, 2, TimeZone::utc()); });
  }
  // A line longer than any the engine writes is named too.
  const auto file = dir.write("long.jsonl", good + "\n" + std::string(TraceReader::maxLine + 1, 'x') + "\n");
  try {
    TR::load(file);
    ADD_FAILURE() << "loaded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(std::string(error.what()), "line 2: longer than 1048576 bytes");
  }
}

// The reproduction: a new network on every sample line took 4.5 KB each until memory ran out. The
// samples of one network more than the limit are refused before the first moment, in memory and
// from a file; the limit itself plays.
TEST_F(TraceFileBounds, ATraceOfTooManyNetworksIsRefusedBeforeReplaying) {
  const Date start = date("2025-03-01T00:00:00.000Z");
  const auto sampleOn = [&](std::size_t network) {
    Sample sample;
    sample.hop = HopID::router;
    sample.time = start + 1s * static_cast<int>(network);
    sample.latencyMs = 3.0;
    return TraceEvent::sample(sample,
                              NetworkKey{"eth" + std::to_string(network), std::nullopt, std::nullopt});
  };
  std::vector<TraceEvent> events;
  std::string text;
  for (std::size_t network = 0; network < TR::maxNetworks; ++network) {
    // Each network twice, and a network event that names one without a sample: neither counts again.
    for (int twice = 0; twice < 2; ++twice) events.push_back(sampleOn(network));
    events.push_back(TraceEvent::network(NetworkKey{"tun" + std::to_string(network), std::nullopt, std::nullopt}, start));
  }
  EXPECT_NO_THROW(TR::verdicts(events, HealthPolicy::standard(), 2));
  events.push_back(sampleOn(TR::maxNetworks));
  for (const auto& event : events) text += event.encode() + "\n";
  const auto file = dir.write("networks.jsonl", text);
  const std::string expected =
      "the trace holds samples of more than 1000 networks, the most a replay keeps histories for; replay or label a "
      "part of it";
  const auto expectRefused = [&](const char* how, const auto& replay) {
    try {
      replay();
      ADD_FAILURE() << how << ": replayed";
    } catch (const TR::LimitError& error) {
      EXPECT_EQ(std::string(error.what()), expected) << how;
    }
  };
  int moments = 0;
  expectRefused("replay", [&] {
    TR::replay(events, HealthPolicy::standard(), 2, [&](Date, const EngineSnapshot&) { ++moments; });
  });
  EXPECT_EQ(moments, 0);
  expectRefused("verdicts", [&] { TR::verdicts(events, HealthPolicy::standard(), 2); });
  expectRefused("ticks", [&] { EpisodeLabeler::ticks(events, HealthPolicy::standard(), 2); });
  expectRefused("label", [&] { EpisodeLabeler::label(events, {}, HealthPolicy::standard(), false, 2, TimeZone::utc()); });
  expectRefused("label a file", [&] {
    EpisodeLabeler::label(file, {}, HealthPolicy::standard(), false, 2, TimeZone::utc());
  });
}

TEST_F(TraceFileBounds, OnlyARegularFileIsRead) {
  const auto fifo = dir.path() / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "folder.jsonl");
  const struct {
    std::filesystem::path file;
    const char* words;
  } cases[] = {
      {fifo, " is not a regular file"},
      {dir.path() / "folder.jsonl", " is a folder, not a file"},
      {"/dev/zero", " is not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      TR::load(c.file);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const std::system_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.file.string() + c.words), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace pulsebay
