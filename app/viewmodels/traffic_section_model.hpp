#pragma once
// What the panel's traffic section shows, from the traffic monitor's display.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/nettop_parser.hpp"
#include "tools/traffic_rates.hpp"
#include "viewmodels/spoken_text.hpp"

namespace pulsebay::app::TrafficSection {

// The busiest applications the section lists; the section keeps their room from its first opening.
inline constexpr std::size_t shownApplications = 3;

// The content under the heading: a state sentence or the application rows.
enum class Content { toolMissing, unavailable, idle, rows, measuring };

// A missing sampling tool wins over everything, then unreadable samples; rows show only once a rate
// was measured.
Content content(bool unavailable, bool measured, bool hasRows, bool toolMissing = false);
// The sentence of a state without rows; empty for `rows`.
std::string_view sentence(Content content);

// "↓ 1.5 KB/s  ↑ 200 KB/s": download first, two spaces before the up arrow.
std::string rateText(const Rate& rate);

// "Hide connections" for the expanded row, else "Show connections".
std::string_view rowHint(bool expanded);
// The row's spoken label ("Firefox, down 1.5 KB/s, up 2 KB/s", without arrows) in two: named by the
// application, its rates (which move every second) then the hint in the description.
SpokenText rowSpoken(const std::string& name, const Rate& rate, bool expanded);
bool isExpanded(std::optional<std::int32_t> expanded, std::int32_t pid);

// The name our own speed-test program is shown by: the kernel keeps only the first 15 bytes of a
// process's name ("pulsebay-netqua"), which reads as a fault. Absent for every other process.
std::optional<std::string_view> ownToolName(std::string_view processName);

// "192.0.2.10 · 443": the remote end of a connection; the protocol is not shown.
std::string connectionText(const ConnectionBytes& connection);

}  // namespace pulsebay::app::TrafficSection
