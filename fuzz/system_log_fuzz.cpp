// Timestamped lines of the system journal, read into marks, in a fixed zone chosen by the input.

#include <chrono>

#include "trace/system_log.hpp"
#include "trace/time_zone.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Offsets of -12:00 ... +14:00 in quarter hours, as real zones use.
  const auto zone = data[0] == 0 ? TimeZone::utc()
                                 : TimeZone::fixed(std::chrono::minutes(15 * (data[0] % 105) - 12 * 60));
  const auto text = fuzz::text(data + 1, size - 1);
  const auto lines = fuzz::lines(text);

  const auto marks = SystemLog::parse(lines, zone);
  FUZZ_CHECK(marks.size() <= lines.size());

  // A timestamp that reads names a calendar time, which writes back to the same text.
  for (const auto& line : lines) {
    const std::string_view stamp = std::string_view(line).substr(0, 23);
    if (const auto date = parseLogTimestamp(stamp, zone)) FUZZ_CHECK(logTimestampText(*date, zone) == stamp);
  }
  return 0;
}
