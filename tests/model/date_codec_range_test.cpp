#include <gtest/gtest.h>

#include "model/date_codec.hpp"

namespace pulsebay {
namespace {

// Dates are integer nanoseconds since 1970, which reach from 1677-09-21 to 2262-04-11. A well-formed
// stamp outside that range is refused instead of overflowing.
TEST(DateCodecRange, TimesADateCannotHoldAreNotRead) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {"2025-03-01T19:00:44.300Z", true},
      {"1677-09-22T00:00:00.000Z", true},
      {"2262-04-10T23:59:59.999Z", true},
      {"2262-04-12T00:00:00.000Z", false},
      {"4050-03-01T19:00:44.300Z", false},
      {"9999-12-31T23:59:59.999Z", false},
      {"1677-09-20T00:00:00.000Z", false},
      {"0000-01-01T00:00:00.000Z", false},
  };
  for (const auto& c : cases) {
    const auto date = DateCodec::parse(c.text);
    EXPECT_EQ(date.has_value(), c.read) << c.text;
    if (date) {
      EXPECT_EQ(DateCodec::format(*date), c.text);
    }
  }
}

}  // namespace
}  // namespace pulsebay
