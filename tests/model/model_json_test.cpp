/*
 * Pins the text forms of the model: dates, samples and network keys as JSON, and the splitting of
 * text into lines. Encoding and decoding are tested as a pair, so a value must come back equal,
 * and the exact text is checked as well. Decoding accepts unknown fields and null for optional
 * ones, but refuses missing required fields, wrong types and unknown names.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "model/date_codec.hpp"
#include "model/lines.hpp"
#include "model/model_json.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono;
using nlohmann::json;

Date at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return time_point_cast<Duration>(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                                   milliseconds{ms});
}

TEST(DateCodec, FormatsCutsAndParsesStrictly) {
  EXPECT_EQ(DateCodec::format(at(2025, 3, 1, 12, 0, 5, 250)), "2025-03-01T12:00:05.250Z");
  EXPECT_EQ(DateCodec::format(at(2025, 3, 1, 12, 0, 5, 250) + microseconds(999)), "2025-03-01T12:00:05.250Z");
  // Half a millisecond before the epoch is cut downwards to .999 of the previous second. Cutting
  // towards zero would give 1970-01-01T00:00:00.000Z.
  EXPECT_EQ(DateCodec::format(Date{} - milliseconds(1) + microseconds(500)), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(DateCodec::formatSeconds(at(2025, 3, 1, 12, 0, 5, 250)), "2025-03-01T12:00:05Z");
  EXPECT_EQ(DateCodec::parse("2025-03-01T12:00:05.250Z"), at(2025, 3, 1, 12, 0, 5, 250));
  EXPECT_EQ(DateCodec::parse("2024-02-29T23:59:59.999Z"), at(2024, 2, 29, 23, 59, 59, 999));
  // One form only is accepted: a capital T, three fraction digits and a closing Z, with every
  // field in range. 29 February passes above for 2024 and fails here for 2025.
  for (const char* bad : {"", "2025-03-01T12:00:05Z", "2025-03-01T12:00:05.25Z", "2025-03-01 12:00:05.250Z",
                          "2025-02-29T12:00:05.250Z", "2025-03-01T24:00:05.250Z", "2025-03-01T12:00:05.250+01",
                          "2025-03-01T12:00:05.2a0Z", "+025-03-01T12:00:05.250Z", "2025-13-01T12:00:05.250Z"}) {
    EXPECT_FALSE(DateCodec::parse(bad)) << bad;
  }
}

TEST(ModelJson, SampleRoundTripAndLostSample) {
  Sample lost{HopID::router, at(2025, 3, 1, 12, 0, 5, 250), std::nullopt, SampleTag::speedTest, ProbeMethod::tcp};
  const json encoded = lost;
  // The JSON library sorts object keys by name, which makes the text predictable. The lost sample
  // has no latencyMs key at all, rather than a null.
  EXPECT_EQ(encoded.dump(), R"({"hop":"router","method":"tcp","tag":"speedTest","time":"2025-03-01T12:00:05.250Z"})");
  EXPECT_EQ(encoded.get<Sample>(), lost);

  Sample answered{HopID::dns, at(2025, 3, 1, 12, 0, 5, 0), 12.5, SampleTag::normal, std::nullopt};
  EXPECT_EQ(json(answered).get<Sample>(), answered);
  // JSON has no NaN and the library would write it as null, which decoding accepts for a missing
  // latency. Throwing keeps a broken number from turning into a lost sample.
  EXPECT_THROW(json(Sample{HopID::dns, {}, std::nan(""), SampleTag::normal, {}}), EncodingError);
}

TEST(ModelJson, DecodingIsStrict) {
  // The bad texts below are all valid JSON, so the error comes from the conversion to Sample and
  // not from the parser.
  const auto decode = [](const char* text) { return json::parse(text).get<Sample>(); };
  EXPECT_NO_THROW(decode(R"({"hop":"dns","time":"2025-03-01T12:00:05.250Z","tag":"normal","latencyMs":null,
                             "method":null,"extra":1})"));
  for (const char* bad : {
           R"({"time":"2025-03-01T12:00:05.250Z","tag":"normal"})",
           R"({"hop":"gateway","time":"2025-03-01T12:00:05.250Z","tag":"normal"})",
           R"({"hop":"dns","time":"yesterday","tag":"normal"})",
           R"({"hop":"dns","time":"2025-03-01T12:00:05.250Z","tag":"normal","latencyMs":"12"})",
           R"({"hop":"dns","time":"2025-03-01T12:00:05.250Z","tag":"normal","method":"icmp"})",
           R"({"hop":"dns","time":"2025-03-01T12:00:05.250Z"})",
           R"(["dns"])",
       }) {
    EXPECT_THROW(decode(bad), DecodingError) << bad;
  }

  NetworkKey key{"wlan0", std::nullopt, "wg0"};
  EXPECT_EQ(json(key).dump(), R"({"interface":"wlan0","vpn":"wg0"})");
  EXPECT_EQ(json(key).get<NetworkKey>(), key);
  EXPECT_THROW(json::parse(R"({"routerMAC":"x"})").get<NetworkKey>(), DecodingError);
  EXPECT_THROW(json::parse(R"({"interface":3})").get<NetworkKey>(), DecodingError);
}

// Empty pieces are dropped, which is why \r\n acts as one break and "\n\n" gives no lines. The
// results are views into the text, so the text must outlive them. U+0085 is the byte pair C2 85;
// the lone byte 85 also ends other characters, and a cut-off E2 80 at the end of the text is kept
// as it is.
TEST(Lines, SplitsAtEveryBreakOverUtf8) {
  struct Case {
    std::string text;
    std::vector<std::string_view> expected;
  } cases[] = {
      {"", {}},
      {"one\r\ntwo\n\nthree", {"one", "two", "three"}},
      {"a\vb\fc\rd", {"a", "b", "c", "d"}},
      {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
      {"\u00C5\u0105x", {"\u00C5\u0105x"}},  // 0x85 inside another character is not a break
      {"\n\n", {}},
      {"bad \xC2\xFF\x85 utf8\n", {"bad \xC2\xFF\x85 utf8"}},
      {"\xE2\x80", {"\xE2\x80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace pulsebay
