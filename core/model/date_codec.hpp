#pragma once
// The one date format of trace files and JSON forms: ISO 8601 in UTC with exactly three fraction
// digits, e.g. 2025-03-01T12:00:05.250Z. Finer fractions are cut (towards the past) when written.

#include <optional>
#include <string>
#include <string_view>

#include "model/date.hpp"

namespace pulsebay::DateCodec {

std::string format(Date date);
// Strict: exactly "YYYY-MM-DDTHH:MM:SS.fffZ" naming a real calendar time; anything else is absent.
std::optional<Date> parse(std::string_view text);
// Without fraction, e.g. 2025-03-01T12:00:05Z (used to name trace files).
std::string formatSeconds(Date date);

}  // namespace pulsebay::DateCodec
