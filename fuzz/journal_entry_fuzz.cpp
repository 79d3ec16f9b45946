// Entries of the journal's JSON output, turned into timestamped log lines.

#include "trace/journal_lines.hpp"
#include "trace/time_zone.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto zone = TimeZone::utc();
  for (const auto& line : JournalLines::fromJSON(fuzz::text(data, size), zone)) {
    // Every line starts with a time the log parser reads back.
    FUZZ_CHECK(line.size() >= 24);
    FUZZ_CHECK(parseLogTimestamp(std::string_view(line).substr(0, 23), zone).has_value());
  }
  return 0;
}
