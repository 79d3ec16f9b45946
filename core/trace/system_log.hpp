#pragma once
// Marks read from the system journal: the filter that selects the entries of the Wi-Fi supplicant,
// the network managers, the resolver and the kernel, and the parser of timestamped log lines.
// Running journalctl (or reading the journal) is the caller's; nothing in the programs does it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "trace/system_mark.hpp"
#include "trace/time_zone.hpp"

namespace pulsebay::SystemLog {

// Journal matches, in journalctl's argument form ("+" separates alternatives).
inline constexpr std::array<std::string_view, 9> predicate{
    "SYSLOG_IDENTIFIER=wpa_supplicant", "+", "SYSLOG_IDENTIFIER=NetworkManager", "+",
    "SYSLOG_IDENTIFIER=systemd-networkd", "+", "SYSLOG_IDENTIFIER=systemd-resolved", "+", "_TRANSPORT=kernel",
};

// One mark per line that starts with a "yyyy-MM-dd HH:mm:ss.SSS" time in `zone`, one separator
// character, and holds one of the known fragments; other lines are skipped. Marks keep line order.
std::vector<SystemMark> parse(const std::vector<std::string>& lines, const TimeZone& zone);

}  // namespace pulsebay::SystemLog
