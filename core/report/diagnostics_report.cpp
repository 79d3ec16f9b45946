/*
 * Turns a snapshot and the values passed beside it into lines of plain text. text() gathers the
 * lines in a vector, takes the hops from hopOrder and words each through hopLine, then cleans and
 * joins the lot. hopLine looks up the hop's health and phrases it with hopStatusPhrase, or with
 * statusWord for the VPN. The system and application names reach text() as finished strings;
 * separate functions here build such strings from os-release text, uname or version numbers.
 */
#include "report/diagnostics_report.hpp"

#include <sys/utsname.h>

#include <cmath>
#include <ctime>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "model/plain_text.hpp"
#include "model/verdict_builder.hpp"
#include "platform/bounded_file.hpp"

namespace pulsebay::DiagnosticsReport {

namespace {

// Long enough for any line the report writes; an outside text longer than that is cut.
constexpr std::size_t reportLineLimit = 1024;

// The separator goes in only once the result holds something, so empty parts at the front leave no
// trace, while later ones keep their separator. The report opens with a fixed title, which is why
// its blank lines survive the join.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string result;
  for (const auto& part : parts) {
    if (!result.empty()) result += separator;
    result += part;
  }
  return result;
}

// A whole number, rounded with halves away from zero; "?" for a value that is not finite.
std::string roundedText(double value) {
  if (!std::isfinite(value)) return "?";
  // Rounding comes first because "{:.0f}" alone sends ties to the even number: 2.5 would print as
  // 2 instead of 3.
  return fmt::format("{:.0f}", std::round(value));
}

std::string dBmText(int dBm) {
  // The sign comes from glyph::minus, so the number is negated before formatting. Widening it
  // first keeps the negation of the lowest int from overflowing.
  if (dBm < 0) return std::string(glyph::minus) + fmt::format("{}", -static_cast<long long>(dBm)) + " dBm";
  return fmt::format("{} dBm", dBm);
}

HopHealth healthOf(HopID hop, const EngineSnapshot& snapshot) {
  const auto it = snapshot.hops.find(hop);
  return it == snapshot.hops.end() ? HopHealth::unknown() : it->second;
}

std::string_view statusWord(HopStatus status) {
  switch (status) {
    case HopStatus::healthy:
      return "fine";
    case HopStatus::degraded:
      return "slow";
    case HopStatus::down:
      return "not responding";
    // Leaves the switch for the shared return, which also catches a value outside the enumerators.
    case HopStatus::unknown:
      break;
  }
  return "checking";
}

std::string linkLine(const NetworkSnapshot& network) {
  std::string line = network.link.label();
  std::vector<std::string> details;
  if (const auto* wifi = network.link.wifiInfo()) {
    details.push_back(dBmText(wifi->rssi));
    details.push_back(roundedText(wifi->txRateMbps) + " Mbps");
    if (auto band = wifi->bandText()) details.push_back(std::move(*band));
  }
  // linkInterface wins over primaryInterface; with neither set the name is left out.
  if (const auto& name = network.linkInterface ? network.linkInterface : network.primaryInterface) {
    details.push_back(*name);
  }
  if (!details.empty()) line += ": " + joined(details, glyph::separator);
  return line;
}

// The value of an os-release assignment: quotes removed, backslash escapes undone inside double
// quotes.
std::string osReleaseValue(std::string_view raw) {
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  // Backslashes inside single quotes stay as they are.
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return std::string(raw.substr(1, raw.size() - 2));
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Skips the backslash and keeps what follows, so a\"b gives a"b and a doubled backslash
      // gives one. A backslash at the very end has nothing to escape and is kept.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    return value;
  }
  return std::string(raw);
}

std::string_view trimmed(std::string_view text) {
  // The carriage return counts as blank so that lines ending in CR LF parse like those ending in
  // LF. The result is a view into the argument, not a copy.
  const auto start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::string hopStatusPhrase(const HopHealth& health) {
  // Tested before the latency, so a hop that is down reads "no reply" even if a current latency is
  // still set.
  if (health.status == HopStatus::down) return "no reply";
  if (!health.currentMs) {
    if (health.status == HopStatus::healthy) return "fine";
    if (health.status == HopStatus::degraded) return "slow";
    return "checking";
  }
  std::vector<std::string> parts{VerdictBuilder::latencyText(*health.currentMs) + " now"};
  if (health.baselineMs) parts.push_back("usually " + VerdictBuilder::latencyText(*health.baselineMs));
  // lossRatio is a fraction: 0.125 becomes 12.5 and prints as "13% lost". Zero loss is not
  // mentioned.
  if (health.lossRatio > 0) parts.push_back(roundedText(health.lossRatio * 100) + "% lost");
  return joined(parts, ", ");
}

std::string hopLine(HopID hop, const EngineSnapshot& snapshot, const std::optional<DNSSelection>& dns) {
  const auto& network = snapshot.network;
  const auto health = healthOf(hop, snapshot);
  switch (hop) {
    case HopID::link:
      return linkLine(network);
    case HopID::router: {
      std::string line = "Router";
      // localGateway is preferred to gateway; without either the line has no parentheses.
      if (const auto& address = network.localGateway ? network.localGateway : network.gateway) {
        line += " (" + *address + ")";
      }
      return line + ": " + hopStatusPhrase(health);
    }
    case HopID::vpn: {
      std::string line = "VPN";
      if (network.vpnInterface) line += " (" + *network.vpnInterface + ")";
      // Tunnel state and health are separate inputs, so "tunnel gone" can stand beside any status
      // word.
      line += network.vpnTunnelUp ? ": connected, " : ": tunnel gone, ";
      return line + std::string(statusWord(health.status));
    }
    case HopID::dns: {
      std::vector<std::string> parts;
      if (dns) parts.push_back(dns->displayName());
      // Only the first server is named here; text() lists all of them on a line of its own.
      if (!network.dnsServers.empty()) parts.push_back(network.dnsServers.front());
      std::string line = "DNS";
      if (!parts.empty()) line += " (" + joined(parts, glyph::separator) + ")";
      return line + ": " + hopStatusPhrase(health);
    }
    case HopID::internet:
      break;
  }
  return "Internet: " + hopStatusPhrase(health);
}

std::string text(const EngineSnapshot& snapshot, const std::optional<DNSSelection>& dns,
                 const std::optional<SpeedTestSummary>& speedTest, const std::optional<std::string>& publicIP,
                 std::string_view osVersion, std::string_view appVersion, Date now) {
  const auto& network = snapshot.network;
  std::vector<std::string> lines;
  lines.push_back("Pulsebay diagnostics" + std::string(glyph::separator) + dateText(now));
  lines.push_back(network.linkTitle());
  lines.push_back(snapshot.verdict.headline);
  if (snapshot.verdict.detail) lines.push_back(*snapshot.verdict.detail);
  lines.emplace_back();
  // Whether a VPN interface is present is all that hopOrder is told; the order it returns is the
  // order of the lines.
  for (const auto hop : hopOrder(network.vpnInterface.has_value())) lines.push_back(hopLine(hop, snapshot, dns));
  lines.emplace_back();
  lines.push_back("DNS servers in effect: " + (network.dnsServers.empty() ? std::string("none")
                                                                          : joined(network.dnsServers, ", ")));
  lines.push_back("Public IP: " + publicIP.value_or("not known yet"));
  lines.push_back("Last speed test: " + (speedTest ? speedTest->line() : std::string("not run")));
  lines.push_back(std::string(osVersion) + std::string(glyph::separator) + std::string(appVersion));
  // The report is pasted into terminals and messages: every line is made plain, since most hold
  // text from outside (names of networks and interfaces, the public-IP page, the system's name).
  for (auto& line : lines) line = plainText(line, reportLineLimit);
  // Joining comes after the cleaning, so the line feeds added here are the report's own and never
  // pass through plainText.
  return joined(lines, "\n") + "\n";
}

std::string dateText(Date date) {
  // Floor rather than truncation keeps times before 1970 from moving forward: half a second before
  // the epoch becomes -1, not 0.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(date));
  ::tzset();  // follow a TZ that changed since the last call
  std::tm local{};
  // localtime_r fails when the year does not fit in tm_year.
  if (::localtime_r(&seconds, &local) == nullptr) return "?";
  // tm_year counts from 1900 and tm_mon from 0. The long constant widens the sum, so that a huge
  // year does not overflow int where long is wider.
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900L, local.tm_mon + 1,
                                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const long offsetMinutes = local.tm_gmtoff / 60;
  if (offsetMinutes == 0) return text + "Z";
  // The sign is printed once, so hours and minutes are taken from the magnitude: -12600 seconds is
  // -210 minutes, giving 3 and 30, hence "-03:30". Dividing the negative number would put a minus
  // on both.
  const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return text + fmt::format("{}{:02}:{:02}", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string applicationText(std::string_view version, std::string_view build) {
  return fmt::format("Pulsebay {} ({})", version.empty() ? "?" : version, build.empty() ? "?" : build);
}

std::string osReleaseText(std::string_view osRelease) {
  std::string name = "Linux";
  std::string versionID;
  while (!osRelease.empty()) {
    const auto end = osRelease.find('\n');
    const auto line = trimmed(osRelease.substr(0, end));
    // The last line may lack a line feed. Without this test npos + 1 would wrap to 0, hand back
    // the same text and loop forever.
    osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    const auto key = line.substr(0, equals);
    auto value = osReleaseValue(line.substr(equals + 1));
    // A later assignment replaces an earlier one, but an empty NAME is ignored. An empty
    // VERSION_ID does take effect and leaves the name alone. The key matches at most one of the
    // two tests, so value is moved from only once.
    if (key == "NAME" && !value.empty()) name = std::move(value);
    if (key == "VERSION_ID") versionID = std::move(value);
  }
  return versionID.empty() ? name : name + " " + versionID;
}

std::string operatingSystemText(std::span<const std::filesystem::path> osReleaseFiles) {
  for (const auto& file : osReleaseFiles) {
    // The first file that can be read settles the answer, even if it holds neither key; later
    // files are not consulted to fill gaps.
    if (const auto content = BoundedFile::readOrNone(file)) return osReleaseText(*content);
  }
  struct utsname system {};
  if (::uname(&system) != 0) return "Linux";
  return std::string("Linux ") + system.release;
}

std::string operatingSystemText() {
  // Order matters: the file under /etc takes precedence over the one under /usr/lib.
  static const std::filesystem::path files[] = {"/etc/os-release", "/usr/lib/os-release"};
  return operatingSystemText(files);
}

}  // namespace pulsebay::DiagnosticsReport
