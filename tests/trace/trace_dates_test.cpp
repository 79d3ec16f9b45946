#include <gtest/gtest.h>

#include <string>

#include "engine/trace_event.hpp"
#include "model/json_strict.hpp"
#include "trace/trace_replayer.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono;

Date at(int day, int h, int mi, int s, int ms) {
  return time_point_cast<Duration>(sys_days{year{2025} / March / day} + hours{h} + minutes{mi} + seconds{s} +
                                   milliseconds{ms});
}

std::string gapLine(const std::string& date) { return R"({"gap":{"time":")" + date + R"("}})"; }

// Dates written by other tools than the recorder: any zone designator, fractions of 1 to 9 digits.
TEST(TraceDates, AnyZoneAndFractionWidth) {
  struct Case {
    const char* text;
    Date expected;
  } cases[] = {
      {"2025-03-01T12:00:05.250Z", at(1, 12, 0, 5, 250)},
      {"2025-03-01T13:00:05.250+01:00", at(1, 12, 0, 5, 250)},
      {"2025-03-01T06:30:05.250-05:30", at(1, 12, 0, 5, 250)},
      {"2025-03-02T00:30:05.250+12:30", at(1, 12, 0, 5, 250)},
      {"2025-03-01T12:00:05.250+00:00", at(1, 12, 0, 5, 250)},
      {"2025-03-01T12:00:05.250-00:00", at(1, 12, 0, 5, 250)},
      {"2025-03-01T14:00:05.250+0200", at(1, 12, 0, 5, 250)},
      {"2025-03-01T14:00:05.250+02", at(1, 12, 0, 5, 250)},
      {"2025-03-01T12:00:05.2Z", at(1, 12, 0, 5, 200)},
      {"2025-03-01T12:00:05.25Z", at(1, 12, 0, 5, 250)},
      {"2025-03-01T12:00:05.2509Z", at(1, 12, 0, 5, 250)},
      {"2025-03-01T12:00:05.123456789Z", at(1, 12, 0, 5, 123)},
      {"2025-03-01T00:00:00.000+01:00", at(1, 0, 0, 0, 0) - hours(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TraceEvent::decode(gapLine(c.text)), TraceEvent::gap(c.expected)) << c.text;
  }
  // Dates inside a sample's object are read the same way.
  const auto sample = TraceEvent::decode(
      R"({"sample":{"_0":{"hop":"dns","tag":"normal","time":"2025-03-01T07:00:05.25-05:00"},"key":{"interface":"eth0"}}})");
  EXPECT_EQ(sample.time(), at(1, 12, 0, 5, 250));
}

// A date that does not read fails the line with the date text itself as the description.
TEST(TraceDates, TheErrorIsTheDateText) {
  for (const char* text : {
           "2025-03-01T12:00:05Z",             // no fraction
           "2025-03-01T12:00:05.250",          // no zone
           "2025-03-01T12:00:05.Z",            // an empty fraction
           "2025-03-01T12:00:05.1234567890Z",  // ten fraction digits
           "2025-03-01T12:00:05.250+1:00",
           "2025-03-01T12:00:05.250+24:00",
           "2025-03-01T12:00:05.250+01:60",
           "2025-03-01T12:00:05.250+01:",
           "2025-03-01T12:00:05.250+010",
           "2025-03-01T12:00:05.250ZZ",
           "2025-03-01T12:00:05.250 Z",
           "2025-02-30T12:00:05.250Z",
           "2025-03-01T24:00:05.250Z",
           "2025-03-01 12:00:05.250Z",
           "",
       }) {
    try {
      TraceEvent::decode(gapLine(text));
      ADD_FAILURE() << text << ": decoded";
    } catch (const DecodingError& error) {
      EXPECT_STREQ(error.what(), text);
    }
  }
  // Through a whole file the same error comes out.
  try {
    TraceReplayer::decode(gapLine("2025-03-01T12:00:05.250Z") + "\n" + gapLine("2025-03-01T12:00:05Z") + "\n");
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_STREQ(error.what(), "line 2: 2025-03-01T12:00:05Z");
  }
}

}  // namespace
}  // namespace pulsebay
