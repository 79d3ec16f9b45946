/*
 * Chooses what the traffic section shows and words its rows. The content function picks one state,
 * and sentence gives that state's text, or nothing when rows are to be listed. The other functions
 * are independent helpers for a single row or connection, and none of them keeps state.
 */
#include "viewmodels/traffic_section_model.hpp"

#include <fmt/format.h>

#include "model/glyphs.hpp"
#include "viewmodels/section_texts.hpp"

namespace pulsebay::app::TrafficSection {

Content content(bool unavailable, bool measured, bool hasRows, bool toolMissing) {
  if (toolMissing) return Content::toolMissing;
  if (unavailable) return Content::unavailable;
  // No rows after a measurement means idle; before one, even existing rows leave the section
  // measuring.
  if (measured) return hasRows ? Content::rows : Content::idle;
  return Content::measuring;
}

std::string_view sentence(Content content) {
  switch (content) {
    case Content::toolMissing: return texts::trafficToolMissing;
    case Content::unavailable: return texts::trafficUnavailable;
    case Content::idle: return texts::trafficIdle;
    case Content::measuring: return texts::trafficMeasuring;
    case Content::rows: break;
  }
  return {};
}

std::string rateText(const Rate& rate) {
  return fmt::format("{} {}  {} {}", glyph::downArrow, TrafficRates::rateText(rate.inPerSecond), glyph::upArrow,
                     TrafficRates::rateText(rate.outPerSecond));
}

std::string_view rowHint(bool expanded) { return expanded ? texts::hideConnections : texts::showConnections; }

SpokenText rowSpoken(const std::string& name, const Rate& rate, bool expanded) {
  return {name, fmt::format("down {}, up {}. {}", TrafficRates::rateText(rate.inPerSecond),
                            TrafficRates::rateText(rate.outPerSecond), rowHint(expanded))};
}

// With no row expanded the result is false for every pid.
bool isExpanded(std::optional<std::int32_t> expanded, std::int32_t pid) { return expanded && *expanded == pid; }

std::optional<std::string_view> ownToolName(std::string_view processName) {
  constexpr std::string_view program = "pulsebay-netquality";
  constexpr std::size_t kernelNameBytes = 15;
  // Every shorter prefix, even an empty name, would pass starts_with, so the length test is what
  // keeps a process called "pulsebay" from matching. Names of 15 up to the full 19 bytes match.
  if (processName.size() >= kernelNameBytes && program.starts_with(processName)) return texts::ownSpeedTestName;
  return std::nullopt;
}

std::string connectionText(const ConnectionBytes& connection) {
  return fmt::format("{}{}{}", connection.remoteHost, glyph::separator, connection.remotePort);
}

}  // namespace pulsebay::app::TrafficSection
