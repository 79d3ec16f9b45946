#pragma once
// Turns the output of `journalctl -o json` (one entry per line) into the timestamped lines that
// SystemLog::parse reads: "yyyy-MM-dd HH:mm:ss.SSS identifier[pid]: message", times in `zone`.
// Entries without a usable time or message are passed over.

#include <string>
#include <string_view>
#include <vector>

#include "trace/time_zone.hpp"

namespace pulsebay::JournalLines {

std::vector<std::string> fromJSON(std::string_view output, const TimeZone& zone);

}  // namespace pulsebay::JournalLines
