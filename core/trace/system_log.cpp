#include "trace/system_log.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace pulsebay::SystemLog {

namespace {

using K = SystemMark::Kind;

// Tested in this order; the first fragment found decides.
constexpr std::array<std::pair<std::string_view, K>, 7> fragments{{
    {"CTRL-EVENT-DISCONNECTED", K::wifiLinkDown},
    {"for new auth to", K::wifiRoamed},
    {"state changed new lease", K::ipv4RouterAssigned},
    {"DHCPv4 address", K::ipv4RouterAssigned},
    {"DHCP lease lost", K::addressRemoved},
    {"state changed no lease", K::addressRemoved},
    {"Using degraded feature set", K::dnsFailureSymptom},
}};

constexpr std::size_t timestampLength = 23;

// Bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t characterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::optional<SystemMark::Kind> kindOf(std::string_view line) {
  for (const auto& [fragment, kind] : fragments) {
    if (line.find(fragment) != std::string_view::npos) return kind;
  }
  return std::nullopt;
}

}  // namespace

std::vector<SystemMark> parse(const std::vector<std::string>& lines, const TimeZone& zone) {
  std::vector<SystemMark> marks;
  for (const std::string& line : lines) {
    if (line.size() <= timestampLength) continue;
    const auto time = parseLogTimestamp(std::string_view(line).substr(0, timestampLength), zone);
    if (!time) continue;
    const auto kind = kindOf(line);
    if (!kind) continue;
    // The timestamp is ASCII, so the separator starts right after it; it may be wider than a byte.
    const std::size_t separator = characterLength(static_cast<unsigned char>(line[timestampLength]));
    const std::size_t textStart = std::min(line.size(), timestampLength + separator);
    marks.push_back(SystemMark{*time, *kind, line.substr(textStart)});
  }
  return marks;
}

}  // namespace pulsebay::SystemLog
