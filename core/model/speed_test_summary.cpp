/*
 * Reads the text of a network-quality run into optional figures and writes them back as one short
 * line. fromOutput splits each line at its first colon, compares the lowercased key and hands the
 * trimmed value to the parser for that figure. A figure that can't be read stays absent without
 * failing the others, and line() leaves it out.
 */
#include "model/speed_test_summary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "model/lines.hpp"

namespace pulsebay {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lowercased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The pieces between spaces, empty pieces dropped.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) result.push_back(text.substr(start, end - start));
    // After the last piece this is size() + 1, which ends the loop.
    start = end + 1;
  }
  return result;
}

// A whole word as a number: an optional "+", then a decimal number, "inf", "infinity" or "nan".
std::optional<double> number(std::string_view word) {
  // from_chars accepts no leading plus, so it is removed here. "+-5" keeps its plus and is
  // therefore refused.
  if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The number must fill the word: "245Mbps" stops after 245 and is refused.
  if (error != std::errc{} || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

// The last word before the first "millisecond", as a number.
std::optional<double> parseLatency(std::string_view value) {
  // Cutting before the stem serves singular and plural alike: "12.5 milliseconds" leaves "12.5".
  const std::size_t at = value.find("millisecond");
  if (at == std::string_view::npos) return std::nullopt;
  const auto before = words(value.substr(0, at));
  if (before.empty()) return std::nullopt;
  return number(before.back());
}

std::string fixedOneDecimal(double value) {
  // The largest double has 309 digits before the point, so with sign, point and one decimal it
  // fits.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  if (error != std::errc{}) return std::string(glyph::emDash);
  return std::string(buffer, end);
}

}  // namespace

std::optional<double> SpeedTestSummary::parseRate(std::string_view value) {
  const auto pieces = words(value);
  // Number and unit must be separate words; words after the second are ignored.
  if (pieces.size() < 2) return std::nullopt;
  const auto amount = number(pieces[0]);
  if (!amount) return std::nullopt;
  const std::string unit = lowercased(pieces[1]);
  // The result is in megabits per second: 500 kbps gives 0.5 and 1.2 Gbps gives 1200.
  if (unit == "kbps") return *amount / 1000;
  if (unit == "mbps") return *amount;
  if (unit == "gbps") return *amount * 1000;
  return std::nullopt;
}

std::optional<std::int64_t> SpeedTestSummary::parseRPM(std::string_view value) {
  const std::size_t at = value.find(" RPM");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = value.substr(0, at);
  // Walks back from " RPM" to the nearest digit, then to the start of that run: "High (1500 RPM)"
  // leaves "High (1500" and yields 1500.
  std::size_t end = before.size();
  while (end > 0 && !isDigit(before[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && isDigit(before[start - 1])) --start;
  std::int64_t count = 0;
  const auto [stop, error] = std::from_chars(before.data() + start, before.data() + end, count);
  if (error != std::errc{} || stop != before.data() + end) return std::nullopt;
  return count;
}

std::string SpeedTestSummary::formatRate(double mbps) {
  if (!std::isfinite(mbps)) return std::string(glyph::emDash);
  if (mbps >= 1000) return fixedOneDecimal(mbps / 1000) + " Gbps";
  if (mbps < 10) return fixedOneDecimal(mbps) + " Mbps";
  // Rounding first sends halves away from zero: 12.5 becomes 13, where the format alone would
  // round to the even 12.
  return fmt::format("{:.0f} Mbps", std::round(mbps));
}

std::optional<SpeedTestSummary> SpeedTestSummary::fromOutput(std::string_view output) {
  SpeedTestSummary summary;
  for (const std::string_view rawLine : lines(output)) {
    const std::string_view line = trimmed(rawLine);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = lowercased(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (key == "downlink capacity") {
      // A repeated capacity line replaces the earlier figure, even when the new one can't be read.
      summary.downMbps = parseRate(value);
    } else if (key == "uplink capacity") {
      summary.upMbps = parseRate(value);
    } else if (key == "responsiveness") {
      const auto pieces = words(value);
      // "High (1500 RPM)" gives the rating "High" as well as the count; "1500 RPM" starts with
      // digits and gives the count alone.
      if (!pieces.empty() && std::all_of(pieces[0].begin(), pieces[0].end(), isLetter)) {
        summary.responsiveness = std::string(pieces[0]);
      }
      summary.responsivenessRPM = parseRPM(value);
    } else if (key == "idle latency") {
      summary.idleLatencyMs = parseLatency(value);
    }
  }
  // A rating word or an idle latency alone does not make a summary.
  if (!summary.downMbps && !summary.upMbps && !summary.responsivenessRPM) return std::nullopt;
  return summary;
}

std::string SpeedTestSummary::line() const {
  std::vector<std::string> parts;
  if (downMbps) parts.push_back(std::string(glyph::downArrow) + " " + formatRate(*downMbps));
  if (upMbps) parts.push_back(std::string(glyph::upArrow) + " " + formatRate(*upMbps));
  // The word takes precedence; the count is shown only when there is no word.
  if (responsiveness) {
    parts.push_back("Responsiveness: " + *responsiveness);
  } else if (responsivenessRPM) {
    parts.push_back(fmt::format("Responsiveness: {} RPM", *responsivenessRPM));
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += glyph::separator;
    text += parts[i];
  }
  return text;
}

}  // namespace pulsebay
