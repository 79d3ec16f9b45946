// The network-quality tool's summary, read back from its standard output.

#include <cmath>

#include "model/speed_test_summary.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto output = fuzz::text(data, size);

  if (const auto summary = SpeedTestSummary::fromOutput(output)) {
    FUZZ_CHECK(summary->downMbps || summary->upMbps || summary->responsivenessRPM);
    if (summary->responsiveness) {
      for (char c : *summary->responsiveness) {
        // Plain ranges keep the test independent of the locale, and a negative char is simply
        // refused, where isalpha would be undefined for it.
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
      }
    }
    FUZZ_CHECK(fuzz::isUTF8(summary->line()));
  }

  // The line parsers are also called directly, so they are exercised even when the output as a
  // whole gives no summary.
  for (const auto& line : fuzz::lines(output)) {
    if (const auto rate = SpeedTestSummary::parseRate(line)) {
      FUZZ_CHECK(fuzz::isUTF8(SpeedTestSummary::formatRate(*rate)));
    }
    // Zero is accepted as a reading; only a negative number fails.
    if (const auto rpm = SpeedTestSummary::parseRPM(line)) FUZZ_CHECK(*rpm >= 0);
  }
  return 0;
}
