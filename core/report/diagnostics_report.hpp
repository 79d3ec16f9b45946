#pragma once
// The plain-text report the user copies from the panel to paste into a support request: the time,
// the link, the verdict, one line per hop, the DNS servers, the public IP, the last speed test and
// the versions. Pure functions, apart from the two that read the running system's name and clock
// zone.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dns/dns_selection.hpp"
#include "model/date.hpp"
#include "model/engine_snapshot.hpp"
#include "model/hop_health.hpp"
#include "model/hop_id.hpp"
#include "model/speed_test_summary.hpp"

namespace pulsebay::DiagnosticsReport {

// The whole report, its lines joined by line feeds and ending with one.
std::string text(const EngineSnapshot& snapshot, const std::optional<DNSSelection>& dns,
                 const std::optional<SpeedTestSummary>& speedTest, const std::optional<std::string>& publicIP,
                 std::string_view osVersion, std::string_view appVersion, Date now);

// "Router (192.168.1.1): 4 ms now, usually 3 ms", "VPN (wg0): connected, fine", …
std::string hopLine(HopID hop, const EngineSnapshot& snapshot, const std::optional<DNSSelection>& dns);

// "no reply" when down; "fine", "slow" or "checking" without a current latency; otherwise the
// numbers: "12 ms now, usually 9 ms, 13% lost".
std::string hopStatusPhrase(const HopHealth& health);

// ISO 8601 in the current local zone, to the second, with the offset ("Z" at a zero offset):
// "2026-03-14T09:26:53+01:00".
std::string dateText(Date date);

// "Pulsebay 1.2.0 (417)"; a "?" stands for an empty version or build number.
std::string applicationText(std::string_view version, std::string_view build);

// NAME and VERSION_ID of an os-release file's text, joined by a space ("Debian GNU/Linux 12");
// NAME defaults to "Linux" as the file format says.
std::string osReleaseText(std::string_view osRelease);

// The running system's name from the first readable os-release file; without one, "Linux" and the
// kernel release.
std::string operatingSystemText(std::span<const std::filesystem::path> osReleaseFiles);
std::string operatingSystemText();

}  // namespace pulsebay::DiagnosticsReport
